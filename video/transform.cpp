#include "video/transform.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "video/video_kernels.h"

namespace vorn {
namespace {

// ---- Dequantisation matrices -------------------------------------------------------------------

constexpr uint8_t kIntraBase[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
                                    27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
                                    29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
                                    35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};

constexpr uint8_t kInterBase[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                    23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                    25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

// Scale of each quantiser index as numerator / denominator.
constexpr uint32_t kScaleNumerator[16] = {1, 4, 5, 2, 8, 7, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};
constexpr uint32_t kScaleDenominator[16] = {1, 3, 3, 1, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct QuantTables {
  uint32_t intra[16][64];
  uint32_t inter[16][64];
};

// Entry (q, r, j) = 65536 * s(q) * M[r][j] / 16 * a(r) * a(j) with a(0) = 1 and
// a(k) = sqrt(2) * cos(k * pi / 16), evaluated in double in this order, rounded to single
// precision and then to the nearest integer with halves rounded up.
void BuildMatrices(const uint8_t base[64], uint32_t out[16][64]) {
  double a[8];
  a[0] = 1.0;
  for (int k = 1; k < 8; ++k) a[k] = std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16);
  for (int q = 0; q < 16; ++q) {
    for (int r = 0; r < 8; ++r) {
      for (int j = 0; j < 8; ++j) {
        double v = 65536.0 * kScaleNumerator[q];
        v *= base[r * 8 + j];
        v /= 16;
        v *= a[r];
        v *= a[j];
        v /= kScaleDenominator[q];
        const float single = static_cast<float>(v);
        out[q][r * 8 + j] = static_cast<uint32_t>(std::floor(static_cast<double>(single) + 0.5));
      }
    }
  }
}

const QuantTables& Quant() {
  static const QuantTables* const tables = [] {
    static QuantTables t;
    BuildMatrices(kIntraBase, t.intra);
    BuildMatrices(kInterBase, t.inter);
    return &t;
  }();
  return *tables;
}

// ---- Bit-plane work lists ----------------------------------------------------------------------

// A work list entry: a coefficient index (0..63) and a mode (0..3). The lists of the walks hold
// no empty entries. Per block at most 64 entries are put in front (each index at most once) and
// at most 9 added at the back.
constexpr uint8_t Entry(uint32_t index, uint32_t mode) {
  return static_cast<uint8_t>(index * 4 + mode);
}

// ---- Inverse transform -------------------------------------------------------------------------

// Signed 32-bit arithmetic that wraps: values are carried as uint32_t.
inline uint32_t Mul(uint32_t x, int32_t k) {
  return static_cast<uint32_t>(static_cast<int32_t>(x * static_cast<uint32_t>(k)) >> 11);
}

inline void Transform8(const uint32_t s[8], uint32_t d[8]) {
  const uint32_t a0 = s[0] + s[4];
  const uint32_t a1 = s[0] - s[4];
  const uint32_t a2 = s[2] + s[6];
  const uint32_t a3 = Mul(s[2] - s[6], 2896);
  const uint32_t a4 = s[5] + s[3];
  const uint32_t a5 = s[5] - s[3];
  const uint32_t a6 = s[1] + s[7];
  const uint32_t a7 = s[1] - s[7];
  const uint32_t b0 = a4 + a6;
  const uint32_t b1 = Mul(a5 + a7, 3784);
  const uint32_t b2 = Mul(a5, -5352) - b0 + b1;
  const uint32_t b3 = Mul(a6 - a4, 2896) - b2;
  const uint32_t b4 = Mul(a7, 2217) + b3 - b1;
  d[0] = a0 + a2 + b0;
  d[1] = a1 + a3 - a2 + b2;
  d[2] = a1 - a3 + a2 + b3;
  d[3] = a0 - a2 - b4;
  d[4] = a0 - a2 + b4;
  d[5] = a1 - a3 + a2 - b3;
  d[6] = a1 + a3 - a2 - b2;
  d[7] = a0 + a2 - b0;
}

// Full 2-D transform; out[r * 8 + j] = p_j of row r, as wrapped 32-bit values.
void Transform2D(const int16_t coefficients[64], const uint32_t matrix[64], uint32_t out[64]) {
  uint32_t mid[64];
  for (int j = 0; j < 8; ++j) {
    uint32_t s[8];
    bool ac_zero = true;
    for (int r = 0; r < 8; ++r) {
      const uint32_t product =
          static_cast<uint32_t>(static_cast<int32_t>(coefficients[r * 8 + j])) * matrix[r * 8 + j];
      s[r] = static_cast<uint32_t>(static_cast<int32_t>(product) >> 11);
      if (r > 0 && coefficients[r * 8 + j] != 0) ac_zero = false;
    }
    if (ac_zero) {
      for (int r = 0; r < 8; ++r) mid[r * 8 + j] = s[0];
      continue;
    }
    uint32_t d[8];
    Transform8(s, d);
    for (int r = 0; r < 8; ++r) mid[r * 8 + j] = d[r];
  }
  for (int r = 0; r < 8; ++r) {
    uint32_t d[8];
    Transform8(mid + r * 8, d);
    for (int j = 0; j < 8; ++j) {
      out[r * 8 + j] = static_cast<uint32_t>(static_cast<int32_t>(d[j] + 127) >> 8);
    }
  }
}

}  // namespace

const uint32_t* IntraQuant(uint32_t q) {
  return Quant().intra[q & 15];
}
const uint32_t* InterQuant(uint32_t q) {
  return Quant().inter[q & 15];
}

namespace {

// A group of the last plane (values of magnitude 1) from eight peeked bits: per index a 1 bit
// (the index waits for a plane that never comes) or a 0 bit and a sign bit. The four values, 0
// for a waiting index, in index order, so that each pair goes to its two neighbouring positions
// with one store; and the bits used (4 to 8).
struct LastGroup {
  int16_t values[4];
  uint32_t used;
};

constexpr std::array<LastGroup, 256> MakeLastGroups() {
  std::array<LastGroup, 256> table{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    uint32_t position = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const bool later = ((bits >> position++) & 1) != 0;
      if (later) {
        table[bits].values[k] = 0;
      } else {
        table[bits].values[k] = ((bits >> position++) & 1) != 0 ? -1 : 1;
      }
    }
    table[bits].used = position;
  }
  return table;
}

constexpr std::array<LastGroup, 256> kLastGroups = MakeLastGroups();

// One walk of the coefficient list in plane b; returns the number of entries kept for the next
// walk, which `next` receives from `kFront` upwards, the entries put in front below `front_first`.
// Entries of groups (modes 0 to 2) hold a coefficient index, entries of single coefficients (mode
// 3) the raster position the value goes to.
// Most list bits are 0 (a coefficient that stays zero in this plane), so the walk counts the 0
// bits ahead in the buffer and passes over that many entries at once, then handles the entry of
// the 1 bit that ends the run. One step does both without asking whether the run is empty: the
// entries passed over are copied 16 at a time (more only for longer runs), and the 1 bit and the
// value field after it are taken from the same peek. Only the rare cases branch: a group entry
// (modes 0 to 2, a few per block), a run that reaches the end of the list or most of the buffer.
// A group's four bits and values are read by arithmetic alone, a pair of neighbouring positions
// stored at once: a value read for an index that is put in front is stored as 0, which the
// coefficient still is. The last walk (kPlane 0) builds no next list, since no walk follows, and
// takes a group's bits from one table lookup. The planes just above it, where most of the other
// values are, have their own copies with the plane fixed (kPlane 1 to 3), so that the value
// field's width, mask and top bit are constants; kAnyPlane walks plane b.
constexpr uint32_t kAnyPlane = 16;

template <uint32_t kPlane>
uint32_t WalkCoefficients(WideBits& reader, int16_t coefficients[64], uint8_t* list, uint32_t count,
                          uint8_t* next, uint32_t& front_first, uint32_t plane) {
  constexpr bool kLast = kPlane == 0;
  const uint32_t b = kPlane == kAnyPlane ? plane : kPlane;
  constexpr uint32_t kFront = 64;
  uint8_t* const kept = next + kFront;
  uint32_t kept_count = 0;
  const uint32_t width = kLast ? 1 : b + 1;  // value field: b magnitude bits and the sign
  const uint32_t field_mask = (1u << width) - 1;
  const uint32_t top = kLast ? 1 : 1u << b;
  // A value field: 2^b plus the low b bits, negated when bit b (the sign) is 1.
  auto value_of = [&](uint32_t field) {
    const int32_t magnitude = static_cast<int32_t>((field & (top - 1)) | top);
    return (field & top) ? -magnitude : magnitude;
  };
  // One index of a group, at raster `position`: 0 followed by the value field, or 1 putting the
  // index in front. At most 16 bits. The value, 0 for an index put in front.
  auto group_index = [&](uint32_t position) {
    const uint32_t later = static_cast<uint32_t>(reader.buffer) & 1;
    const uint32_t field = static_cast<uint32_t>(reader.buffer >> 1) & field_mask;
    const int16_t value = static_cast<int16_t>(value_of(field) & static_cast<int32_t>(later - 1));
    reader.Skip(1 + (width & (later - 1)));
    next[front_first - 1] = Entry(position, 3);
    front_first -= later;
    return value;
  };
  // Indices 2j and 2j + 1 of a group lie side by side: each pair is one store.
  auto read_group = [&](uint32_t first) {
    reader.Refill();
    int16_t* const low = coefficients + coefficient_order[first];
    int16_t* const high = coefficients + coefficient_order[first + 2];
    if constexpr (kLast) {
      const LastGroup& group = kLastGroups[reader.buffer & 255];
      reader.Skip(group.used);
      std::memcpy(low, group.values, 4);
      std::memcpy(high, group.values + 2, 4);
    } else {
      const uint32_t low_position = coefficient_order[first];
      const uint32_t high_position = coefficient_order[first + 2];
      int16_t pair[2];
      pair[0] = group_index(low_position);
      pair[1] = group_index(low_position + 1);
      std::memcpy(low, pair, 4);
      if (width > 13) reader.Refill();  // four fields of 14 bits or fewer fit the 56 bits
      pair[0] = group_index(high_position);
      pair[1] = group_index(high_position + 1);
      std::memcpy(high, pair, 4);
    }
  };
  // Keeps n entries from position i on.
  auto keep = [&](uint32_t i, uint32_t n) {
    if constexpr (!kLast) {
      std::memcpy(kept + kept_count, list + i, 16);
      for (uint32_t k = 16; k < n; k += 16) std::memcpy(kept + kept_count + k, list + i + k, 16);
      kept_count += n;
    }
  };
  uint32_t i = 0;
  for (;;) {
    reader.Refill();
    // 0 bits ahead; a marker bit at `count` caps the run at what is buffered.
    const uint32_t zeros =
        static_cast<uint32_t>(std::countr_zero(reader.buffer | uint64_t{1} << reader.count));
    const uint32_t left = count - i;
    if (zeros >= left) [[unlikely]] {  // the rest of the list stays as it is
      keep(i, left);
      reader.Skip(left);
      break;
    }
    keep(i, zeros);
    i += zeros;
    if (zeros + 1 + width > reader.count) [[unlikely]] {  // the value is not all buffered
      reader.Skip(zeros);
      continue;
    }
    const uint32_t entry = list[i];
    if ((entry & 3) == 3) [[likely]] {
      // A single coefficient: its 1 bit, then its value.
      const uint32_t field = static_cast<uint32_t>(reader.buffer >> (zeros + 1)) & field_mask;
      coefficients[entry >> 2] = static_cast<int16_t>(value_of(field));
      reader.Skip(zeros + 1 + width);
      ++i;
      continue;
    }
    reader.Skip(zeros + 1);
    const uint32_t index = entry >> 2;
    if ((entry & 3) == 1) {  // split into four groups: this one and three at the back
      list[i] = Entry(index, 2);
      list[count++] = Entry(index + 4, 2);
      list[count++] = Entry(index + 8, 2);
      list[count++] = Entry(index + 12, 2);
      continue;
    }
    // Mode 0: the group, then the same entry refines the following indices. Mode 2: the
    // group, and the entry is used up. (One call site, so that the group read is inlined.)
    if ((entry & 3) == 0) {
      list[i] = Entry(index + 4, 1);
    } else {
      ++i;
    }
    read_group(index);
  }
  return kept_count;
}

}  // namespace

void ReadCoefficients(BitReader& shared, int16_t coefficients[64]) {
  const uint32_t planes = ReadBits(shared, 4);
  if (planes == 0) return;
  WideBits reader(shared);
  // The work list of one walk holds no empty entries (an entry that would become empty is left out
  // of the next walk's list instead). Two buffers are used in turn: a walk reads its list from one
  // and builds the next walk's list in the other, the entries put in front stored downwards from
  // `kFront` (so the last put comes first) and the kept ones upwards from there; nothing is
  // copied between walks. 16 spare bytes at the end take whole 16-byte copies.
  constexpr uint32_t kFront = 64;
  uint8_t buffers[2][kFront + 96 + 16];
  uint32_t current = 0;
  uint8_t* list = buffers[0] + kFront;
  const uint8_t initial[6] = {Entry(4, 0),
                              Entry(24, 0),
                              Entry(44, 0),
                              Entry(coefficient_order[1], 3),
                              Entry(coefficient_order[2], 3),
                              Entry(coefficient_order[3], 3)};
  std::memcpy(list, initial, sizeof initial);
  uint32_t count = 6;
  for (uint32_t b = planes - 1; b > 0; --b) {
    uint8_t* const next = buffers[current ^ 1];
    uint32_t front_first = kFront;
    uint32_t kept_count;
    switch (b) {
      case 1:
        kept_count = WalkCoefficients<1>(reader, coefficients, list, count, next, front_first, b);
        break;
      case 2:
        kept_count = WalkCoefficients<2>(reader, coefficients, list, count, next, front_first, b);
        break;
      case 3:
        kept_count = WalkCoefficients<3>(reader, coefficients, list, count, next, front_first, b);
        break;
      default:
        kept_count =
            WalkCoefficients<kAnyPlane>(reader, coefficients, list, count, next, front_first, b);
        break;
    }
    list = next + front_first;
    count = kFront - front_first + kept_count;
    current ^= 1;
  }
  uint32_t front_first = kFront;
  WalkCoefficients<0>(reader, coefficients, list, count, buffers[current ^ 1], front_first, 0);
  reader.Done(shared);
}

namespace {

// The residue's walks as the coefficient walk: runs of 0 bits pass over as many entries at once,
// here with a branch per 1 bit, since every value is one update and the read ends at once after
// the last allowed update. Values go to `residue` at the coefficient index (kRaster false) or at
// its raster position (kRaster true); the nonzero list and the single entries (mode 3) hold those
// positions, so that a raster read needs no reordering pass over all 64 entries afterwards.
template <bool kRaster>
void ReadResidueWide(WideBits& reader, int8_t residue[64], uint32_t limit_count) {
  reader.Refill();
  const uint32_t passes = static_cast<uint32_t>(reader.buffer & 7) + 1;
  reader.Skip(3);
  int32_t mask = 1 << (passes - 1);
  uint32_t updates_left = limit_count + 1;
  constexpr uint32_t kFront = 64;
  uint8_t buffers[2][kFront + 96 + 16];
  uint32_t current = 0;
  uint8_t* list = buffers[0] + kFront;
  const uint8_t initial[4] = {Entry(4, 0), Entry(24, 0), Entry(44, 0), Entry(0, 2)};
  std::memcpy(list, initial, sizeof initial);
  uint32_t count = 4;
  uint8_t nonzero[64];
  uint32_t nonzero_count = 0;
  // Residue values are signed bytes; every change wraps modulo 256 and counts as one update.
  auto set = [&](uint32_t position, int32_t value) {
    residue[position] = static_cast<int8_t>(static_cast<uint8_t>(value));
    return --updates_left != 0;
  };
  auto place = [](uint32_t index) { return kRaster ? coefficient_order[index] : index; };
  // A value at `position` (its sign bit buffered): the position joins the nonzero list.
  auto take_value = [&](uint32_t position) {
    if (nonzero_count < 64) nonzero[nonzero_count++] = static_cast<uint8_t>(position);
    const bool negative = (reader.buffer & 1) != 0;
    reader.Skip(1);
    return set(position, negative ? -mask : mask);
  };
  for (uint32_t pass = 0; pass < passes; ++pass, mask >>= 1) {
    // Refinements: a bit per nonzero value, 1 moving it a step of `mask` away from zero.
    for (uint32_t n = 0;;) {
      reader.Refill();
      const uint32_t zeros =
          static_cast<uint32_t>(std::countr_zero(reader.buffer | uint64_t{1} << reader.count));
      const uint32_t left = nonzero_count - n;
      if (zeros >= left) {
        reader.Skip(left);
        break;
      }
      n += zeros;
      reader.Skip(zeros);
      if (reader.count == 0) continue;  // the buffer held 0 bits only
      reader.Skip(1);
      const uint32_t position = nonzero[n++];
      const int32_t v = residue[position];
      if (!set(position, v >= 0 ? v + mask : v - mask)) return;
    }
    uint8_t* const next = buffers[current ^ 1];
    uint8_t* const kept = next + kFront;
    uint32_t kept_count = 0, front_first = kFront;
    auto keep = [&](uint32_t i, uint32_t n) {
      std::memcpy(kept + kept_count, list + i, 16);
      for (uint32_t k = 16; k < n; k += 16) std::memcpy(kept + kept_count + k, list + i + k, 16);
      kept_count += n;
    };
    // A group: per index a bit, 1 putting the index in front, 0 followed by its sign (at most
    // eight bits, buffered by one refill).
    auto read_index = [&](uint32_t position) {
      const bool later = (reader.buffer & 1) != 0;
      reader.Skip(1);
      if (later) {
        next[--front_first] = Entry(position, 3);
        return true;
      }
      return take_value(position);
    };
    auto read_group = [&](uint32_t first) {
      reader.Refill();
      const uint32_t low = place(first), high = place(first + 2);
      return read_index(low) && read_index(kRaster ? low + 1 : first + 1) && read_index(high) &&
             read_index(kRaster ? high + 1 : first + 3);
    };
    for (uint32_t i = 0;;) {
      reader.Refill();
      const uint32_t zeros =
          static_cast<uint32_t>(std::countr_zero(reader.buffer | uint64_t{1} << reader.count));
      const uint32_t left = count - i;
      if (zeros >= left) {  // the rest of the list stays as it is
        keep(i, left);
        reader.Skip(left);
        break;
      }
      keep(i, zeros);
      i += zeros;
      reader.Skip(zeros);
      if (reader.count == 0) continue;  // the buffer held 0 bits only
      reader.Skip(1);
      const uint32_t entry = list[i];
      const uint32_t index = entry >> 2;
      switch (entry & 3) {
        case 0:  // the group, then the same entry refines the following indices
          list[i] = Entry(index + 4, 1);
          if (!read_group(index)) return;
          break;
        case 1:  // split into four groups: this one and three at the back
          list[i] = Entry(index, 2);
          list[count++] = Entry(index + 4, 2);
          list[count++] = Entry(index + 8, 2);
          list[count++] = Entry(index + 12, 2);
          break;
        case 2:
          ++i;
          if (!read_group(index)) return;
          break;
        default:  // a single value at the entry's position
          ++i;
          reader.Refill();
          if (!take_value(index)) return;
          break;
      }
    }
    list = next + front_first;
    count = kFront - front_first + kept_count;
    current ^= 1;
  }
}

}  // namespace

void ReadResidue(BitReader& shared, int8_t residue[64], uint32_t limit_count) {
  WideBits reader(shared);
  ReadResidueWide<false>(reader, residue, limit_count);
  reader.Done(shared);
}

void InverseTransform(const int16_t coefficients[64], const uint32_t matrix[64], int32_t out[64]) {
  uint32_t p[64];
  Transform2D(coefficients, matrix, p);
  for (int i = 0; i < 64; ++i) out[i] = static_cast<int32_t>(p[i]);
}

void TransformPut(const int16_t coefficients[64], const uint32_t matrix[64], uint8_t* destination,
                  uint32_t stride) {
  uint32_t p[64];
  Transform2D(coefficients, matrix, p);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = destination + static_cast<size_t>(r) * stride;
    for (int j = 0; j < 8; ++j) row[j] = static_cast<uint8_t>(p[r * 8 + j]);
  }
}

