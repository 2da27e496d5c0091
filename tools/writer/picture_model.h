#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/writer/picture_writer.h"

namespace vorn {

// The 16 orders in which run blocks lay out their pixels (raster positions 0..63).
const std::array<uint8_t, 64>& WriterRunOrder(uint32_t index);

// What the decoder must make of a plane description. Blocks whose pixels follow directly from
// their values are computed exactly: skip, motion (refused sources included), run, residue,
// fill, pattern, raw and the scaled run, fill, pattern and raw blocks. Transform-coded blocks
// (intra, inter, scaled intra) are left out: their pixels are marked as not predicted, and so is
// anything a later block copies from them when reference and target are the same plane.
struct PlaneModel {
  std::vector<uint8_t> pixels;     // target plane afterwards, stride x height
  std::vector<uint8_t> predicted;  // per pixel: 1 where `pixels` is exact
  // Changed-area map as the decoder keeps it with map step `map_step` (1 for luma and alpha, 2
  // for chroma, 0 without a map): `map_columns` cells per map row.
  std::vector<uint8_t> map;
  uint32_t map_columns = 0;
  uint32_t unchanged_blocks = 0;
};

// `reference` and `target_before` are stride x height planes (stride: plane.stride, or the
// width). With `same_buffer` the reference is the target itself (a one-frame movie).
PlaneModel ModelPlane(const PlaneDesc& plane, bool old_layout,
                      const std::vector<uint8_t>& reference,
                      const std::vector<uint8_t>& target_before, uint32_t map_step,
                      bool same_buffer = false);

}  // namespace vorn
