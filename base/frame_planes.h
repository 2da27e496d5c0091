#pragma once
#include <cstdint>

namespace vorn {

// One plane of a decoded frame buffer.
struct PlaneEntry {
  uint32_t wanted = 0;        // allocate this plane
  uint8_t* pixels = nullptr;  // top-left pixel, or null
  uint32_t stride = 0;        // bytes per pixel row
};

// Plane order inside a buffer set.
enum PlaneIndex : int {
  PLANE_LUMA = 0,
  PLANE_CHROMA_FIRST = 1,
  PLANE_CHROMA_SECOND = 2,
  PLANE_ALPHA = 3
};

// The decoded frame buffers the display side copies from. chroma_first carries Cr,
// chroma_second Cb. A buffer set exists when its luma pixels are not null.
struct FramePlanes {
  uint32_t buffer_count = 0;  // 1 for a one-frame movie, else 2
  uint32_t plane_width = 0;   // luma/alpha size, multiples of 8
  uint32_t plane_height = 0;
  uint32_t chroma_width = 0;  // ((n + 1) / 2) rounded up to a multiple of 8
  uint32_t chroma_height = 0;
  uint32_t current = 0;      // buffer set holding the last decoded frame
  PlaneEntry buffers[2][4];  // [set][PlaneIndex]
};

}  // namespace vorn
