#include "core/frame_planes.h"

#include <cstring>

#include "base/memory.h"
#include "core/movie.h"

namespace vorn {

static uint32_t RoundUp(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

void LayoutFramePlanes(FramePlanes* planes, uint32_t width, uint32_t height, uint32_t frame_count,
                       bool alpha) {
  *planes = FramePlanes{};
  planes->buffer_count = frame_count == 1 ? 1 : 2;
  planes->plane_width = RoundUp(width, 8);
  planes->plane_height = RoundUp(height, 8);
  planes->chroma_width = RoundUp((width + 1) / 2, 8);
  planes->chroma_height = RoundUp((height + 1) / 2, 8);
  planes->current = 0;
  PlaneEntry* set = planes->buffers[0];
  set[PLANE_LUMA] = {1, nullptr, planes->plane_width};
  const uint32_t chroma_stride = RoundUp(planes->chroma_width, 16);
  set[PLANE_CHROMA_FIRST] = {1, nullptr, chroma_stride};
  set[PLANE_CHROMA_SECOND] = {1, nullptr, chroma_stride};
  set[PLANE_ALPHA] = {alpha ? 1u : 0u, nullptr, planes->plane_width};
  if (planes->buffer_count == 2) {
    for (int p = 0; p < 4; ++p) planes->buffers[1][p] = set[p];
  }
}

// Rows of a plane: luma and alpha have plane_height rows, chroma planes chroma_height.
static uint64_t PlaneBytes(const FramePlanes& layout, int plane) {
  const PlaneEntry& entry = layout.buffers[0][plane];
  const uint32_t rows = (plane == PLANE_CHROMA_FIRST || plane == PLANE_CHROMA_SECOND)
                            ? layout.chroma_height
                            : layout.plane_height;
  return static_cast<uint64_t>(entry.stride) * rows;
}

FramePlanes* AllocateFramePlanes(VornMovie* movie, const FramePlanes& layout) {
  // Every plane and the descriptor must fit one 32-bit allocation, with the group's padding of
  // up to 32 lines per buffer; a picture that would not fit gets no planes rather than a short
  // block.
  uint64_t total = sizeof(FramePlanes) + 64;
  for (uint32_t b = 0; b < layout.buffer_count; ++b) {
    for (int p = 0; p < 4; ++p) {
      if (layout.buffers[b][p].wanted) total += PlaneBytes(layout, p) + 32 * 33;
    }
  }
  if (total > 0xFFFFFFFFu - 64) return nullptr;

  FramePlanes staged = layout;
  for (uint32_t b = 0; b < layout.buffer_count; ++b) {
    for (int p = 0; p < 4; ++p) {
      PlaneEntry& entry = staged.buffers[b][p];
      entry.pixels = nullptr;
      if (entry.wanted) GroupAdd(&entry.pixels, static_cast<uint32_t>(PlaneBytes(layout, p)));
    }
  }
  // The block holds the descriptor rounded up to 32 bytes, then the planes.
  const uint32_t handed_out = RoundUp(sizeof(FramePlanes), 32) + GroupTotal();
  auto* block = static_cast<FramePlanes*>(MovieAllocate(movie, sizeof(FramePlanes)));
  if (!block) return nullptr;
  // Decoded output must never depend on what the memory held before.
  std::memset(static_cast<void*>(block), 0, handed_out);
  *block = staged;
  return block;
}

}  // namespace vorn
