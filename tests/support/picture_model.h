#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "encode/picture_writer.h"

namespace vorn {

// The integer inverse transform with dequantisation by `matrix` (the decoder's IntraQuant or
// InterQuant): `out` receives the 64 values p (before they are cut to 8 bits or added to a
// reference), raster order. Written apart from the decoder's transform so that the model checks it.
void WriterInverseTransform(const std::array<int16_t, 64>& coefficients, const uint32_t matrix[64],
                            int32_t out[64]);

// What the decoder must make of a plane description, computed straight from the blocks' values
// for every block type. Only results that depend on the decoder's working order are left out and
// marked as not predicted: blocks sent with raw coefficient bits, copies between overlapping
// places of one buffer, and whatever later blocks copy from those.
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
