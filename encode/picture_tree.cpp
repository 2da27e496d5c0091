#include "encode/picture_tree.h"

#include <algorithm>
#include <numeric>

namespace vorn {
namespace {

bool IsPermutation(const TreeSymbols& symbols) {
  uint32_t seen = 0;
  for (uint8_t v : symbols) {
    if (v > 15) return false;
    seen |= 1u << v;
  }
  return seen == 0xFFFF;
}

// Merges two runs the way the reader does: each bit picks the next element of the first (0) or
// second (1) run until one is used up. `next_bit` supplies the bits.
template <typename NextBit>
std::vector<uint8_t> MergeRunsWith(const std::vector<uint8_t>& first,
                                   const std::vector<uint8_t>& second, NextBit next_bit) {
  std::vector<uint8_t> out;
  size_t a = 0, b = 0;
  while (a < first.size() && b < second.size()) {
    out.push_back(next_bit() ? second[b++] : first[a++]);
  }
  while (a < first.size()) out.push_back(first[a++]);
  while (b < second.size()) out.push_back(second[b++]);
  return out;
}

// Runs every merge pass over the start order 0..15, taking bits from `next_bit`.
template <typename NextBit>
TreeSymbols RunMergePasses(uint32_t passes, NextBit next_bit) {
  std::vector<uint8_t> seq(16);
  std::iota(seq.begin(), seq.end(), 0);
  for (uint32_t pass = 1; pass <= passes; ++pass) {
    const size_t half = size_t{1} << (pass - 1);
    std::vector<uint8_t> next;
    for (size_t start = 0; start < 16; start += 2 * half) {
      std::vector<uint8_t> first(seq.begin() + start, seq.begin() + start + half);
      std::vector<uint8_t> second(seq.begin() + start + half, seq.begin() + start + 2 * half);
      std::vector<uint8_t> merged = MergeRunsWith(first, second, next_bit);
      next.insert(next.end(), merged.begin(), merged.end());
    }
    seq = next;
  }
  TreeSymbols out;
  std::copy(seq.begin(), seq.end(), out.begin());
  return out;
}

// Splits `run` (the values of start-order positions [start, start + 2^level)) into the two runs
// of the level below and records the merge bits that interleave them back.
void SplitRun(const std::vector<uint8_t>& run, uint32_t level, uint32_t start,
              std::vector<std::vector<std::vector<uint8_t>>>& bits_per_pass) {
  if (level == 0) return;
  const uint32_t half = 1u << (level - 1);
  std::vector<uint8_t> first, second, bits;
  for (uint8_t v : run) (v < start + half ? first : second).push_back(v);
  size_t a = 0, b = 0;
  for (uint8_t v : run) {
    if (a == first.size() || b == second.size()) break;
    if (v < start + half) {
      bits.push_back(0);
      ++a;
    } else {
      bits.push_back(1);
      ++b;
    }
  }
  bits_per_pass[level][start >> level] = bits;
  SplitRun(first, level - 1, start, bits_per_pass);
  SplitRun(second, level - 1, start + half, bits_per_pass);
}

// The bits WriteTree writes for a merge-form tree with `merge_bit_count` merge bits.
size_t MergeDescriptionBits(size_t merge_bit_count) {
  return 4 + 1 + 2 + merge_bit_count;
}

// The bits WriteTree writes for `spec`.
size_t DescriptionBits(const TreeSpec& spec) {
  if (spec.table_index == 0) return 4;
  if (spec.mode == 1) return 4 + 1 + 3 + 4 * std::max<size_t>(spec.listed.size(), 1);
  return MergeDescriptionBits(spec.merge_bits.size());
}

// The number of merge bits SplitRun records for `run` (a permutation of start..start + size - 1)
// and the runs below it: each split records a bit per value until one of its halves is used up.
size_t MergeBitCount(const uint8_t* run, uint32_t size, uint32_t start) {
  if (size < 2) return 0;
  const uint32_t half = size / 2;
  uint8_t first[8], second[8];
  uint32_t a = 0, b = 0, last_first = 0, last_second = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (run[i] < start + half) {
      first[a++] = run[i];
      last_first = i;
    } else {
      second[b++] = run[i];
      last_second = i;
    }
  }
  return std::min(last_first, last_second) + 1 + MergeBitCount(first, half, start) +
         MergeBitCount(second, half, start + half);
}

// Codes of each fixed table ordered by length, shortest first (ties in symbol order).
const std::array<std::array<uint8_t, 16>, 16>& SymbolsByLength() {
  static const std::array<std::array<uint8_t, 16>, 16> orders = [] {
    std::array<std::array<uint8_t, 16>, 16> all{};
    for (uint32_t table = 1; table < 16; ++table) {
      std::array<uint8_t, 16>& by_length = all[table];
      std::iota(by_length.begin(), by_length.end(), 0);
      std::stable_sort(by_length.begin(), by_length.end(), [&](uint8_t a, uint8_t b) {
        return FixedCodeFor(table, a).length < FixedCodeFor(table, b).length;
      });
    }
    return all;
  }();
  return orders;
}

}  // namespace

