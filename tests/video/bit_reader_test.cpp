#include "video/bit_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "encode/bit_writer.h"
#include "video/code_tree.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Packet;
using test::ReaderOver;

TEST(BitReader, FieldsOfRandomWidthsReadBackAcrossWords) {
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> fields;
  BitWriter w;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t n = 1 + rng() % 16;
    const uint32_t v = rng() & ((1u << n) - 1);
    fields.push_back({v, n});
    w.WriteBits(v, n);
  }
  Packet p(w.Bytes());
  BitReader r = ReaderOver(p);
  for (auto [v, n] : fields) {
    ASSERT_EQ(ReadBits(r, n), v);
    ASSERT_LE(r.bit_count, 31u);
  }
  EXPECT_EQ(r.next_word, p.end());
}

TEST(BitReader, SixteenBitReadWithFiveBufferedBits) {
  // Word 0: the low 27 bits are consumed first, leaving 5 bits (0b10110); word 1 supplies 11.
  BitWriter w;
  w.WriteBits(0, 27);
  w.WriteBits(0b10110, 5);
  w.WriteBits(0b01100110011, 11);
  w.WriteBits(0x1FFFFF, 21);
  Packet p(w.Bytes());
  BitReader r = ReaderOver(p);
  ReadBits(r, 16);
  ReadBits(r, 11);
  ASSERT_EQ(r.bit_count, 5u);
  EXPECT_EQ(ReadBits(r, 16), (0b01100110011u << 5) | 0b10110u);
  EXPECT_EQ(r.bit_count, 21u);
  EXPECT_EQ(r.bits, 0x1FFFFFu);
}

TEST(BitReader, SingleBitLoadsAWordAndLeaves31) {
  Packet p({0x03, 0, 0, 0x80});
  BitReader r = ReaderOver(p);
  EXPECT_EQ(ReadBit(r), 1u);
  EXPECT_EQ(r.bit_count, 31u);
  EXPECT_EQ(r.next_word, p.start() + 4);
  EXPECT_EQ(ReadBit(r), 1u);
  EXPECT_EQ(ReadBits(r, 29), 0u);
  EXPECT_EQ(ReadBit(r), 1u);
}

TEST(BitReader, BytesAtOrPastTheLimitReadAsZero) {
  // A 5-byte packet: its limit lies 9 bytes after the start, so the second word is read whole
  // only up to the limit and the third word not at all, while next_word keeps advancing.
  Packet p({0x11, 0x22, 0x33, 0x44, 0x55}, 0xAA);
  BitReader r = ReaderOver(p);
  EXPECT_EQ(ReadBits(r, 16), 0x2211u);
  EXPECT_EQ(ReadBits(r, 16), 0x4433u);
  EXPECT_EQ(ReadBits(r, 16), 0xAA55u);  // bytes 4..5: the packet byte and padding
  EXPECT_EQ(ReadBits(r, 16), 0xAAAAu);  // bytes 6..7, below the limit
  EXPECT_EQ(ReadBits(r, 16), 0x00AAu);  // byte 8 is the last readable one
  EXPECT_EQ(ReadBits(r, 16), 0u);
  EXPECT_EQ(r.next_word, p.start() + 12);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadBits(r, 13), 0u);
}

TEST(CodeTables, LookupLayoutMatchesTheTables) {
  EXPECT_EQ(kCodeLookup.size(), 976u);
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(FixedCodeMaxLength(t), kCodeMaxLength[t]) << t;
    if (t < 15) {
      EXPECT_EQ(kCodeLookupOffset[t] + (1u << kCodeMaxLength[t]), kCodeLookupOffset[t + 1]);
    }
  }
  EXPECT_EQ(kCodeLookupOffset[15] + 128u, 976u);
  // Table 0 is a plain 4-bit field; spot checks of the packed (length << 4) | symbol entries.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(kCodeLookup[i], 0x40 | i);
  EXPECT_EQ(kCodeLookup[16 + 0], 0x10);   // table 1: "0" is symbol 0
  EXPECT_EQ(kCodeLookup[16 + 31], 0x5F);  // "11111" is symbol 15
  EXPECT_EQ(kCodeLookup[848 + 127], 0x7F);
}

// Every code of every table, behind every possible number of buffered bits, decodes to its
// symbol through the tree's value mapping and consumes exactly its length.
TEST(CodeTables, EveryCodeDecodesAtEveryAlignment) {
  std::mt19937 rng(3);
  for (int t = 0; t < 16; ++t) {
    CodeTree tree;
    tree.table_index = static_cast<uint32_t>(t);
    tree.max_length = kCodeMaxLength[t];
    tree.lookup = kCodeLookup.data() + kCodeLookupOffset[t];
    for (int s = 0; s < 16; ++s) tree.symbols[s] = static_cast<uint8_t>(15 - s);
    for (uint32_t skip = 0; skip < 32; ++skip) {
      BitWriter w;
      if (skip) w.WriteBits(rng(), skip);
      std::vector<int> symbols;
      for (int i = 0; i < 40; ++i) {
        symbols.push_back(static_cast<int>(rng() % 16));
        w.WriteCode(t, symbols.back());
      }
      w.WriteBits(0, 32);
      Packet p(w.Bytes());
      BitReader r = ReaderOver(p);
      if (skip) ReadBits(r, skip);
      for (int s : symbols) {
        const size_t before = (r.next_word - p.start()) * 8 - r.bit_count;
        ASSERT_EQ(ReadCode(r, tree), 15 - s) << "table " << t << " skip " << skip;
        const size_t after = (r.next_word - p.start()) * 8 - r.bit_count;
        ASSERT_EQ(after - before, FixedCodeFor(t, s).length);
      }
    }
  }
}

