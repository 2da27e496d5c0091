#pragma once
#include <cstdint>

namespace vorn {

// Byte sizes of the nine value-stream memories of the picture decoder, in stream order:
// block_types, subblock_types, colours, patterns, x_offsets, y_offsets, intra_dc, inter_dc, runs.
struct StreamSizes {
  uint32_t bytes[9];
};

// Sizes for planes up to `width` pixels wide (the width is rounded up to a multiple of 16). The
// colours and runs memories hold 64 bytes, and patterns 8 bytes, more than the largest luma batch,
// because a block tests those streams only once before taking up to 64 (or 8) values.
inline StreamSizes ComputeStreamSizes(uint32_t width) {
  const uint32_t w16 = (width + 15) & ~15u;
  const uint32_t b16 = w16 / 8;
  const uint32_t per_block = (b16 + 527) & ~15u;
  StreamSizes s;
  s.bytes[0] = per_block;                     // block_types
  s.bytes[1] = (w16 / 16 + 527) & ~15u;       // subblock_types
  s.bytes[2] = 64 * b16 + 576;                // colours
  s.bytes[3] = ((8 * b16 + 527) & ~15u) + 8;  // patterns
  s.bytes[4] = per_block;                     // x_offsets
  s.bytes[5] = per_block;                     // y_offsets
  s.bytes[6] = (2 * b16 + 1039) & ~15u;       // intra_dc
  s.bytes[7] = (2 * b16 + 1039) & ~15u;       // inter_dc
  s.bytes[8] = 48 * b16 + 576;                // runs
  return s;
}

}  // namespace vorn
