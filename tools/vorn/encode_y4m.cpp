#include "tools/vorn/encode_y4m.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorn::tool {

namespace {

// Reads one header line (up to the newline, which is dropped); false when the stream ends first
// or the line is unreasonably long.
bool ReadLine(std::FILE* in, std::string* line) {
  // The line is cleared first, so on false it holds only what was read before the end; ReadFrame
  // uses an empty line at end of file to tell a clean end from a cut one.
  line->clear();
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) return false;
    if (c == '\n') return true;
    // A header line past 4096 bytes is refused instead of growing without bound.
    if (line->size() >= 4096) return false;
    line->push_back(static_cast<char>(c));
  }
}

// A decimal number filling the whole text, 1..limit.
bool ParseCount(const std::string& text, uint32_t limit, uint32_t* value) {
  // At most nine digits keeps v below 10^9, so v * 10 cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // Zero is refused like a value above the limit, e.g. W0 and W16385 are both bad widths.
  if (v == 0 || v > limit) return false;
  *value = v;
  return true;
}

}  // namespace

std::string Y4mReader::ReadHeader(Y4mHeader* header) {
  std::string line;
  if (!ReadLine(in_, &line)) return "not a YUV4MPEG2 stream (no header line)";
  // The signature must be followed by a space or end the line, so a longer word such as YUV4MPEG2X
  // is refused.
  if (line.rfind("YUV4MPEG2", 0) != 0 || (line.size() > 9 && line[9] != ' ')) {
    return "not a YUV4MPEG2 stream";
  }
  Y4mHeader h;
  // Parameters follow the nine-byte signature; each is a one-letter tag followed by its value up
  // to the next space.
  size_t pos = 9;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const char tag = line[pos];
    // A lone tag letter gives an empty value, which ParseCount refuses for the numeric tags.
    const std::string value = line.substr(pos + 1, end - pos - 1);
    pos = end;
    switch (tag) {
      case 'W':
        if (!ParseCount(value, 16384, &h.width)) return "bad width: " + value;
        break;
      case 'H':
        if (!ParseCount(value, 16384, &h.height)) return "bad height: " + value;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        // F is num:den, e.g. F30000:1001, and both parts must lie in 1..10^9.
        if (colon == std::string::npos ||
            !ParseCount(value.substr(0, colon), 1000000000, &h.rate_num) ||
            !ParseCount(value.substr(colon + 1), 1000000000, &h.rate_den)) {
          return "bad frame rate: " + value;
        }
        break;
      }
      case 'I':
        if (value != "p" && value != "?") return "interlaced pictures are not supported: I" + value;
        break;
      case 'C':
        // These 4:2:0 siting variants are all read with the same layout.
        if (value == "420" || value == "420jpeg" || value == "420mpeg2" || value == "420paldv") {
          h.chroma = Y4mChroma::k420;
        } else if (value == "422") {
          h.chroma = Y4mChroma::k422;
        } else if (value == "444") {
          h.chroma = Y4mChroma::k444;
        } else if (value == "mono") {
          h.chroma = Y4mChroma::kMono;
        } else {
          return "only 4:2:0, 4:2:2, 4:4:4 and mono pictures are supported, not C" + value;
        }
        break;
      default:  // aspect ratio, extensions: not needed
        break;
    }
  }
  // Tags may come in any order, so completeness is checked only after the whole line; a missing C
  // leaves 4:2:0.
  if (h.width == 0 || h.height == 0) return "the header gives no picture size";
  // F sets rate_num and rate_den together, so checking rate_num covers both.
  if (h.rate_num == 0) return "the header gives no frame rate";
  // header_ is replaced only once the whole header is valid.
  header_ = h;
  *header = h;
  return "";
}

// Halved colour sides round up: 5 x 3 in 4:2:0 takes 15 + 2 * 3 * 2 = 27 bytes, and in 4:2:2 takes
// 15 + 2 * 3 * 3 = 33.
size_t Y4mReader::FrameBytes() const {
  const size_t luma = size_t{header_.width} * header_.height;
  switch (header_.chroma) {
    case Y4mChroma::k422:
      return luma + 2 * size_t{(header_.width + 1) / 2} * header_.height;
    case Y4mChroma::k444:
      return 3 * luma;
    case Y4mChroma::kMono:
      return luma;
    case Y4mChroma::k420:
      break;
  }
  return luma + 2 * size_t{(header_.width + 1) / 2} * ((header_.height + 1) / 2);
}

