/*
 * Tests how BitWriter packs fields into 32-bit words starting from the least significant bit,
 * including fields that cross a word boundary, word alignment and appending one writer to another.
 * They also check the fixed prefix codes of the 16 tables: each is written in reading order, and
 * each table must fill its code space exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encode/bit_writer.h"

namespace vorn {
namespace {

TEST(WriterBitWriter, FieldsFillWordsLsbFirstAndStraddle) {
  BitWriter w;
  w.WriteBit(1);               // bit 0
  w.WriteBits(0x5, 3);         // bits 1..3 = 101
  w.WriteBits(0xABCDE, 20);    // bits 4..23
  w.WriteBits(0x1234567, 28);  // bits 24..51: straddles into word 1
  w.WriteBits(0xFFFFFFFFu, 32);
  EXPECT_EQ(w.BitCount(), 84u);
  const std::vector<uint32_t> words = w.Words();
  ASSERT_EQ(words.size(), 3u);
  // The 28-bit field puts its low byte 0x67 in bits 24..31 and 0x12345 in the low 20 bits of word
  // 1. Of the 32 ones, 12 finish word 1 and 20 (0xFFFFF) start word 2, giving 84 bits in three
  // words.
  EXPECT_EQ(words[0], 0x1u | 0x5u << 1 | 0xABCDEu << 4 | 0x67u << 24);
  EXPECT_EQ(words[1], 0x12345u | 0xFFFu << 20);
  EXPECT_EQ(words[2], 0xFFFFFu);
  const std::vector<uint8_t> bytes = w.Bytes();
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes[0], words[0] & 0xFF);
  EXPECT_EQ(bytes[3], words[0] >> 24);

  // Pads 84 bits up to 96; a second call on a boundary adds nothing.
  w.AlignToWord();
  EXPECT_EQ(w.BitCount(), 96u);
  w.AlignToWord();
  EXPECT_EQ(w.BitCount(), 96u);
  w.WriteBits(0x3, 0);  // nothing
  EXPECT_EQ(w.BitCount(), 96u);
}

TEST(WriterBitWriter, AppendKeepsBitPositions) {
  BitWriter a, b, whole;
  a.WriteBits(0x15, 5);
  b.WriteBits(0xDEADBEEF, 32);
  b.WriteBits(0x2, 3);
  // b's 35 bits continue from bit 5, straddling words exactly as if written straight into a.
  a.Append(b);
  whole.WriteBits(0x15, 5);
  whole.WriteBits(0xDEADBEEF, 32);
  whole.WriteBits(0x2, 3);
  EXPECT_EQ(a.BitCount(), 40u);
  EXPECT_EQ(a.Words(), whole.Words());
}

TEST(WriterBitWriter, CodesAreWrittenInReadingOrder) {
  struct Case {
    int table, symbol;
    uint32_t bits, length;  // bits: first-read bit at bit 0
  };
  const Case cases[] = {
      {0, 1, 0x1, 4},     // "1000"
      {0, 8, 0x8, 4},     // "0001"
      {1, 0, 0x0, 1},     // "0"
      {1, 2, 0x3, 5},     // "11000"
      {7, 6, 0x1B, 6},    // "110110"
      {13, 15, 0x7F, 7},  // "1111111"
      {15, 10, 0x2F, 7},  // "1111010"
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.WriteCode(c.table, c.symbol);
    EXPECT_EQ(w.BitCount(), c.length) << c.table << "/" << c.symbol;
    EXPECT_EQ(w.Words()[0], c.bits) << c.table << "/" << c.symbol;
  }
}

// Every table must be a complete prefix code with the stated longest length: a transcription error
// in one code shows up as an overlap or a hole in the code space.
TEST(WriterBitWriter, EveryTableIsACompletePrefixCode) {
  const uint32_t longest[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};
  for (int t = 0; t < 16; ++t) {
    ASSERT_EQ(FixedCodeMaxLength(t), longest[t]) << t;
    const uint32_t width = longest[t];
    std::vector<int> owner(1u << width, -1);
    for (int s = 0; s < 16; ++s) {
      const FixedCode code = FixedCodeFor(t, s);
      for (uint32_t i = 0; i < (1u << width); ++i) {
        // A code owns every index whose low length bits equal its bits, so two owners mean one
        // code prefixes another.
        if ((i & ((1u << code.length) - 1)) != code.bits) continue;
        EXPECT_EQ(owner[i], -1) << "table " << t << " symbol " << s;
        owner[i] = s;
      }
    }
    // An unowned index is a hole in the code space.
    for (uint32_t i = 0; i < (1u << width); ++i) EXPECT_NE(owner[i], -1) << "table " << t;
  }
}

}  // namespace
}  // namespace vorn
