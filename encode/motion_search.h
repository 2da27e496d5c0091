#pragma once
#include <cstdint>

namespace vorn {

// A plane that motion blocks copy from: `width` x `height` pixels, `stride` bytes per row.
struct MotionPlane {
  const uint8_t* pixels;
  uint32_t stride, width, height;
};

// A displacement of a block and the sum of absolute differences it leaves.
struct MotionVector {
  int x = 0, y = 0;
  uint32_t sad = UINT32_MAX;
};

// Largest displacement a motion block carries in either direction.
inline constexpr int kMotionRange = 15;

// Sum of absolute differences between the 8x8 block at `block` (row distance `stride`) and the
// reference block displaced by (dx, dy) from (x, y), or UINT32_MAX when that source block leaves
// the reference plane.
uint32_t MotionSad(const uint8_t* block, uint32_t stride, const MotionPlane& ref, uint32_t x,
                   uint32_t y, int dx, int dy);

// Finds a good displacement within +-kMotionRange for the 8x8 block at (x, y) without trying
// them all: the best of the candidates given (neighbours' vectors, the zero vector), then small
// diamond steps while they improve, then the eight neighbours of the result. Only displacements
// whose source block lies inside the reference plane are considered. When no candidate fits
// well, a coarse grid over the whole range is looked at first.
MotionVector SearchMotion(const uint8_t* block, uint32_t stride, const MotionPlane& ref, uint32_t x,
                          uint32_t y, const MotionVector* candidates, int candidate_count);

}  // namespace vorn
