// Frame copies through CopyToBuffer for `vorn decode`.
#include "tools/vorn/decode_rgb.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/frame_copy.h"
#include "core/stepping.h"
#include "display/convert.h"

namespace vorn::tool {

namespace {

constexpr const char* kFormatNames[PIXEL_FORMAT_COUNT] = {
    "p8",       "bgr24",    "rgb24",  "bgrx32", "rgbx32", "bgra32", "rgba32", "argb4444",
    "argb1555", "xrgb1555", "rgb565", "rgb655", "rgb664", "yuy2",   "uyvy",   "yv12"};

// Bytes per pixel of each format (PF_YV12: of its luma plane).
constexpr uint32_t kBytesPerPixel[PIXEL_FORMAT_COUNT] = {1, 3, 3, 4, 4, 4, 4, 2,
                                                         2, 2, 2, 2, 2, 2, 2, 1};

}  // namespace

const char* const kPixelFormatNames =
    "p8 bgr24 rgb24 bgrx32 rgbx32 bgra32 rgba32 argb4444 argb1555 xrgb1555 rgb565 rgb655 rgb664 "
    "yuy2 uyvy yv12";

bool ParsePixelFormat(const char* name, uint32_t* format) {
  for (uint32_t code = 0; code < PIXEL_FORMAT_COUNT; ++code) {
    if (std::strcmp(name, kFormatNames[code]) == 0) {
      *format = code;
      return true;
    }
  }
  return false;
}

bool LayoutCopy(uint32_t width, uint32_t height, uint32_t format, CopyLayout* layout) {
  if (format >= PIXEL_FORMAT_COUNT) return false;
  CopyLayout result;
  uint64_t w = width, h = height;
  if (format == PF_YV12) {
    w = (w + 1) & ~uint64_t{1};
    h = (h + 1) & ~uint64_t{1};
  }
  const uint64_t pitch = w * kBytesPerPixel[format];
  if (w > std::numeric_limits<uint32_t>::max() || h > std::numeric_limits<uint32_t>::max() ||
      pitch > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  uint64_t bytes = pitch * h;  // below 2^63: both factors are below 2^32 and 2^31
  if (format == PF_YV12) bytes += 2 * (pitch / 2) * (h / 2);
  if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
  result.width = static_cast<uint32_t>(w);
  result.height = static_cast<uint32_t>(h);
  result.pitch = static_cast<int32_t>(pitch);
  result.bytes = static_cast<size_t>(bytes);
  *layout = result;
  return true;
}

bool FrameCopy::Open(const VornMovie& movie, uint32_t format, uint32_t flags) {
  memory_.reset();
  if (!LayoutCopy(movie.width, movie.height, format, &layout_) || layout_.bytes == 0) return false;
  memory_.reset(new (std::nothrow) uint8_t[layout_.bytes]());
  // A copy is never to be skipped: there is no sound clock here for it to keep up with.
  flags_ = (flags & ~COPY_FORMAT_MASK) | format | COPY_NO_SKIP;
  return memory_ != nullptr;
}

bool FrameCopy::Copy(VornMovie* movie) {
  if (!memory_) return false;
  // The display option's scaling mode, the grayscale switch and the chroma roles join the flags
  // from the movie's own flags inside the copy.
  const int32_t result = CopyToBuffer(movie, memory_.get(), layout_.pitch, layout_.height,
                                      movie->width, movie->height, flags_);
  return result == 0 || movie->frame_disposition != FRAME_SKIP;
}

}  // namespace vorn::tool
