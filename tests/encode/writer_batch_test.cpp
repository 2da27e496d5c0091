#include <gtest/gtest.h>

#include "encode/picture_coefficients.h"
#include "encode/picture_random.h"
#include "encode/picture_writer.h"

namespace vorn {
namespace {

// Plane 80 pixels wide: ten blocks per row, so block_types, offsets and DC batches have 10-bit
// size fields.
constexpr uint32_t kWidth = 80;

PlaneTrees IdentityTrees() {
  return PlaneTrees{};
}  // every tree: table 0, values in order

std::vector<uint32_t> Batch(PictureStream stream, const std::vector<int32_t>& values,
                            const BatchForm& form = {}, uint8_t* last_high = nullptr) {
  BitWriter out;
  uint8_t high = last_high ? *last_high : 0;
  EXPECT_EQ(WriteBatch(out, stream, values, kWidth, IdentityTrees(), form, high), "");
  if (last_high) *last_high = high;
  return out.Words();
}

TEST(WriterBatch, LimitsFollowThePlaneWidth) {
  struct Case {
    PictureStream stream;
    uint32_t width, count_bits, capacity;
  };
  const Case cases[] = {
      {PictureStream::kBlockTypes, 1024, 10, 640},    {PictureStream::kColours, 1024, 14, 8704},
      {PictureStream::kRuns, 1024, 13, 6656},         {PictureStream::kIntraDc, 1024, 10, 640},
      {PictureStream::kSubblockTypes, 1024, 10, 576}, {PictureStream::kPatterns, 1024, 11, 1536},
      {PictureStream::kBlockTypes, 80, 10, 528},
  };
  for (const Case& c : cases) {
    const StreamBatchLimits limits = BatchLimits(c.stream, c.width);
    EXPECT_EQ(limits.count_bits, c.count_bits) << static_cast<int>(c.stream) << " " << c.width;
    EXPECT_EQ(limits.capacity, c.capacity) << static_cast<int>(c.stream) << " " << c.width;
  }
}

TEST(WriterBatch, BlockTypeRunsRepeatTheLastValue) {
  // 7 then a run of 8 (code 13) then 2: the decoder reads 7,7,7,7,7,7,7,7,7,2.
  BitWriter expected;
  expected.WriteBits(10, 10);
  expected.WriteBit(0);
  expected.WriteBits(7, 4);
  expected.WriteBits(13, 4);
  expected.WriteBits(2, 4);
  EXPECT_EQ(Batch(PictureStream::kBlockTypes, {7, 7, 7, 7, 7, 7, 7, 7, 7, 2}), expected.Words());

  // A leading run repeats 0; 32 repeats take code 15 and leftovers are literals.
  std::vector<int32_t> values(4, 0);
  values.push_back(5);
  values.insert(values.end(), 33, 5);
  BitWriter runs;
  runs.WriteBits(static_cast<uint32_t>(values.size()), 10);
  runs.WriteBit(0);
  for (uint32_t code : {12u, 5u, 15u, 5u}) runs.WriteBits(code, 4);
  EXPECT_EQ(Batch(PictureStream::kBlockTypes, values), runs.Words());

  // Without runs every value is a literal; equal values use the fill form.
  BitWriter literal;
  literal.WriteBits(5, 10);
  literal.WriteBit(0);
  for (int i = 0; i < 5; ++i) literal.WriteBits(0, 4);
  EXPECT_EQ(Batch(PictureStream::kBlockTypes, {0, 0, 0, 0, 0}, {false, false}), literal.Words());
  BitWriter fill;
  fill.WriteBits(5, 10);
  fill.WriteBit(1);
  fill.WriteBits(13, 4);
  EXPECT_EQ(Batch(PictureStream::kBlockTypes, {13, 13, 13, 13, 13}, {false, false}), fill.Words())
      << "types 12..15 can only be sent in the fill form";

  BitWriter out;
  uint8_t high = 0;
  EXPECT_NE(WriteBatch(out, PictureStream::kBlockTypes, {13, 2}, kWidth, IdentityTrees(), {}, high),
            "");
}

TEST(WriterBatch, ColoursCarryTheHighNibbleContext) {
  // Fill form: one value, two codes; the high nibble becomes the context of the next value.
  uint8_t high = 0;
  BitWriter expected;
  expected.WriteBits(5, 11);  // 64 * 10 + 511 = 1151: 11-bit size field
  expected.WriteBit(1);
  expected.WriteBits(0x3, 4);
  expected.WriteBits(0xC, 4);
  EXPECT_EQ(Batch(PictureStream::kColours, {0x3C, 0x3C, 0x3C, 0x3C, 0x3C}, {}, &high),
            expected.Words());
  EXPECT_EQ(high, 3);

  // The high nibble is coded with the tree of the previous high nibble.
  PlaneTrees trees;
  trees.colour_high[3] = *ExplicitTree(1, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15});
  trees.colour_high[9] = IdentityTree(0);
  BitWriter out;
  ASSERT_EQ(WriteBatch(out, PictureStream::kColours, {0x91, 0x92}, kWidth, trees, {}, high), "");
  BitWriter coded;
  coded.WriteBits(2, 11);
  coded.WriteBit(0);
  coded.WriteCode(1, 0);  // 9 is symbol 0 of the tree for context 3
  coded.WriteBits(1, 4);
  coded.WriteBits(9, 4);  // context 9: table 0
  coded.WriteBits(2, 4);
  EXPECT_EQ(out.Words(), coded.Words());
  EXPECT_EQ(high, 9);
}

TEST(WriterBatch, OldColourCoding) {
  for (int c = 1; c < 256; ++c) {
    EXPECT_EQ(ColourOfValue(ColourValueFor(static_cast<uint8_t>(c), true), true), c);
    EXPECT_EQ(ColourValueFor(static_cast<uint8_t>(c), false), c);
  }
  EXPECT_EQ(ColourValueFor(128, true), 0);
  EXPECT_EQ(ColourValueFor(127, true), 0x81);
  EXPECT_EQ(ColourOfValue(ColourValueFor(0, true), true), 1);  // byte 0 has no value
}

TEST(WriterBatch, OffsetsAndDcValues) {
  BitWriter offsets;
  offsets.WriteBits(3, 10);
  offsets.WriteBit(1);
  offsets.WriteBits(5, 4);
  offsets.WriteBit(1);  // negative
  EXPECT_EQ(Batch(PictureStream::kXOffsets, {-5, -5, -5}), offsets.Words());
  BitWriter coded;
  coded.WriteBits(3, 10);
  coded.WriteBit(0);
  coded.WriteBits(0, 4);  // 0: no sign bit
  coded.WriteBits(15, 4);
  coded.WriteBit(0);
  coded.WriteBits(1, 4);
  coded.WriteBit(1);
  EXPECT_EQ(Batch(PictureStream::kYOffsets, {0, 15, -1}), coded.Words());

  // inter_dc: start 0 has no sign bit; a group of equal values has width 0 and nothing else.
  BitWriter flat;
  flat.WriteBits(4, 10);
  flat.WriteBits(0, 10);
  flat.WriteBits(0, 4);
  EXPECT_EQ(Batch(PictureStream::kInterDc, {0, 0, 0, 0}), flat.Words());
  // Groups of 8 differences, each group with its own width; sums wrap at 16 bits.
  std::vector<int32_t> dc = {-3, -3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  BitWriter groups;
  groups.WriteBits(static_cast<uint32_t>(dc.size()), 10);
  groups.WriteBits(3, 10);
  groups.WriteBit(1);
  groups.WriteBits(3, 4);  // widest difference 7 (from -3 to 4)
  for (int d : {0, 7, -4, 0, 0, 0, 0, 0}) {
    groups.WriteBits(static_cast<uint32_t>(std::abs(d)), 3);
    if (d) groups.WriteBit(d < 0);
  }
  groups.WriteBits(0, 4);  // last group: 2 values, no change
  EXPECT_EQ(Batch(PictureStream::kInterDc, dc), groups.Words());
  BitWriter intra;
  intra.WriteBits(2, 10);
  intra.WriteBits(2047, 11);
  intra.WriteBits(15, 4);
  intra.WriteBits(32767, 15);
  intra.WriteBit(0);
  EXPECT_EQ(Batch(PictureStream::kIntraDc, {2047, static_cast<int16_t>(2047 + 32767)}),
            intra.Words());

  BitWriter out;
  uint8_t high = 0;
  EXPECT_NE(WriteBatch(out, PictureStream::kIntraDc, {2048}, kWidth, IdentityTrees(), {}, high),
            "");
  EXPECT_NE(WriteBatch(out, PictureStream::kInterDc, {-1024}, kWidth, IdentityTrees(), {}, high),
            "");
  EXPECT_NE(
      WriteBatch(out, PictureStream::kIntraDc, {0, -32768}, kWidth, IdentityTrees(), {}, high), "");
}

TEST(WriterBatch, PatternsAndRuns) {
  const StreamBatchLimits limits = BatchLimits(PictureStream::kPatterns, kWidth);
  BitWriter expected;
  expected.WriteBits(2, limits.count_bits);
  expected.WriteBits(0xA, 4);  // low nibble first
  expected.WriteBits(0x5, 4);
  expected.WriteBits(0xF, 4);
  expected.WriteBits(0x0, 4);
  EXPECT_EQ(Batch(PictureStream::kPatterns, {0x5A, 0x0F}), expected.Words());

  const StreamBatchLimits runs = BatchLimits(PictureStream::kRuns, kWidth);
  BitWriter fill;
  fill.WriteBits(3, runs.count_bits);
  fill.WriteBit(1);
  fill.WriteBits(15, 4);
  EXPECT_EQ(Batch(PictureStream::kRuns, {15, 15, 15}), fill.Words());
}

// The bit-plane coding of coefficients, against bits worked out by hand.
TEST(WriterCoefficients, BitPlanesAndListWalk) {
  // Coefficient index 4 (raster 2) = +1, one plane: 1 for entry (4, mode 0), 0 and sign 0 for
  // index 4, 1, 1, 1 for indices 5..7, then 0 for (8, mode 1), (24, 0), (44, 0), (1, 3), (2, 3),
  // (3, 3).
  std::array<int16_t, 64> raster{};
  raster[2] = 1;
  BitWriter out;
  ASSERT_EQ(WriteCoefficientBits(out, raster), "");
  BitWriter expected;
  expected.WriteBits(1, 4);
  for (int bit : {1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}) expected.WriteBit(bit);
  EXPECT_EQ(out.BitCount(), expected.BitCount());
  EXPECT_EQ(out.Words(), expected.Words());

  // -13 at index 1 (raster 1) is coded in plane 3: m = 5, sign 1.
  raster = {};
  raster[1] = -13;
  BitWriter minus;
  ASSERT_EQ(WriteCoefficientBits(minus, raster), "");
  BitWriter hand;
  hand.WriteBits(4, 4);
  hand.WriteBits(0, 3);  // (4, 0) (24, 0) (44, 0)
  hand.WriteBit(1);      // (1, 3)
  hand.WriteBits(5, 3);
  hand.WriteBit(1);
  hand.WriteBits(0, 2);  // (2, 3) (3, 3)
  for (int plane = 2; plane >= 0; --plane) hand.WriteBits(0, 5);
  EXPECT_EQ(minus.BitCount(), hand.BitCount());
  EXPECT_EQ(minus.Words(), hand.Words());

  // No AC coefficients: just n = 0; a requested plane count adds only zero bits.
  raster = {};
  raster[0] = 999;  // the DC is not coded here
  BitWriter none;
  ASSERT_EQ(WriteCoefficientBits(none, raster), "");
  EXPECT_EQ(none.BitCount(), 4u);
  BitWriter padded;
  ASSERT_EQ(WriteCoefficientBits(padded, raster, 2), "");
  EXPECT_EQ(padded.BitCount(), 4u + 2 * 6);

  raster[63] = -32768;
  BitWriter bad;
  EXPECT_NE(WriteCoefficientBits(bad, raster), "");
}

// The encoder prices transform blocks by counting the bits without writing them: the count must
// be exactly what is written, for sparse and dense blocks and magnitudes up to the largest.
TEST(WriterCoefficients, CountedBitsAreTheWrittenBits) {
  WriterRandom random(7);
  for (int round = 0; round < 2000; ++round) {
    std::array<int16_t, 64> raster{};
    const uint32_t density = random.Below(101);
    const int32_t largest = round % 10 == 0 ? 32767 : (1 << random.Below(12));
    for (int16_t& v : raster) {
      if (random.Chance(density)) v = static_cast<int16_t>(random.Range(-largest, largest));
    }
    BitWriter out;
    ASSERT_EQ(WriteCoefficientBits(out, raster), "");
    EXPECT_EQ(CoefficientBitCount(raster), out.BitCount()) << "round " << round;
  }
  std::array<int16_t, 64> raster{};
  raster[9] = -32768;
  EXPECT_EQ(CoefficientBitCount(raster), kUncodableBits);

  // Residues: the count given back, with the limit letting all through or cutting them short.
  for (int round = 0; round < 500; ++round) {
    std::array<int8_t, 64> residue{};
    const uint32_t density = random.Below(101);
    for (int8_t& v : residue) {
      if (random.Chance(density)) v = static_cast<int8_t>(random.Range(-128, 127));
    }
    const uint32_t limit = round % 3 == 0 ? random.Below(128) : ResidueLimitFor(residue);
    BitWriter out;
    uint32_t counted = 0;
    const std::array<int8_t, 64> written = WriteResidueBits(&out, residue, limit, &counted);
    EXPECT_EQ(counted, out.BitCount()) << "round " << round;
    uint32_t alone = 0;
    EXPECT_EQ(WriteResidueBits(nullptr, residue, limit, &alone), written);
    EXPECT_EQ(alone, counted);
  }
}

TEST(WriterCoefficients, ResidueUpdatesAndLimit) {
  // Index 0 and 1 (raster 0 and 1) both +1: e = 0, one pass; (4, 0) (24, 0) (44, 0) send 0,
  // (0, 2) sends 1 and opens the group 0..3.
  std::array<int8_t, 64> residue{};
  residue[0] = 1;
  residue[1] = 1;
  EXPECT_EQ(ResidueUpdateCount(residue), 2u);
  EXPECT_EQ(ResidueLimitFor(residue), 1u);
  BitWriter full;
  EXPECT_EQ(WriteResidueBits(&full, residue, 1), residue);
  BitWriter expected;
  expected.WriteBits(0, 3);
  // Index 0: 0 (value now), sign 0; index 1 the same; the second update ends the residue.
  for (int bit : {0, 0, 0, 1, 0, 0, 0, 0}) expected.WriteBit(bit);
  EXPECT_EQ(full.Words(), expected.Words());
  EXPECT_EQ(full.BitCount(), expected.BitCount());

  // Limit count 0 stops right after the first update.
  BitWriter cut;
  std::array<int8_t, 64> first{};
  first[0] = 1;
  EXPECT_EQ(WriteResidueBits(&cut, residue, 0), first);
  EXPECT_EQ(cut.BitCount(), 3u + 6);

  // Refinement: 100 = 64 + 32 + 4 in three updates; -128 is one update.
  residue = {};
  residue[9] = 100;
  residue[63] = -128;
  EXPECT_EQ(ResidueUpdateCount(residue), 4u);
  EXPECT_EQ(WriteResidueBits(nullptr, residue, ResidueLimitFor(residue)), residue);
  // More than 128 updates cannot all pass the 7-bit limit.
  residue.fill(127);
  EXPECT_EQ(ResidueLimitFor(residue), 127u);
  EXPECT_NE(WriteResidueBits(nullptr, residue, 127), residue);
}

}  // namespace
}  // namespace vorn
