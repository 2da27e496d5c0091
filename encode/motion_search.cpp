#include "encode/motion_search.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "encode/encode_kernels.h"

namespace vorn {

namespace {

// Above this sum of absolute differences (3 per pixel) the predicted vectors count as no fit.
constexpr uint32_t kCoarseSearchSad = 3 * 64;

}  // namespace

uint32_t MotionSad(const uint8_t* block, uint32_t stride, const MotionPlane& ref, uint32_t x,
                   uint32_t y, int dx, int dy) {
  if (dx < -kMotionRange || dx > kMotionRange || dy < -kMotionRange || dy > kMotionRange) {
    return UINT32_MAX;
  }
  const int64_t sx = int64_t{x} + dx, sy = int64_t{y} + dy;
  if (sx < 0 || sy < 0 || sx + 8 > ref.width || sy + 8 > ref.height) return UINT32_MAX;
  const uint8_t* source = ref.pixels + sy * ref.stride + sx;
  if (stride == 8) return ActiveEncodeKernels().block_sad(block, source, ref.stride);
  uint32_t sad = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) sad += std::abs(block[r * stride + j] - source[r * ref.stride + j]);
  }
  return sad;
}

MotionVector SearchMotion(const uint8_t* block, uint32_t stride, const MotionPlane& ref, uint32_t x,
                          uint32_t y, const MotionVector* candidates, int candidate_count) {
  // The descents and the grid come back to many of the same points: each displacement's sum is
  // worked out once per search (a bit per displacement tells which are known).
  constexpr int kSide = 2 * kMotionRange + 1;
  uint64_t known[(kSide * kSide + 63) / 64] = {};
  uint32_t sums[kSide * kSide];
  const BlockSadFn block_sad = ActiveEncodeKernels().block_sad;
  // The displacements within the range whose block lies inside the reference plane; no other
  // has a sum.
  const int lowest_x = static_cast<int>(std::max<int64_t>(-kMotionRange, -int64_t{x}));
  const int lowest_y = static_cast<int>(std::max<int64_t>(-kMotionRange, -int64_t{y}));
  const int highest_x =
      static_cast<int>(std::min<int64_t>(kMotionRange, int64_t{ref.width} - 8 - int64_t{x}));
  const int highest_y =
      static_cast<int>(std::min<int64_t>(kMotionRange, int64_t{ref.height} - 8 - int64_t{y}));
  auto sad = [&](int dx, int dy) {
    if (dx < lowest_x || dx > highest_x || dy < lowest_y || dy > highest_y) return UINT32_MAX;
    const int at = (dy + kMotionRange) * kSide + dx + kMotionRange;
    if (known[at >> 6] & (uint64_t{1} << (at & 63))) return sums[at];
    known[at >> 6] |= uint64_t{1} << (at & 63);
    const uint8_t* source = ref.pixels + (int64_t{y} + dy) * ref.stride + (int64_t{x} + dx);
    sums[at] = stride == 8 ? block_sad(block, source, ref.stride)
                           : MotionSad(block, stride, ref, x, y, dx, dy);
    return sums[at];
  };
  // From a start: small diamond steps while they improve, then a look at the distance-2 points
  // and the eight neighbours of the result.
  auto descend = [&](MotionVector best) {
    auto consider = [&](int dx, int dy) {
      const uint32_t e = sad(dx, dy);
      if (e < best.sad) best = {dx, dy, e};
    };
    static const int kDiamond[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int step = 0; step < 4 * kMotionRange && best.sad != 0; ++step) {
      const MotionVector centre = best;
      for (const auto& d : kDiamond) consider(centre.x + d[0], centre.y + d[1]);
      if (best.sad == centre.sad) break;
    }
    if (best.sad == 0) return best;
    const MotionVector centre = best;
    static const int kWide[8][2] = {{2, 0}, {-2, 0}, {0, 2},  {0, -2},
                                    {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    for (const auto& d : kWide) consider(centre.x + d[0], centre.y + d[1]);
    const MotionVector wide = best;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) consider(wide.x + dx, wide.y + dy);
    }
    return best;
  };
  MotionVector start{0, 0, sad(0, 0)};
  for (int i = 0; i < candidate_count; ++i) {
    const uint32_t e = sad(candidates[i].x, candidates[i].y);
    if (e < start.sad) start = {candidates[i].x, candidates[i].y, e};
  }
  MotionVector best = start.sad == 0 ? start : descend(start);
  // The predictions lead nowhere good (a new object, or the first block of a picture): start
  // once more from each of the three best points of a coarse grid over the whole range
  // (repeating texture leaves several near-equal valleys).
  if (best.sad > kCoarseSearchSad) {
    MotionVector grid[3];
    for (int dy = -12; dy <= 12; dy += 4) {
      for (int dx = -12; dx <= 12; dx += 4) {
        MotionVector v{dx, dy, sad(dx, dy)};
        for (MotionVector& g : grid) {
          if (v.sad < g.sad) std::swap(v, g);
        }
      }
    }
    for (const MotionVector& g : grid) {
      if (g.sad == UINT32_MAX) continue;
      const MotionVector found = descend(g);
      if (found.sad < best.sad) best = found;
    }
  }
  return best;
}

}  // namespace vorn