TreeSymbols SymbolsOfTree(const TreeSpec& spec) {
  TreeSymbols out;
  if (spec.table_index == 0) {
    std::iota(out.begin(), out.end(), 0);
    return out;
  }
  if (spec.mode == 1) {
    out.fill(kNoValue);
    uint32_t used = 0;
    const size_t listed = std::min<size_t>(spec.listed.size(), 8);
    for (size_t i = 0; i < listed; ++i) {
      out[i] = spec.listed[i] & 15;
      used |= 1u << out[i];
    }
    size_t pos = listed;
    for (uint8_t v = 0; v < 16 && pos < 16; ++v) {
      if (!(used & (1u << v))) out[pos++] = v;
    }
    return out;
  }
  size_t bit = 0;
  return RunMergePasses(std::clamp<uint32_t>(spec.passes, 1, 4), [&]() -> uint32_t {
    return bit < spec.merge_bits.size() ? spec.merge_bits[bit++] & 1 : (bit++, 0);
  });
}

std::array<int8_t, 16> ValueSymbols(const TreeSymbols& symbols) {
  std::array<int8_t, 16> out;
  out.fill(-1);
  for (int s = 0; s < 16; ++s) {
    if (symbols[s] < 16 && out[symbols[s]] < 0) out[symbols[s]] = static_cast<int8_t>(s);
  }
  return out;
}

void WriteTree(BitWriter& out, const TreeSpec& spec) {
  out.WriteBits(spec.table_index, 4);
  if (spec.table_index == 0) return;
  out.WriteBit(spec.mode);
  if (spec.mode == 1) {
    const uint32_t k = spec.listed.empty() ? 0 : static_cast<uint32_t>(spec.listed.size()) - 1;
    out.WriteBits(k, 3);
    for (uint32_t i = 0; i <= k; ++i) out.WriteBits(i < spec.listed.size() ? spec.listed[i] : 0, 4);
  } else {
    out.WriteBits(spec.passes - 1, 2);
    for (uint8_t b : spec.merge_bits) out.WriteBit(b);
  }
}

TreeSpec IdentityTree(uint32_t table_index) {
  TreeSpec spec;
  spec.table_index = table_index;
  spec.mode = 1;
  if (table_index != 0) spec.listed = {0};
  return spec;
}

std::optional<TreeSpec> ExplicitTree(uint32_t table_index, const TreeSymbols& wanted) {
  if (!IsPermutation(wanted)) return std::nullopt;
  // The values after the listed ones follow in ascending order: the fewest listed (at least one)
  // are those before the ascending tail.
  size_t count = 15;
  while (count > 1 && wanted[count - 1] < wanted[count]) --count;
  if (count > 8) return std::nullopt;
  TreeSpec spec;
  spec.table_index = table_index;
  spec.mode = 1;
  spec.listed.assign(wanted.begin(), wanted.begin() + count);
  return spec;
}

