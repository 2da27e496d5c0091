#include "encode/picture_coefficients.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "encode/encode_kernels.h"
#include "video/transform.h"

namespace vorn {
namespace {

// Highest bit plane of a magnitude, -1 for zero.
int PlaneOf(uint32_t magnitude) {
  return static_cast<int>(std::bit_width(magnitude)) - 1;
}

// A block's values by coefficient index: magnitude, sign, and the bit plane in which each becomes
// nonzero (-1 never). Indices below `first` count as zero (the DC of a transform block).
struct BlockPlanes {
  std::array<int, 64> planes;
  std::array<uint32_t, 64> magnitude;
  std::array<bool, 64> negative;
  int top = -1;  // highest plane of the block
  // region[mode][i]: the highest plane among the indices a list entry (i, mode) stands for:
  // 20, 16, 4 or 1 indices from i on (within the block).
  std::array<std::array<int8_t, 64>, 4> region;

  template <typename Value>
  BlockPlanes(const std::array<Value, 64>& raster, int first) {
    for (int k = 0; k < 64; ++k) {
      const int32_t v = k < first ? 0 : raster[coefficient_order[k]];
      magnitude[k] = static_cast<uint32_t>(v < 0 ? -v : v);
      negative[k] = v < 0;
      planes[k] = PlaneOf(magnitude[k]);
      top = std::max(top, planes[k]);
    }
    // Maxima over windows from each index, built from narrower ones (the tail past the block
    // counts as -1): 2, 4 = two 2s, 8 = two 4s, 16 = two 8s, 20 = 16 and the 4 after it.
    std::array<int8_t, 96> one, two, four, eight;
    one.fill(-1);
    two.fill(-1);
    four.fill(-1);
    eight.fill(-1);
    for (int i = 0; i < 64; ++i) one[i] = static_cast<int8_t>(planes[i]);
    for (int i = 0; i < 64; ++i) two[i] = std::max(one[i], one[i + 1]);
    for (int i = 0; i < 64; ++i) four[i] = std::max(two[i], two[i + 2]);
    for (int i = 0; i < 64; ++i) eight[i] = std::max(four[i], four[i + 4]);
    for (int i = 0; i < 64; ++i) {
      region[3][i] = one[i];
      region[2][i] = four[i];
      region[1][i] = std::max(eight[i], eight[i + 8]);
      region[0][i] = std::max(region[1][i], four[i + 16]);
    }
  }
};

// The work list both readers walk: entries index * 4 + mode, 0 = empty. Entries are put in front
// of `front` or added at `back`.
class WorkList {
 public:
  explicit WorkList(std::initializer_list<uint8_t> initial) {
    back_ = front_ = kFrontRoom;
    for (uint8_t e : initial) entries_[back_++] = e;
  }
  int front() const { return front_; }
  int back() const { return back_; }
  uint8_t& at(int pos) { return entries_[pos]; }
  void PutInFront(uint8_t e) { entries_[--front_] = e; }
  void AddAtBack(uint8_t e) { entries_[back_++] = e; }