namespace {

// Averages a colour plane of `width` x `height` down by `fx` across and `fy` down (1 or 2 each)
// into `out`, rounding to nearest; a last odd column or row is averaged with itself.
void Downsample(const uint8_t* plane, uint32_t width, uint32_t height, uint32_t fx, uint32_t fy,
                uint8_t* out) {
  // Output sides round up, e.g. width 5 with fx 2 gives 3.
  const uint32_t out_width = (width + fx - 1) / fx, out_height = (height + fy - 1) / fy;
  for (uint32_t y = 0; y < out_height; ++y) {
    const uint8_t* row0 = plane + size_t{y * fy} * width;
    // With fy 1 row1 is row0, so each sample is counted twice; on an odd last row min clamps row1
    // to the final row.
    const uint8_t* row1 = plane + size_t{std::min(y * fy + fy - 1, height - 1)} * width;
    for (uint32_t x = 0; x < out_width; ++x) {
      // The same clamp applies to columns: with fx 1, x1 equals x0, and an odd last column is
      // paired with itself.
      const uint32_t x0 = x * fx, x1 = std::min(x * fx + fx - 1, width - 1);
      out[size_t{y} * out_width + x] =
          static_cast<uint8_t>((row0[x0] + row0[x1] + row1[x0] + row1[x1] + 2) / 4);
    }
  }
}

}  // namespace

int Y4mReader::ReadFrame(std::vector<uint8_t>* pixels, std::string* error) {
  std::string line;
  if (!ReadLine(in_, &line)) {
    // A clean end is ReadLine failing with nothing read and the stream at end of file; partial
    // text or a read error counts as a damaged header.
    if (line.empty() && std::feof(in_)) return 0;
    *error = "damaged picture header";
    return -1;
  }
  // FRAME may carry parameters after a space; they are ignored.
  if (line.rfind("FRAME", 0) != 0 || (line.size() > 5 && line[5] != ' ')) {
    *error = "damaged picture header";
    return -1;
  }
  const uint32_t w = header_.width, h = header_.height;
  const size_t luma = size_t{w} * h;
  const size_t chroma = size_t{(w + 1) / 2} * ((h + 1) / 2);
  const bool direct = header_.chroma == Y4mChroma::k420;
  // For 4:2:0 the stream layout already matches the output, so the picture is read in place with
  // no copy.
  std::vector<uint8_t>& read = direct ? *pixels : stream_picture_;
  read.resize(FrameBytes());
  // A short read means the stream ended inside the planes.
  if (std::fread(read.data(), 1, read.size(), in_) != read.size()) {
    *error = "the last picture is cut short";
    return -1;
  }
  if (direct) return 1;
  pixels->resize(luma + 2 * chroma);
  std::copy(read.begin(), read.begin() + luma, pixels->begin());
  uint8_t* cb = pixels->data() + luma;
  uint8_t* cr = cb + chroma;
  switch (header_.chroma) {
    case Y4mChroma::k422: {
      // 4:2:2 colour planes are (w + 1) / 2 wide and full height, so only rows are halved (fx 1,
      // fy 2).
      const size_t plane = size_t{(w + 1) / 2} * h;
      Downsample(read.data() + luma, (w + 1) / 2, h, 1, 2, cb);
      Downsample(read.data() + luma + plane, (w + 1) / 2, h, 1, 2, cr);
      break;
    }
    case Y4mChroma::k444:
      // 4:4:4 planes are full size and are halved both ways; Cr starts one luma plane after Cb.
      Downsample(read.data() + luma, w, h, 2, 2, cb);
      Downsample(read.data() + 2 * luma, w, h, 2, 2, cr);
      break;
    default:  // mono
      // Cb and Cr lie next to each other, so one fill of 2 * chroma bytes sets both to neutral
      // 128.
      std::fill(cb, cb + 2 * chroma, uint8_t{128});
      break;
  }
  return 1;
}

}  // namespace vorn::tool
