/*
 * Checks the plane and picture writer at the bit level. For a tiny two-row plane it rebuilds the
 * expected bit stream by hand with BitWriter, under per-row batching, whole-row batching and a
 * damaged stream, and it checks which plane descriptions the writer refuses. The picture tests
 * check plane offsets and word alignment inside a packet, that random pictures of many sizes write
 * the same bytes from the same seed, that the random plane generator reaches every block type,
 * table and tree mode, and that realistic frames stay under a byte bound.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "support/picture_generator.h"

namespace vorn {
namespace {

// Leaves every field but the type at its default.
BlockDesc Type(uint8_t type) {
  BlockDesc b;
  b.type = type;
  return b;
}

BlockDesc Fill(uint8_t colour) {
  BlockDesc b = Type(kBlockFill);
  b.colour = colour;
  return b;
}

// Reads four bytes in host byte order; memcpy avoids an unaligned load from the byte vector.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t w;
  std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

// 16x16 plane, identity trees: every size field is 10 bits wide.
PlaneDesc TwoRows() {
  PlaneDesc plane;
  plane.width = plane.height = 16;
  // Only row 0 uses block_types for its skips and only row 1 uses colours, whose 0x12 and 0x34
  // become the nibbles 1, 2, 3, 4.
  plane.rows = {{Type(kBlockSkip), Type(kBlockSkip)}, {Fill(0x12), Fill(0x34)}};
  return plane;
}

void WriteTrees(BitWriter& w) {
  // Twenty-three 4-bit zeros give every tree table 0, the identity tree that takes exactly four
  // bits.
  for (int i = 0; i < 23; ++i) w.WriteBits(0, 4);  // 2 + 16 + 5 trees, table 0
}

// A stream reads a batch at a row start only when its last batch is used up, so a stream that
// the first row does not use must already carry the next row's values there.
TEST(WriterPlane, BatchesGoWhereTheDecoderReadsThem) {
  BitWriter out;
  ASSERT_EQ(WritePlane(TwoRows(), {}, out), "");

  BitWriter expected;
  WriteTrees(expected);
  // Row 0.
  expected.WriteBits(2, 10);  // block_types: 0, 0 in the fill form
  // A 1 picks the fill form, where one 4-bit value stands for the whole batch.
  expected.WriteBit(1);
  expected.WriteBits(0, 4);
  expected.WriteBits(0, 10);  // subblock_types: never used, ended
  expected.WriteBits(2, 10);  // colours: row 1's two values
  // A 0 picks the listed form; each of the two colours follows as two nibbles, so a count of 2
  // brings four 4-bit values.
  expected.WriteBit(0);
  for (uint32_t nibble : {1u, 2u, 3u, 4u}) expected.WriteBits(nibble, 4);
  for (int s = 0; s < 6; ++s) expected.WriteBits(0, 10);  // patterns .. runs: ended
  // Row 1: only block_types is used up.
  expected.WriteBits(2, 10);
  expected.WriteBit(1);
  // Both fills are written as type 6; colours already holds row 1's values from row 0, so nothing
  // else follows.
  expected.WriteBits(6, 4);
  // Plane data ends padded to a 32-bit word, and the writer's words must match including that
  // padding.
  expected.AlignToWord();
  EXPECT_EQ(out.Words(), expected.Words());

  // One batch for both rows.
  PlaneWriteOptions whole;
  whole.policy = BatchPolicy::kWholeRows;
  BitWriter merged;
  ASSERT_EQ(WritePlane(TwoRows(), whole, merged), "");
  BitWriter expected_merged;
  WriteTrees(expected_merged);
  // One batch of four types covers both rows; they differ (0, 0, 6, 6), so the listed form is
  // used.
  expected_merged.WriteBits(4, 10);
  expected_merged.WriteBit(0);
  for (uint32_t type : {0u, 0u, 6u, 6u}) expected_merged.WriteBits(type, 4);
  expected_merged.WriteBits(0, 10);
  expected_merged.WriteBits(2, 10);
  expected_merged.WriteBit(0);
  for (uint32_t nibble : {1u, 2u, 3u, 4u}) expected_merged.WriteBits(nibble, 4);
  for (int s = 0; s < 6; ++s) expected_merged.WriteBits(0, 10);
  expected_merged.AlignToWord();
  EXPECT_EQ(merged.Words(), expected_merged.Words());

  // Damage: the colours batch says 0; the stream ends and nothing else of it is written.
  BitWriter broken;
  // The damage hits row 0's colours stream; WritePlane still reports success and writes the
  // damaged form.
  ASSERT_EQ(WritePlane(TwoRows(), PlaneWriteOptions{}, broken,
                       {{0, PictureStream::kColours, 0, StreamDamage::kSizeZero}}),
            "");
  BitWriter expected_broken;
  WriteTrees(expected_broken);
  expected_broken.WriteBits(2, 10);
  expected_broken.WriteBit(1);
  expected_broken.WriteBits(0, 4);
  // Eight zero sizes: subblock_types, the zeroed colours stream and the six streams after it,
  // which leaves row 1's fills with no colour data.
  for (int s = 0; s < 8; ++s) expected_broken.WriteBits(0, 10);
  expected_broken.WriteBits(2, 10);
  expected_broken.WriteBit(1);
  expected_broken.WriteBits(6, 4);
  expected_broken.AlignToWord();
  EXPECT_EQ(broken.Words(), expected_broken.Words());
}

// Each case breaks one rule of the two-row plane, and WritePlane must return a non-empty error for
// it.
TEST(WriterPlane, RefusesWhatCannotBeCoded) {
  struct Case {
    const char* name;
    void (*change)(PlaneDesc&);
  };
  const Case cases[] = {
      {"row count", [](PlaneDesc& p) { p.rows.pop_back(); }},
      {"row too long", [](PlaneDesc& p) { p.rows[0].push_back(Type(kBlockSkip)); }},
      {"row too short", [](PlaneDesc& p) { p.rows[0].pop_back(); }},
      {"type 12 mixed", [](PlaneDesc& p) { p.rows[0][0].type = 12; }},
      {"offset",
       [](PlaneDesc& p) {
         p.rows[0][0].type = kBlockMotion;
         p.rows[0][0].x_offset = 16;
       }},
      {"intra DC",
       [](PlaneDesc& p) {
         p.rows[0][0].type = kBlockIntra;
         p.rows[0][0].coefficients[0] = -1;
       }},
      {"runs short",
       [](PlaneDesc& p) {
         p.rows[0][0].type = kBlockRun;
         p.rows[0][0].runs = {{16, true, {1}}, {16, true, {1}}};
       }},
      {"runs past a full block",
       [](PlaneDesc& p) {
         p.rows[0][0].type = kBlockRun;
         p.rows[0][0].runs = {
             {16, true, {1}}, {16, true, {1}}, {16, true, {1}}, {15, true, {1}}, {1, true, {1}}};
       }},
      {"run colours",
       [](PlaneDesc& p) {
         p.rows[0][0].type = kBlockRun;
         p.rows[0][0].runs = {{16, false, {1}}};
       }},
      {"value without code",
       [](PlaneDesc& p) {
         // Table 4 lists 2 twice, so one value gets no symbol; colour 0x1F splits into nibbles 1
         // and 15, and 15 is the uncoded one.
         p.trees.colours.table_index = 4;
         p.trees.colours.listed = {2, 2};  // 15 left without a symbol
         p.rows[1][0].colour = 0x1F;
       }},
  };
  for (const Case& c : cases) {
    PlaneDesc plane = TwoRows();
    c.change(plane);
    BitWriter out;
    EXPECT_NE(WritePlane(plane, {}, out), "") << c.name;
  }
  PlaneDesc plane = TwoRows();
  plane.rows[0] = {Type(13), Type(13)};  // alone in its batch, in the fill form
  BitWriter out;
  // Type 13 is accepted here, while type 12 next to a skip was refused above.
  EXPECT_EQ(WritePlane(plane, {}, out), "");
}

TEST(WriterPicture, PacketLayout) {
  RandomPictureSpec spec;
  spec.width = 37;
  spec.height = 21;
  for (bool old_layout : {false, true}) {
    for (bool alpha : {false, true}) {
      for (bool grey : {false, true}) {
        spec.old_layout = old_layout;
        spec.has_alpha = alpha;
        spec.grayscale = grey;
        const PictureDesc picture = RandomPicture(spec, 11);
        const PictureWriteResult r = WritePicture(picture, {});
        ASSERT_EQ(r.error, "");
        size_t at = 0;
        if (alpha) {
          // The alpha plane comes first, after a 4-byte size word that holds the alpha plane's end
          // offset.
          EXPECT_EQ(r.plane_start[3], 4u);
          EXPECT_EQ(WordAt(r.bytes, 0), r.plane_end[3]);  // counted from the size word
          at = r.plane_end[3];
        }
        if (!old_layout) {
          // The new layout puts a size word before luma that holds luma's length counted from that
          // word's own offset.
          EXPECT_EQ(WordAt(r.bytes, at), r.plane_end[0] - at);
          at += 4;
        }
        EXPECT_EQ(r.plane_start[0], at);
        // Greyscale packets report both chroma starts as 0 and end with the luma plane.
        EXPECT_EQ(r.plane_start[1], grey ? 0u : r.plane_end[0]);
        EXPECT_EQ(r.plane_start[2], grey ? 0u : r.plane_end[1]);
        EXPECT_EQ(r.bytes.size(), grey ? r.plane_end[0] : r.plane_end[2]);
        // Every plane boundary is a multiple of 4, including the zero starts of absent planes.
        for (int p = 0; p < 4; ++p) {
          EXPECT_EQ(r.plane_start[p] % 4, 0u);
          EXPECT_EQ(r.plane_end[p] % 4, 0u);
        }
      }
    }
  }
}

// Random pictures of every shape always have a coding; the same seed gives the same bytes.
TEST(WriterPicture, RandomPicturesAreCodable) {
  const uint32_t sizes[][2] = {{8, 8}, {16, 8}, {24, 40}, {37, 21}, {64, 48}, {100, 75}, {161, 9}};
  uint64_t seed = 1;
  for (const auto& size : sizes) {
    for (int variant = 0; variant < 8; ++variant, ++seed) {
      RandomPictureSpec spec;
      spec.width = size[0];
      spec.height = size[1];
      // The three low bits of variant select layout, alpha and greyscale, so each size meets all
      // eight combinations.
      spec.old_layout = variant & 1;
      spec.has_alpha = variant & 2;
      spec.grayscale = variant & 4;
      const PictureDesc picture = RandomPicture(spec, seed);
      const PlaneWriteOptions options = RandomWriteOptions(seed);
      const PictureWriteResult first = WritePicture(picture, options);
      ASSERT_EQ(first.error, "") << size[0] << "x" << size[1] << " seed " << seed;
      // Regenerating the picture from the same seed and writing it again must give identical
      // bytes.
      EXPECT_EQ(WritePicture(RandomPicture(spec, seed), options).bytes, first.bytes);
    }
  }
}

// The random planes reach every block type, scaled sub-type, code table and tree mode.
TEST(WriterPicture, RandomPlanesCoverTheFormat) {
  WriterRandom random(5);
  uint32_t types = 0, sub_types = 0, tables = 0, modes = 0;
  for (int round = 0; round < 200; ++round) {
    const PlaneDesc plane = RandomPlane(128, 64, 128, random);
    for (const auto& row : plane.rows) {
      for (const BlockDesc& b : row) {
        // Each seen value sets one bit; 0xFFFF below means all sixteen values 0 to 15 appeared.
        types |= 1u << b.type;
        if (b.type == kBlockScaled) sub_types |= 1u << b.sub_type;
      }
    }
    const PlaneTrees& t = plane.trees;
    for (const TreeSpec* tree : {&t.block_types, &t.subblock_types, &t.colours, &t.patterns,
                                 &t.x_offsets, &t.y_offsets, &t.runs, &t.colour_high[0]}) {
      tables |= 1u << tree->table_index;
      // Modes are counted only for tables other than 0; the expected 3 means both mode 0 and mode
      // 1 occurred.
      if (tree->table_index) modes |= 1u << tree->mode;
    }
  }
  EXPECT_EQ(types, 0xFFFFu);
  EXPECT_EQ(sub_types, 0xFFFFu);
  EXPECT_EQ(tables, 0xFFFFu);
  EXPECT_EQ(modes, 3u);
}

TEST(WriterPicture, RealisticFramesAreCodable) {
  const RealisticSequence sequence(1024, 720, 3);
  for (uint32_t frame : {0u, 1u, 2u}) {
    const PictureWriteResult r = WritePicture(sequence.Frame(frame), RealisticWriteOptions());
    ASSERT_EQ(r.error, "") << frame;
    // The first frame may take up to 400000 bytes; frames 1 and 2 must stay below 200000.
    EXPECT_LT(r.bytes.size(), frame == 0 ? 400000u : 200000u);
  }
}

}  // namespace
}  // namespace vorn