TEST(CodeTables, CodeStopsWhenItWouldNeedTheWordAtTheLimit) {
  // One word of packet: its limit is the word after it. Table 1 with 2 buffered bits "00": the
  // buffer holds a whole code ("0"), but a lookup needs 5 bits, so the reader stops.
  Packet p({0, 0, 0, 0});
  BitReader r = ReaderOver(p);
  CodeTree tree;
  tree.table_index = 1;
  tree.max_length = 5;
  tree.lookup = kCodeLookup.data() + kCodeLookupOffset[1];
  for (int s = 0; s < 16; ++s) tree.symbols[s] = static_cast<uint8_t>(s);
  ReadBits(r, 30);
  // The padding word after the packet is below the limit: it may be peeked.
  EXPECT_EQ(ReadCode(r, tree), 0);
  EXPECT_EQ(r.bit_count, 1u);
  EXPECT_EQ(ReadCode(r, tree), 0);  // peeks the padding word again, consumes nothing of it
  EXPECT_EQ(r.next_word, p.start() + 4);
  ReadBits(r, 16);  // consume the padding word: next_word reaches the limit
  ReadBits(r, 16);
  ASSERT_EQ(r.next_word, p.limit());
  ASSERT_EQ(r.bit_count, 0u);
  const BitReader before = r;
  EXPECT_EQ(ReadCode(r, tree), kCodeStop);
  EXPECT_EQ(r.next_word, before.next_word);
  EXPECT_EQ(r.bit_count, before.bit_count);
  // With 5 bits still buffered the code is decoded without a peek.
  Packet q({0, 0, 0, 0});
  BitReader r2 = ReaderOver(q);
  ReadBits(r2, 27);
  ReadBits(r2, 16);
  ReadBits(r2, 16);  // now at the limit with 5 buffered zero bits
  ASSERT_EQ(r2.next_word, q.limit());
  EXPECT_EQ(ReadCode(r2, tree), 0);
}

CodeTree TreeFrom(const std::vector<std::pair<uint32_t, uint32_t>>& fields, size_t* bits_used) {
  BitWriter w;
  for (auto [v, n] : fields) w.WriteBits(v, n);
  const size_t written = w.BitCount();
  w.WriteBits(0xFFFFFFFF, 32);  // trailing ones: a tree that reads too far sees them
  Packet p(w.Bytes());
  BitReader r = ReaderOver(p);
  CodeTree tree = ReadCodeTree(r);
  *bits_used = (r.next_word - p.start()) * 8 - r.bit_count;
  EXPECT_EQ(*bits_used, written);
  return tree;
}

std::vector<uint32_t> Symbols(const CodeTree& t) {
  return {t.symbols, t.symbols + 16};
}

TEST(CodeTree, TransmittedForms) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // (value, width) in order
    uint32_t table;
    std::vector<uint32_t> symbols;
  };
  const std::vector<std::pair<uint32_t, uint32_t>> descending = {
      {9, 4}, {1, 1}, {7, 3}, {15, 4}, {14, 4}, {13, 4}, {12, 4}, {11, 4}, {10, 4}, {9, 4}, {8, 4}};
  const Case cases[] = {
      {"table 0 is the identity",
       {{0, 4}},
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"explicit list", descending, 9, {15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"explicit list with a value sent twice: all entries filled, 15 gets no code",
       {{3, 4}, {1, 1}, {1, 3}, {5, 4}, {5, 4}},
       3,
       {5, 5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"one merge pass, every pair swapped",
       {{2, 4}, {0, 1}, {0, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
       2,
       {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}},
      // Pass 2 takes both elements of the second run with two 1 bits, then appends the first
      // run without reading; the other three merges read 0, 0 and keep their order.
      {"two passes, a merge that uses up one run",
       {{4, 4},
        {0, 1},
        {1, 2},
        {0, 8},
        {1, 1},
        {1, 1},
        {0, 1},
        {0, 1},
        {0, 1},
        {0, 1},
        {0, 1},
        {0, 1}},
       4,
       {2, 3, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      // Four passes: no swaps, then every merge alternates first, second, ... (2m - 1 bits), which
      // interleaves the two runs.
      {"four passes of alternating merges",
       {{15, 4},
        {0, 1},
        {3, 2},
        {0, 8},
        {0b010, 3},
        {0b010, 3},
        {0b010, 3},
        {0b010, 3},
        {0b0101010, 7},
        {0b0101010, 7},
        {0b010101010101010, 15}},
       15,
       {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    const CodeTree tree = TreeFrom(c.fields, &used);
    EXPECT_EQ(tree.table_index, c.table) << c.name;
    EXPECT_EQ(tree.max_length, kCodeMaxLength[c.table]) << c.name;
    EXPECT_EQ(tree.lookup, kCodeLookup.data() + kCodeLookupOffset[c.table]) << c.name;
    EXPECT_EQ(Symbols(tree), c.symbols) << c.name;
  }
}

}  // namespace
}  // namespace vorn
