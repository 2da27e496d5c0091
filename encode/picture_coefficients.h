#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "encode/bit_writer.h"

namespace vorn {

// Emits the bit-plane coding of the AC coefficients of one transform block, exactly the bits the
// decoder's coefficient reader takes: the 4-bit plane count n, then the list walk of each plane.
// `raster` holds the block in raster order; entry 0 (the DC) is not coded here. n is the least
// count that holds every value, raised to `min_planes` when that is larger (extra planes cost
// only zero bits). Returns an error text when a value cannot be coded (magnitude 32768), else "".
std::string WriteCoefficientBits(BitWriter& out, const std::array<int16_t, 64>& raster,
                                 uint32_t min_planes = 0);

// The number of bits WriteCoefficientBits writes for this block (without `min_planes`), counted
// without writing them; kUncodableBits when a value cannot be coded.
inline constexpr uint32_t kUncodableBits = 1u << 30;
uint32_t CoefficientBitCount(const std::array<int16_t, 64>& raster);

// Set bits of each byte value. The build's baseline processors need not have a population count
// instruction, and the library's count is then a call; the encoder counts bytes by this table.
inline constexpr std::array<uint8_t, 256> kByteBitCounts = [] {
  std::array<uint8_t, 256> counts{};
  for (int v = 1; v < 256; ++v) counts[v] = static_cast<uint8_t>(counts[v >> 1] + (v & 1));
  return counts;
}();

// Number of value changes the residue reader makes for this residue (raster order).
uint32_t ResidueUpdateCount(const std::array<int8_t, 64>& raster);

// The limit count that lets every update of this residue through (127 when more than 128 updates
// are needed: the residue is then cut short).
uint32_t ResidueLimitFor(const std::array<int8_t, 64>& raster);

// Emits the bits the residue reader takes for this residue with the given limit count (0..127;
// the 7-bit count itself is the caller's) and returns the residue the reader ends up with, in
// raster order: equal to `raster` unless the limit cuts it short. `out` may be null to compute
// only the result; `bit_count` (when given) receives the number of bits, written or not.
std::array<int8_t, 64> WriteResidueBits(BitWriter* out, const std::array<int8_t, 64>& raster,
                                        uint32_t limit_count, uint32_t* bit_count = nullptr);

}  // namespace vorn
