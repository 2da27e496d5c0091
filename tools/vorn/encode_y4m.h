#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorn::tool {

// How a YUV4MPEG2 stream samples colour.
enum class Y4mChroma { k420, k422, k444, kMono };

// The stream header of a YUV4MPEG2 file.
struct Y4mHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rate_num = 0;
  uint32_t rate_den = 0;
  Y4mChroma chroma = Y4mChroma::k420;
};

// Reads a YUV4MPEG2 stream picture by picture, as 4:2:0: 4:2:2 and 4:4:4 colour planes are
// averaged down, and grey (mono) pictures get neutral colour planes.
class Y4mReader {
 public:
  explicit Y4mReader(std::FILE* in) : in_(in) {}

  // Reads the stream header; returns "" or why the stream cannot be encoded (not YUV4MPEG2, a
  // chroma format other than 4:2:0, 4:2:2, 4:4:4 or mono, interlaced pictures, missing or
  // impossible sizes or rate).
  std::string ReadHeader(Y4mHeader* header);

  // Reads the next picture into `pixels` (luma, then Cb, then Cr, rows packed). Returns 1 for a
  // picture, 0 at the end of the stream, -1 with `error` set for a damaged or cut picture.
  int ReadFrame(std::vector<uint8_t>* pixels, std::string* error);

  // Bytes of one picture in the stream.
  size_t FrameBytes() const;

 private:
  std::FILE* in_;
  Y4mHeader header_;
  std::vector<uint8_t> stream_picture_;  // a picture as the stream holds it
};

}  // namespace vorn::tool
