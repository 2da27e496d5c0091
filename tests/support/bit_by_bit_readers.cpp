/*
 * Reference block readers that take one bit per read. ReferenceWalk walks a work list of pending
 * coefficient indices and calls back for each value that turns up. The coefficient reader walks it
 * once per bit plane, and the residue reader once per pass, after first refining values it already
 * holds. One list lives through all walks of a block: entries that are read get cleared, and
 * entries pushed to the front wait for the next walk. BitByBitReaderKernels swaps these readers
 * into the active kernel table.
 */
#include "support/bit_by_bit_readers.h"

#include <initializer_list>

#include "video/transform.h"

namespace vorn::test {
namespace {

// The work list: entries index * 4 + mode, 0 for an empty one, with room for the 64 that can be put
// in front and the 16 added behind the initial entries.
struct ReferenceList {
  uint8_t entries[64 + 8 + 16] = {};
  // Both ends start at 64, so front pushes grow downward and back appends grow upward.
  uint32_t front = 64, back = 64;
};

template <typename ReadValue>
bool ReferenceWalk(BitReader& r, ReferenceList& list, ReadValue&& read_value) {
  auto group = [&](uint32_t first) {
    for (uint32_t index = first; index < first + 4; ++index) {
      if (ReadBit(r)) {
        list.entries[--list.front] = static_cast<uint8_t>(index * 4 + 3);
      } else if (!read_value(index)) {
        return false;
      }
    }
    return true;
  };
  // Front pushes land below i and are not visited in this walk. Back appends extend the loop and
  // are visited in it.
  for (uint32_t i = list.front; i < list.back;) {
    const uint32_t entry = list.entries[i];
    if (entry == 0 || !ReadBit(r)) {
      ++i;
      continue;
    }
    const uint32_t index = entry >> 2;
    const uint32_t mode = entry & 3;
    // A mode 0 or mode 1 entry is rewritten in place without advancing i, so its new form takes
    // another bit on the next iteration.
    if (mode == 0) {
      list.entries[i] = static_cast<uint8_t>((index + 4) * 4 + 1);
      if (!group(index)) return false;
    } else if (mode == 1) {
      list.entries[i] = static_cast<uint8_t>(index * 4 + 2);
      for (uint32_t k = 1; k <= 3; ++k) {
        list.entries[list.back++] = static_cast<uint8_t>((index + 4 * k) * 4 + 2);
      }
    } else {
      // A mode 2 entry reads four values through group, and a mode 3 entry reads one through
      // read_value.
      list.entries[i++] = 0;
      if (!(mode == 2 ? group(index) : read_value(index))) return false;
    }
  }
  return true;
}

}  // namespace

void ReadCoefficientsBitByBit(BitReader& r, int16_t coefficients[64]) {
  const uint32_t planes = ReadBits(r, 4);
  ReferenceList list;
  for (uint8_t e : {4 * 4, 24 * 4, 44 * 4, 1 * 4 + 3, 2 * 4 + 3, 3 * 4 + 3}) {
    list.entries[list.back++] = e;
  }
  for (uint32_t b = planes; b-- > 0;) {
    ReferenceWalk(r, list, [&](uint32_t index) {
      int32_t value = 1;
      // Bit b is implied. For example, with b = 2 and bits 01, the value is 4 + 1 = 5, then the
      // sign bit follows.
      if (b > 0) value = (1 << b) + static_cast<int32_t>(ReadBits(r, b));
      if (ReadBit(r)) value = -value;
      coefficients[coefficient_order[index]] = static_cast<int16_t>(value);
      return true;
    });
  }
}

void ReadResidueBitByBit(BitReader& r, int8_t residue[64], uint32_t limit_count) {
  const uint32_t passes = ReadBits(r, 3) + 1;
  // left counts down from limit_count + 1. The write that brings it to zero still lands, and it
  // ends the whole read.
  uint32_t mask = 1u << (passes - 1), left = limit_count + 1;
  ReferenceList list;
  for (uint8_t e : {4 * 4, 24 * 4, 44 * 4, 2}) list.entries[list.back++] = e;
  uint8_t nonzero[64];
  uint32_t nonzero_count = 0;
  auto set = [&](uint32_t index, int32_t value) {
    residue[index] = static_cast<int8_t>(static_cast<uint8_t>(value));
    return --left != 0;
  };
  for (uint32_t pass = 0; pass < passes; ++pass, mask >>= 1) {
    const int32_t m = static_cast<int32_t>(mask);
    // Each value found in earlier passes takes one bit, which adds m to its magnitude when set.
    for (uint32_t n = 0; n < nonzero_count; ++n) {
      const int32_t v = residue[nonzero[n]];
      if (ReadBit(r) && !set(nonzero[n], v >= 0 ? v + m : v - m)) return;
    }
    const bool more = ReferenceWalk(r, list, [&](uint32_t index) {
      if (nonzero_count < 64) nonzero[nonzero_count++] = static_cast<uint8_t>(index);
      return set(index, ReadBit(r) ? -m : m);
    });
    if (!more) return;
  }
}

void ReadResidueRasterBitByBit(BitReader& reader, uint8_t raster[64], uint32_t limit_count) {
  int8_t residue[64] = {};
  ReadResidueBitByBit(reader, residue, limit_count);
  // Coefficients are read in scan order and then placed at raster positions, with the signed bytes
  // kept as raw uint8.
  for (int k = 0; k < 64; ++k) raster[coefficient_order[k]] = static_cast<uint8_t>(residue[k]);
}

VideoKernels BitByBitReaderKernels() {
  VideoKernels kernels = ActiveVideoKernels();
  kernels.read_coefficients = ReadCoefficientsBitByBit;
  kernels.read_residue = ReadResidueRasterBitByBit;
  return kernels;
}

}  // namespace vorn::test