 private:
  static constexpr int kFrontRoom = 64;
  std::array<uint8_t, kFrontRoom + 6 + 16> entries_{};
  int front_, back_;
};

constexpr uint8_t Entry(int index, int mode) {
  return static_cast<uint8_t>(index * 4 + mode);
}

// Codes one block with the list walk; `planes[k]` is the bit plane in which index k becomes
// nonzero (-1 never). The sink decides nothing: every bit follows from `planes`, so the walk
// sends exactly the bits the reader's walk asks for. `Value(k, b)` emits a value's bits and
// returns false to stop the whole walk (the residue's update limit).
template <typename Emit, typename Value>
bool WalkPlane(WorkList& list, const BlockPlanes& block, int b, Emit emit, Value value) {
  const std::array<int, 64>& planes = block.planes;
  auto region_max = [&](int i, int mode) { return int{block.region[mode][i]}; };
  auto group = [&](int i) {
    for (int k = i; k < i + 4; ++k) {
      if (planes[k] == b) {
        emit(0);
        if (!value(k, b)) return false;
      } else {
        emit(1);
        list.PutInFront(Entry(k, 3));
      }
    }
    return true;
  };
  int pos = list.front();
  while (pos < list.back()) {
    const uint8_t entry = list.at(pos);
    if (entry == 0) {
      ++pos;
      continue;
    }
    const int i = entry >> 2;
    const int mode = entry & 3;
    const bool bit = region_max(i, mode) >= b;
    emit(bit);
    if (!bit) {
      ++pos;
      continue;
    }
    switch (mode) {
      case 0:
        list.at(pos) = Entry(i + 4, 1);
        if (!group(i)) return false;
        break;
      case 1:
        list.at(pos) = Entry(i, 2);
        list.AddAtBack(Entry(i + 4, 2));
        list.AddAtBack(Entry(i + 8, 2));
        list.AddAtBack(Entry(i + 12, 2));
        break;
      case 2:
        list.at(pos) = 0;
        ++pos;
        if (!group(i)) return false;
        break;
      default:
        list.at(pos) = 0;
        ++pos;
        if (!value(i, b)) return false;
        break;
    }
  }
  return true;
}

}  // namespace

std::string WriteCoefficientBits(BitWriter& out, const std::array<int16_t, 64>& raster,
                                 uint32_t min_planes) {
  const BlockPlanes block(raster, 1);  // the DC is not coded here
  if (block.top >= 15) return "coefficient magnitude 32768 cannot be coded";
  const uint32_t n = std::min<uint32_t>(15, std::max<uint32_t>(block.top + 1, min_planes));
  out.WriteBits(n, 4);
  if (n == 0) return "";
  WorkList list{Entry(4, 0), Entry(24, 0), Entry(44, 0), Entry(1, 3), Entry(2, 3), Entry(3, 3)};
  auto emit = [&](uint32_t bit) { out.WriteBit(bit); };
  auto value = [&](int k, int b) {
    if (b > 0) out.WriteBits(block.magnitude[k] - (1u << b), static_cast<uint32_t>(b));
    out.WriteBit(block.negative[k]);
    return true;
  };
  for (int b = static_cast<int>(n) - 1; b >= 0; --b) {
    WalkPlane(list, block, b, emit, value);
  }
  return "";
}

uint32_t CoefficientBitCount(const std::array<int16_t, 64>& raster) {
  // Every group of four coefficient indices 4j..4j+3 is a 2x2 square of the block; the walk's
  // bits follow from the highest plane of each square, how many values are nonzero and the
  // block's top plane, without walking:
  // - an entry that joins the list in plane s and turns significant in plane p (-1 never) sends
  //   s + 1 - max(p, 0) bits;
  // - a group read in plane b sends, per index, b bits (the index's walk bits and, for a nonzero
  //   value, its b bits and sign less the bits below its own plane) and one more for a nonzero
  //   value, so 4 + 4b + its nonzero values in all;
  // - the single entries 1, 2 and 3 send top + 1 bits each and one more when nonzero.
  int32_t plane[16];
  const uint32_t nonzero = ActiveEncodeKernels().coefficient_planes(raster.data(), plane);
  if (nonzero == 0) return 4;  // the plane count alone
  // Square of group j (indices 4j..4j+3) as square row * 4 + square column; group 0 holds the DC
  // and the single entries.
  static constexpr std::array<uint8_t, 16> kGroupSquare = [] {
    std::array<uint8_t, 16> square{};
    for (int j = 0; j < 16; ++j) {
      const int at = coefficient_order[4 * j];
      square[j] = static_cast<uint8_t>((at >> 4) * 4 + ((at & 7) >> 1));
    }
    return square;
  }();
  // The three mode-0 entries at 4, 24 and 44 stand for groups 1, 6 and 11 and the four after
  // each (`whole`); their mode-1 entries for the four after (`rest`). With group 0 they cover all
  // sixteen squares, so the block's top plane is the highest of group 0's and the wholes.
  int rest[3], whole[3];
  for (int e = 0; e < 3; ++e) {
    const int first = 1 + 5 * e;
    rest[e] = std::max(std::max(plane[kGroupSquare[first + 1]], plane[kGroupSquare[first + 2]]),
                       std::max(plane[kGroupSquare[first + 3]], plane[kGroupSquare[first + 4]]));
    whole[e] = std::max(plane[kGroupSquare[first]], rest[e]);
  }
  const int top =
      std::max(std::max(plane[kGroupSquare[0]], whole[0]), std::max(whole[1], whole[2]));
  if (top >= 15) return kUncodableBits;
  auto walk_bits = [](int s, int p) { return s + 1 - std::max(p, 0); };
  int bits = 4 + static_cast<int>(nonzero) + 3 * (top + 1);
  for (int e = 0; e < 3; ++e) {
    bits += walk_bits(top, whole[e]);
    if (whole[e] < 0) continue;
    bits += 4 + 4 * whole[e] + walk_bits(whole[e], rest[e]);
    if (rest[e] < 0) continue;
    for (int c = 2 + 5 * e; c < 6 + 5 * e; ++c) {
      const int p = plane[kGroupSquare[c]];
      bits += walk_bits(rest[e], p);
      if (p >= 0) bits += 4 + 4 * p;
    }
  }
  return static_cast<uint32_t>(bits);
}

uint32_t ResidueUpdateCount(const std::array<int8_t, 64>& raster) {
  // The first update of a value brings in its top bit; each set bit below it is one refinement.
  uint32_t updates = 0;
  for (const int8_t v : raster) {
    const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);  // -128 gives 128
    updates += kByteBitCounts[magnitude];
  }
  return updates;
}

