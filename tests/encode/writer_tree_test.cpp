#include <gtest/gtest.h>

#include <numeric>

#include "encode/bit_writer.h"
#include "encode/picture_random.h"
#include "encode/picture_tree.h"

namespace vorn {
namespace {

TreeSymbols Symbols(std::initializer_list<int> values) {
  TreeSymbols out{};
  int i = 0;
  for (int v : values) out[i++] = static_cast<uint8_t>(v);
  return out;
}

TEST(WriterTree, ExplicitListWithImplicitFill) {
  const TreeSymbols wanted = Symbols({15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7});
  const std::optional<TreeSpec> spec = ExplicitTree(3, wanted);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->listed, (std::vector<uint8_t>{15, 14, 13, 12, 11, 10, 9, 8}));
  EXPECT_EQ(SymbolsOfTree(*spec), wanted);

  BitWriter expected;
  expected.WriteBits(3, 4);  // table
  expected.WriteBit(1);      // mode 1
  expected.WriteBits(7, 3);  // k
  for (int v = 15; v >= 8; --v) expected.WriteBits(v, 4);
  BitWriter out;
  WriteTree(out, *spec);
  EXPECT_EQ(out.BitCount(), expected.BitCount());
  EXPECT_EQ(out.Words(), expected.Words());

  // Orders the fill cannot finish within 8 listed values have no mode 1 form.
  EXPECT_FALSE(ExplicitTree(3, Symbols({15, 14, 13, 12, 11, 10, 9, 8, 7, 0, 1, 2, 3, 4, 5, 6})));
  EXPECT_FALSE(ExplicitTree(3, Symbols({1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})));
  // A value listed twice leaves more values over than symbols: the largest one gets no code.
  TreeSpec twice;
  twice.table_index = 5;
  twice.listed = {4, 4};
  const TreeSymbols symbols = SymbolsOfTree(twice);
  EXPECT_EQ(symbols[15], 14);
  EXPECT_EQ(ValueSymbols(symbols)[4], 0);
  EXPECT_EQ(ValueSymbols(symbols)[15], -1);
}

TEST(WriterTree, MergePassesOnePassAllSwapped) {
  const TreeSymbols wanted = Symbols({1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14});
  const std::optional<TreeSpec> spec = MergeTree(9, wanted, 1);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->merge_bits, std::vector<uint8_t>(8, 1));
  BitWriter out;
  WriteTree(out, *spec);
  ASSERT_EQ(out.BitCount(), 4u + 1 + 2 + 8);
  EXPECT_EQ(out.Words()[0], 9u | 0u << 4 | 0u << 5 | 0xFFu << 7);
  EXPECT_EQ(SymbolsOfTree(*spec), wanted);
  // With one pass only neighbours in a pair can change places.
  EXPECT_FALSE(MergeTree(9, Symbols({2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 1));
}

TEST(WriterTree, MergeTreesReproduceEveryReachableOrder) {
  WriterRandom random(7);
  for (int round = 0; round < 200; ++round) {
    const uint32_t passes = 1 + random.Below(4);
    const TreeSpec spec = RandomMergeTree(1 + random.Below(15), passes, random);
    const TreeSymbols symbols = SymbolsOfTree(spec);
    for (int8_t symbol : ValueSymbols(symbols)) ASSERT_GE(symbol, 0);  // a permutation
    const std::optional<TreeSpec> again = MergeTree(spec.table_index, symbols, passes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->merge_bits, spec.merge_bits);  // the bits of a merge are unique
    // Every permutation is reachable with four passes.
    TreeSymbols shuffled;
    std::iota(shuffled.begin(), shuffled.end(), 0);
    for (int i = 15; i > 0; --i) std::swap(shuffled[i], shuffled[random.Below(i + 1)]);
    const std::optional<TreeSpec> full = MergeTree(2, shuffled, 4);
    ASSERT_TRUE(full);
    EXPECT_EQ(SymbolsOfTree(*full), shuffled);
  }
}

TEST(WriterTree, TableZeroIsFourBitsAndIdentity) {
  BitWriter out;
  WriteTree(out, IdentityTree(0));
  EXPECT_EQ(out.BitCount(), 4u);
  TreeSymbols identity;
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(SymbolsOfTree(IdentityTree(0)), identity);
  EXPECT_EQ(SymbolsOfTree(IdentityTree(11)), identity);
}

// The fitted tree is described in the listed or the merge form, whichever its own description
// takes fewer bits in (the listed one on a tie), for counts of every shape.
TEST(WriterTree, FittedTreeTakesTheShorterDescription) {
  WriterRandom random(11);
  auto described = [](const TreeSpec& spec) {
    BitWriter out;
    WriteTree(out, spec);
    return out.BitCount();
  };
  int merged = 0, listed = 0;
  for (int round = 0; round < 300; ++round) {
    std::array<uint32_t, 16> counts{};
    const uint32_t used = 1 + random.Below(16);
    for (uint32_t i = 0; i < used; ++i)
      counts[random.Below(16)] += 1 + random.Below(1000 >> random.Below(10));
    const TreeSpec spec = TreeForCounts(counts);
    if (spec.table_index == 0) continue;
    const TreeSymbols symbols = SymbolsOfTree(spec);
    const std::optional<TreeSpec> merge_form = MergeTree(spec.table_index, symbols, 4);
    ASSERT_TRUE(merge_form);
    ASSERT_EQ(SymbolsOfTree(*merge_form), symbols);
    const std::optional<TreeSpec> listed_form = ExplicitTree(spec.table_index, symbols);
    if (listed_form) {
      ASSERT_EQ(SymbolsOfTree(*listed_form), symbols);
      EXPECT_EQ(described(spec), std::min(described(*listed_form), described(*merge_form)))
          << "round " << round;
    } else {
      EXPECT_EQ(described(spec), described(*merge_form)) << "round " << round;
    }
    ++(spec.mode == 0 ? merged : listed);
  }
  // Both forms are picked somewhere.
  EXPECT_GT(merged, 0);
  EXPECT_GT(listed, 0);
}

TEST(WriterTree, FittedTreeGivesFrequentValuesShortCodes) {
  std::array<uint32_t, 16> counts{};
  counts[9] = 1000;
  counts[3] = 10;
  const TreeSpec spec = TreeForCounts(counts);
  const std::array<int8_t, 16> symbol = ValueSymbols(SymbolsOfTree(spec));
  ASSERT_GE(symbol[9], 0);
  EXPECT_EQ(FixedCodeFor(spec.table_index, symbol[9]).length, 1u);
  for (int v = 0; v < 16; ++v) EXPECT_GE(symbol[v], 0) << v;

  // The lengths the encoder prices values with are those of the fitted tree's codes.
  const std::array<uint8_t, 16> lengths = CodeLengthsForCounts(counts);
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(lengths[v], FixedCodeFor(spec.table_index, symbol[v]).length) << v;
  }
  EXPECT_EQ(lengths[9], 1u);
  EXPECT_LE(lengths[3], lengths[0]);
  // Without counts every value costs the same four bits (table 0).
  const std::array<uint8_t, 16> flat = CodeLengthsForCounts({});
  for (uint8_t length : flat) EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace vorn
