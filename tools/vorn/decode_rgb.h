#pragma once
// Frames copied by the library's CopyToBuffer into memory of the movie's displayed size, in one of
// the sixteen pixel formats: the --rgb output of `vorn decode` and the pictures of its --png
// output.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/movie.h"

namespace vorn::tool {

// The format names, in PixelFormat code order, separated by spaces (for help and error texts).
extern const char* const kPixelFormatNames;

// The PixelFormat code of `name` ("p8", "bgr24", ... "yv12"); false for any other name.
bool ParsePixelFormat(const char* name, uint32_t* format);

// Where one frame copy goes: `width` x `height` pixels of the movie's displayed size (after the
// display option's doubling), rows `pitch` = width x bytes per pixel apart. PF_YV12 rounds width
// and height up to even: the luma plane (pitch x height), then the V plane and the U plane, each
// (pitch / 2) x (height / 2). `bytes` is the whole frame.
struct CopyLayout {
  uint32_t width = 0, height = 0;
  int32_t pitch = 0;
  size_t bytes = 0;
};
// False when the frame is too large to address.
bool LayoutCopy(uint32_t width, uint32_t height, uint32_t format, CopyLayout* layout);

// A destination that receives every copied frame, zero-filled once when it is opened; what a copy
// does not write (rows between interlaced ones, unchanged blocks) keeps its earlier bytes.
class FrameCopy {
 public:
  // Sizes and clears the destination for `movie` in the PixelFormat `format`. `flags` are further
  // copy flags (COPY_ALL, COPY_ALPHA_AS_LUMA ...) given to every copy; the format and the display
  // option's scaling mode come from here and from the movie. False when the memory cannot be had.
  bool Open(const VornMovie& movie, uint32_t format, uint32_t flags);
  // Copies the movie's current decoded frame. The copy is never skipped: a false result means the
  // library refused it nonetheless and the destination does not hold the frame.
  bool Copy(VornMovie* movie);

  const CopyLayout& layout() const { return layout_; }
  const uint8_t* data() const { return memory_.get(); }

 private:
  CopyLayout layout_;
  uint32_t flags_ = 0;
  std::unique_ptr<uint8_t[]> memory_;
};

}  // namespace vorn::tool