void TransformPutScaled(const int16_t coefficients[64], const uint32_t matrix[64],
                        uint8_t* destination, uint32_t stride) {
  uint32_t p[64];
  Transform2D(coefficients, matrix, p);
  for (int r = 0; r < 8; ++r) {
    uint8_t doubled[16];
    for (int j = 0; j < 8; ++j) {
      doubled[2 * j] = doubled[2 * j + 1] = static_cast<uint8_t>(p[r * 8 + j]);
    }
    std::memcpy(destination + static_cast<size_t>(2 * r) * stride, doubled, 16);
    std::memcpy(destination + static_cast<size_t>(2 * r + 1) * stride, doubled, 16);
  }
}

void TransformAdd(const int16_t coefficients[64], const uint32_t matrix[64], uint8_t* destination,
                  const uint8_t* reference, uint32_t stride) {
  uint32_t p[64];
  Transform2D(coefficients, matrix, p);
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, reference + static_cast<size_t>(r) * stride, 8);
    for (int j = 0; j < 8; ++j) row[j] = static_cast<uint8_t>(row[j] + p[r * 8 + j]);
    std::memcpy(destination + static_cast<size_t>(r) * stride, row, 8);
  }
}

void AddResidue(BitReader& reader, const uint8_t* reference, uint8_t* destination, uint32_t stride,
                uint32_t limit_count) {
  uint8_t raster[64];
  ReadResidueRaster(reader, raster, limit_count);
  ResidueAddPlain(raster, reference, destination, stride);
}

void ReadResidueRaster(BitReader& shared, uint8_t raster[64], uint32_t limit_count) {
  std::memset(raster, 0, 64);
  WideBits reader(shared);
  ReadResidueWide<true>(reader, reinterpret_cast<int8_t*>(raster), limit_count);
  reader.Done(shared);
}

}  // namespace vorn