uint32_t ResidueLimitFor(const std::array<int8_t, 64>& raster) {
  const uint32_t updates = ResidueUpdateCount(raster);
  return updates == 0 ? 0 : std::min<uint32_t>(updates - 1, 127);
}

std::array<int8_t, 64> WriteResidueBits(BitWriter* out, const std::array<int8_t, 64>& raster,
                                        uint32_t limit_count, uint32_t* bit_count) {
  const BlockPlanes block(raster, 0);
  const int e = std::max(block.top, 0);
  std::array<int8_t, 64> values{};
  // Indices in the order they became nonzero; each plane refines those of the planes before.
  std::array<uint8_t, 64> nonzero;
  int nonzero_count = 0;
  uint32_t updates = 0;
  uint32_t bits = 3;
  const uint32_t last_update = (limit_count & 127) + 1;
  auto emit = [&](uint32_t bit) {
    ++bits;
    if (out) out->WriteBit(bit);
  };
  auto value = [&](int k, int b) {
    nonzero[nonzero_count++] = static_cast<uint8_t>(k);
    emit(block.negative[k]);
    const int mask = 1 << b;
    values[k] = static_cast<int8_t>(block.negative[k] ? -mask : mask);
    return ++updates < last_update;
  };
  if (out) out->WriteBits(static_cast<uint32_t>(e), 3);
  WorkList list{Entry(4, 0), Entry(24, 0), Entry(44, 0), Entry(0, 2)};
  bool going = true;
  for (int b = e; b >= 0 && going; --b) {
    const int mask = 1 << b;
    const int refined = nonzero_count;
    for (int n = 0; n < refined; ++n) {
      const int k = nonzero[n];
      const uint32_t bit = (block.magnitude[k] >> b) & 1;
      emit(bit);
      if (!bit) continue;
      values[k] = static_cast<int8_t>(values[k] >= 0 ? values[k] + mask : values[k] - mask);
      if (++updates >= last_update) {
        going = false;
        break;
      }
    }
    if (going) going = WalkPlane(list, block, b, emit, value);
  }
  std::array<int8_t, 64> result{};
  for (int k = 0; k < 64; ++k) result[coefficient_order[k]] = values[k];
  if (bit_count) *bit_count = bits;
  return result;
}

}  // namespace vorn