std::optional<TreeSpec> MergeTree(uint32_t table_index, const TreeSymbols& wanted,
                                  uint32_t passes) {
  if (passes < 1 || passes > 4 || !IsPermutation(wanted)) return std::nullopt;
  const uint32_t group = 1u << passes;
  for (uint32_t i = 0; i < 16; ++i) {
    if (wanted[i] / group != i / group) return std::nullopt;
  }
  // bits_per_pass[level][merge] for levels 1..passes, merges left to right.
  std::vector<std::vector<std::vector<uint8_t>>> bits_per_pass(passes + 1);
  for (uint32_t level = 1; level <= passes; ++level) bits_per_pass[level].resize(16 >> level);
  for (uint32_t start = 0; start < 16; start += group) {
    std::vector<uint8_t> run(wanted.begin() + start, wanted.begin() + start + group);
    SplitRun(run, passes, start, bits_per_pass);
  }
  TreeSpec spec;
  spec.table_index = table_index;
  spec.mode = 0;
  spec.passes = passes;
  for (uint32_t level = 1; level <= passes; ++level) {
    for (const auto& bits : bits_per_pass[level]) {
      spec.merge_bits.insert(spec.merge_bits.end(), bits.begin(), bits.end());
    }
  }
  return spec;
}

TreeSpec RandomExplicitTree(uint32_t table_index, WriterRandom& random) {
  TreeSpec spec;
  spec.table_index = table_index;
  spec.mode = 1;
  std::vector<uint8_t> values(16);
  std::iota(values.begin(), values.end(), 0);
  for (size_t i = 15; i > 0; --i) std::swap(values[i], values[random.Below(i + 1)]);
  spec.listed.assign(values.begin(), values.begin() + 1 + random.Below(8));
  return spec;
}

TreeSpec RandomMergeTree(uint32_t table_index, uint32_t passes, WriterRandom& random) {
  TreeSpec spec;
  spec.table_index = table_index;
  spec.mode = 0;
  spec.passes = passes;
  RunMergePasses(passes, [&]() -> uint32_t {
    const uint32_t b = random.Bit();
    spec.merge_bits.push_back(static_cast<uint8_t>(b));
    return b;
  });
  return spec;
}

TreeSpec RandomTree(WriterRandom& random) {
  const uint32_t table = random.Below(16);
  if (table == 0) return IdentityTree(0);
  return random.Bit() ? RandomExplicitTree(table, random)
                      : RandomMergeTree(table, 1 + random.Below(4), random);
}

TreeSpec TreeForCounts(const std::array<uint32_t, 16>& counts) {
  std::array<uint8_t, 16> by_count;
  std::iota(by_count.begin(), by_count.end(), 0);
  std::stable_sort(by_count.begin(), by_count.end(),
                   [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
  TreeSpec best = IdentityTree(0);
  uint64_t best_bits = DescriptionBits(best);
  for (uint8_t v = 0; v < 16; ++v) best_bits += uint64_t{4} * counts[v];
  for (uint32_t table = 1; table < 16; ++table) {
    const std::array<uint8_t, 16>& by_length = SymbolsByLength()[table];
    TreeSymbols wanted;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
      wanted[by_length[i]] = by_count[i];
      bits += uint64_t{FixedCodeFor(table, by_length[i]).length} * counts[by_count[i]];
    }
    // The listed form or the four-pass merge, whichever is described in fewer bits; the merge
    // is built only when it is kept.
    std::optional<TreeSpec> spec = ExplicitTree(table, wanted);
    const size_t merge_bits = MergeDescriptionBits(MergeBitCount(wanted.data(), 16, 0));
    const bool merge = !spec || merge_bits < DescriptionBits(*spec);
    bits += merge ? merge_bits : DescriptionBits(*spec);
    if (bits < best_bits) {
      best_bits = bits;
      best = merge ? *MergeTree(table, wanted, 4) : *spec;
    }
  }
  return best;
}

std::array<uint8_t, 16> CodeLengthsForCounts(const std::array<uint32_t, 16>& counts) {
  const TreeSpec spec = TreeForCounts(counts);
  const std::array<int8_t, 16> symbol_of = ValueSymbols(SymbolsOfTree(spec));
  std::array<uint8_t, 16> lengths;
  for (int v = 0; v < 16; ++v) {
    lengths[v] = symbol_of[v] < 0
                     ? 8  // no code (does not happen for the trees picked here)
                     : static_cast<uint8_t>(
                           FixedCodeFor(static_cast<int>(spec.table_index), symbol_of[v]).length);
  }
  return lengths;
}

}  // namespace vorn
