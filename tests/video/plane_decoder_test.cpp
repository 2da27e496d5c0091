#include "video/plane_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "video/transform.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Packet;
using test::PlaneBits;

constexpr uint8_t kUntouched = 0xEE;

uint8_t ReferencePixel(size_t i) {
  return static_cast<uint8_t>(i * 7 + 3);
}

// One plane decode: a reference plane with a known ramp, a target filled with kUntouched (or the
// reference itself for a one-buffer movie), a luma-style map and exactly sized stream memory.
class PlaneFixture {
 public:
  // `map_columns` 0: a luma-style map, one cell per two block columns.
  PlaneFixture(uint32_t width, uint32_t height, bool one_buffer = false, uint32_t map_columns = 0)
      : width_(width), height_(height), one_buffer_(one_buffer), memory_(width) {
    reference_.resize(size_t{width} * height);
    for (size_t i = 0; i < reference_.size(); ++i) reference_[i] = ReferencePixel(i);
    target_.assign(reference_.size(), kUntouched);
    if (one_buffer) target_ = reference_;
    map_columns_ = map_columns ? map_columns : (width / 8 + 1) / 2;
    map_.assign(map_columns_ * ((height / 8 + 1) / 2), 0);
  }

  PlaneResult Decode(const PlaneBits& bits, uint32_t map_step = 1, uint32_t flags = 0) {
    packet_ = std::make_unique<Packet>(bits.Bytes());
    PlaneInput in;
    in.reference = one_buffer_ ? target_.data() : reference_.data();
    in.target = target_.data();
    in.width = width_;
    in.height = height_;
    in.stride = width_;
    in.data = packet_->start();
    in.limit = packet_->limit();
    in.changed_map = map_step ? map_.data() : nullptr;
    in.map_row_stride = map_columns_;
    in.map_step = map_step;
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) in.stream_memory[i] = memory_.pointers()[i];
    in.stream_sizes = memory_.sizes();
    in.decode_flags = flags;
    return DecodePlane(in);
  }

  uint8_t& Ref(uint32_t x, uint32_t y) { return reference_[size_t{y} * width_ + x]; }
  uint8_t At(uint32_t x, uint32_t y) const { return target_[size_t{y} * width_ + x]; }
  const std::vector<uint8_t>& target() const { return target_; }
  const std::vector<uint8_t>& map() const { return map_; }
  const Packet& packet() const { return *packet_; }

  // Expects the 8x8 block at (bx, by) to hold f(column, row).
  template <typename F>
  void ExpectBlock(uint32_t bx, uint32_t by, F f, const char* what) const {
    for (uint32_t r = 0; r < 8; ++r) {
      for (uint32_t c = 0; c < 8; ++c) {
        EXPECT_EQ(At(bx + c, by + r), static_cast<uint8_t>(f(c, r)))
            << what << " at block (" << bx << "," << by << ") pixel (" << c << "," << r << ")";
      }
    }
  }

 private:
  uint32_t width_;
  uint32_t height_;
  bool one_buffer_;
  test::StreamMemory memory_;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> target_;
  std::vector<uint8_t> map_;
  uint32_t map_columns_;
  std::unique_ptr<Packet> packet_;
};

void WriteBitString(BitWriter& w, const char* bits) {
  for (; *bits; ++bits) {
    if (*bits == '0' || *bits == '1') w.WriteBit(*bits == '1');
  }
}

// A residue with values 3, -3, 1, -1 at coefficient indices 0, 2, 3, 4 (raster 0, 8, 9, 2).
const char kResidueBits[] = "100 0001 0 0 1 0 1 1 1 1 1 0 0 1 0 1 1 1 1 0 0 0";

TEST(DecodePlane, EveryBlockType) {
  PlaneFixture f(32, 24);
  PlaneBits b(32);
  b.Trees();
  // Row 0 refills: every stream is empty.
  b.Codes(STREAM_BLOCK_TYPES, {6, 8, 9, 3, 2, 4, 5, 7, 6, 0, 10, 0});
  b.End(STREAM_SUBBLOCK_TYPES);
  std::vector<uint8_t> colours = {0x40, 0x10, 0xF0};
  for (int i = 0; i < 64; ++i) colours.push_back(static_cast<uint8_t>(i * 3));
  colours.push_back(0x11);
  for (int i = 0; i < 16; ++i) colours.push_back(static_cast<uint8_t>(0x20 + i));
  for (uint8_t c : {0x33, 0x44, 0x55}) colours.push_back(c);
  b.Colours(colours);
  b.Patterns({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
  b.Offsets(STREAM_X_OFFSETS, {3, -2, 0});
  b.Offsets(STREAM_Y_OFFSETS, {-5, 1, 0});
  b.Dc(STREAM_INTRA_DC, {1024});
  b.Dc(STREAM_INTER_DC, {-64});
  b.Codes(STREAM_RUNS, {15, 15, 15, 14});
  // Row 0 blocks: fill, pattern, raw need no bits; the run block reads its order and run bits.
  b.w.WriteBits(7, 4);
  WriteBitString(b.w, "1 0 1 1");
  // Row 1 refills: colours, patterns and runs are used up exactly.
  b.EndAll({STREAM_COLOURS, STREAM_PATTERNS, STREAM_RUNS});
  // Row 1 blocks: motion; residue (limit count, residue); intra and inter (no AC, q = 0).
  b.w.WriteBits(127, 7);
  WriteBitString(b.w, kResidueBits);
  b.w.WriteBits(0, 8);
  b.w.WriteBits(0, 8);
  // Row 2 refills: the offsets and DC streams are used up.
  b.EndAll({STREAM_X_OFFSETS, STREAM_Y_OFFSETS, STREAM_INTRA_DC, STREAM_INTER_DC});
  const PlaneResult result = f.Decode(b);

  EXPECT_EQ(result.end, f.packet().end());
  EXPECT_EQ(result.unchanged_blocks, 1u);
  f.ExpectBlock(
      0, 0, [](int, int) { return 0x40; }, "fill");
  f.ExpectBlock(
      8, 0, [](int c, int r) { return c == r ? 0xF0 : 0x10; }, "pattern");
  f.ExpectBlock(
      16, 0, [](int c, int r) { return (r * 8 + c) * 3; }, "raw");
  f.ExpectBlock(
      24, 0,
      [](int c, int r) {
        // Order 7 snakes along the rows: 16 positions of 0x11, 16 single colours, 16 of 0x33,
        // 15 of 0x44 and one more colour for the last position (63 filled by the runs).
        if (r < 2) return 0x11;
        if (r < 4) return r == 2 ? 0x20 + c : 0x28 + (7 - c);
        if (r < 6) return 0x33;
        return (r == 7 && c == 0) ? 0x55 : 0x44;
      },
      "run");
  f.ExpectBlock(
      0, 8, [&](int c, int r) { return f.Ref(3 + c, 3 + r); }, "motion");
  f.ExpectBlock(
      8, 8,
      [&](int c, int r) {
        const int residue[64] = {3, 0, -1, 0, 0, 0, 0, 0, -3, 1};
        return f.Ref(6 + c, 9 + r) + residue[r * 8 + c];
      },
      "residue");
  f.ExpectBlock(
      16, 8, [](int, int) { return 128; }, "intra");
  f.ExpectBlock(
      24, 8, [&](int c, int r) { return f.Ref(24 + c, 8 + r) - 8; }, "inter");
  // Row 2: a fill whose colour comes from the ended colours stream's fixed place (the fifth byte
  // of its memory: the second raw colour, 3), skips, and type 10 that leaves its block alone.
  f.ExpectBlock(
      0, 16, [](int, int) { return 3; }, "fill from an ended stream");
  f.ExpectBlock(
      8, 16, [&](int c, int r) { return f.Ref(8 + c, 16 + r); }, "skip");
  f.ExpectBlock(
      16, 16, [](int, int) { return kUntouched; }, "type 10");
  f.ExpectBlock(
      24, 16, [&](int c, int r) { return f.Ref(24 + c, 16 + r); }, "skip");
  // The skip at column 1 shares the fill's marked cell and is not counted; the one at column 3 is.
  EXPECT_EQ(f.map(), (std::vector<uint8_t>{1, 1, 1, 0}));
}

TEST(DecodePlane, RunBlocksKeepTheBufferWhereTheirRunsStop) {
  // Two run blocks: the first lays four single-colour runs of 16 along order 5; the second, along
  // order 0, ten single colours, three single-colour runs of 16 and then a run of 16 that does not
  // fit in the 6 positions left, so those keep the first block's colours.
  PlaneFixture f(16, 8);
  PlaneBits b(16);
  b.Trees();
  b.Codes(STREAM_BLOCK_TYPES, {3, 3});
  b.End(STREAM_SUBBLOCK_TYPES);
  std::vector<uint8_t> colours = {0x21, 0x22, 0x23, 0x24};
  for (uint8_t c = 0x60; c < 0x6A; ++c) colours.push_back(c);
  for (uint8_t c : {0x43, 0x44, 0x45}) colours.push_back(c);
  b.Colours(colours);
  for (uint32_t s = STREAM_PATTERNS; s < STREAM_RUNS; ++s) b.End(s);
  b.Codes(STREAM_RUNS, {15, 15, 15, 15, 9, 15, 15, 15, 15});
  b.w.WriteBits(5, 4);
  WriteBitString(b.w, "1 1 1 1");
  b.w.WriteBits(0, 4);
  WriteBitString(b.w, "0 1 1 1");
  const PlaneResult result = f.Decode(b);
  EXPECT_EQ(result.end, f.packet().end());
  uint8_t first[64], expected[64];
  for (uint32_t k = 0; k < 64; ++k) first[run_patterns[5][k]] = static_cast<uint8_t>(0x21 + k / 16);
  f.ExpectBlock(
      0, 0, [&](int c, int r) { return first[r * 8 + c]; }, "first run block");
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t at = run_patterns[0][k];
    expected[at] = static_cast<uint8_t>(k < 10   ? 0x60 + k
                                        : k < 58 ? 0x43 + (k - 10) / 16
                                                 : first[at]);
  }
  f.ExpectBlock(
      8, 0, [&](int c, int r) { return expected[r * 8 + c]; }, "second run block");
}

TEST(DecodePlane, ScaledBlocks) {
  PlaneFixture f(64, 24);
  PlaneBits b(64);
  b.Trees();
  // Row 0: scaled fill, pattern, run and intra. Row 1 (odd): three scaled areas already written,
  // a fill, a scaled block in the last 8 columns. Row 2: sub-type 2 (writes nothing), a raw
  // sub-type crossing the bottom edge (advances 8), type 10, two with subblock_types used up.
  b.Codes(STREAM_BLOCK_TYPES, {1, 1, 1, 1, 1, 1, 1, 6, 1, 1, 1, 10, 1, 1});
  b.Codes(STREAM_SUBBLOCK_TYPES, {6, 8, 3, 5, 2, 9});
  b.Colours({0x21, 0x10, 0x90, 0x31, 0x32, 0x33, 0x34, 0x99});
  b.Patterns({0x0F, 0xF0, 0x33, 0xCC, 0x55, 0xAA, 0x00, 0xFF});
  b.EndAll({STREAM_X_OFFSETS, STREAM_Y_OFFSETS});
  b.Dc(STREAM_INTRA_DC, {1024});
  b.End(STREAM_INTER_DC);
  b.Codes(STREAM_RUNS, {15, 15, 15, 15});
  b.w.WriteBits(5, 4);  // run order 5, four single-colour runs
  WriteBitString(b.w, "1 1 1 1");
  b.w.WriteBits(0, 8);  // intra: no AC, q = 0
  b.EndAll({STREAM_PATTERNS, STREAM_INTRA_DC, STREAM_RUNS});
  b.End(STREAM_COLOURS);  // row 2 refill
  const PlaneResult result = f.Decode(b);
  EXPECT_EQ(result.end, f.packet().end());
  EXPECT_EQ(result.unchanged_blocks, 0u);

  const uint8_t pattern[8] = {0x0F, 0xF0, 0x33, 0xCC, 0x55, 0xAA, 0x00, 0xFF};
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      int expected = kUntouched;
      if (y < 16) {
        const uint32_t r = y / 2;
        if (x < 16) {
          expected = 0x21;
        } else if (x < 32) {
          expected = ((pattern[r] >> ((x - 16) / 2)) & 1) ? 0x90 : 0x10;
        } else if (x < 48) {
          const uint32_t c = (x - 32) / 2;  // order 5: left half then right half, top to bottom
          expected = 0x31 + (c >= 4 ? 2 : 0) + (r >= 4 ? 1 : 0);
        } else {
          expected = (y >= 8 && x < 56) ? 0x99 : 128;
        }
      }
      ASSERT_EQ(f.At(x, y), expected) << x << "," << y;
    }
  }
  // Map row 1: cell 0 by the sub-type 2 area, cell 1 untouched (the raw sub-type wrote nothing,
  // type 10 marks nothing), cells 2 and 3 by the areas without a sub-type.
  EXPECT_EQ(f.map(), (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 1, 1}));
}

TEST(DecodePlane, MotionSourceRefusalByAddress) {
  PlaneFixture f(16, 24);
  PlaneBits b(16);
  b.Trees();
  b.Codes(STREAM_BLOCK_TYPES, {4, 5, 2, 2, 2, 7});
  b.EndAll({STREAM_SUBBLOCK_TYPES, STREAM_COLOURS, STREAM_PATTERNS});
  b.Offsets(STREAM_X_OFFSETS, {0, -15, 3, 0, 0});
  b.Offsets(STREAM_Y_OFFSETS, {-1, 0, 0, 1, 0});
  b.Dc(STREAM_INTRA_DC, {1024});
  b.Dc(STREAM_INTER_DC, {32});
  b.End(STREAM_RUNS);
  // Row 0: the residue block's source lies above the plane: it reads nothing more, so the intra
  // block's two 4-bit fields follow directly.
  b.w.WriteBits(0, 8);
  b.End(STREAM_INTRA_DC);  // row 1 refill
  // Row 2: a source one row below the last accepted one is refused; the inter block at the last
  // accepted address reads its fields.
  b.w.WriteBits(0, 8);
  const PlaneResult result = f.Decode(b);
  EXPECT_EQ(result.end, f.packet().end());
  f.ExpectBlock(
      0, 0, [](int, int) { return kUntouched; }, "refused residue");
  f.ExpectBlock(
      8, 0, [](int, int) { return 128; }, "intra after a refused residue");
  // (-15, 0) in column 0 of row 1 reads the last pixels of the row above, then wraps.
  f.ExpectBlock(
      0, 8, [&](int c, int r) { return ReferencePixel(128 - 15 + r * 16 + c); },
      "motion into the row above");
  f.ExpectBlock(
      8, 8, [&](int c, int r) { return ReferencePixel(128 + 11 + r * 16 + c); },
      "motion across the right edge");
  f.ExpectBlock(
      0, 16, [](int, int) { return kUntouched; }, "refused motion");
  f.ExpectBlock(
      8, 16, [&](int c, int r) { return f.Ref(8 + c, 16 + r) + 4; }, "inter");
  // Refused blocks still mark their cells.
  EXPECT_EQ(f.map(), (std::vector<uint8_t>{1, 1}));
}

TEST(DecodePlane, MovedRunsCopyEachAcceptedSource) {
  // Row 0: five moved blocks, a skip, ten moved blocks; row 1: sixteen moved blocks, of which the
  // last ten take their offsets from the fixed place (the batch's fifth and sixth values in turn:
  // the read position goes back to the fifth each time it reaches the batch's end). Sources
  // at offset -1 and past the last block are refused; equal offsets side by side join. In the
  // other layouts skips at columns 8 and 12 of row 1 cut its moved blocks into short runs, two
  // of which start with no values left in the offset streams; in the last, the offset streams
  // end at row 1, whose blocks then all take the fixed place's offsets (row 0's fifth).
  constexpr uint32_t kWidth = 128, kHeight = 16;
  const int x0[15] = {-1, -1, -1, 3, -8, 2, 2, 2, 0, 0, -15, 15, 0, 1, 1};
  const int y0[15] = {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1, -1, 0, 0};
  const int x1[6] = {-15, 0, 0, 3, 1, 2};
  const int y1[6] = {0, 1, 0, 0, -1, 0};
  struct Layout {
    std::vector<uint32_t> row1_skips;
    bool row1_ended;
    const char* name;
  };
  for (const Layout& layout :
       {Layout{{}, false, "one run in row 1"}, Layout{{8, 12}, false, "short runs in row 1"},
        Layout{{8, 12}, true, "short runs in row 1 after the end"}}) {
    SCOPED_TRACE(layout.name);
    PlaneFixture f(kWidth, kHeight);
    PlaneBits b(kWidth);
    b.Trees();
    std::vector<uint32_t> types(32, BLOCK_MOTION);
    types[5] = BLOCK_SKIP;
    for (uint32_t column : layout.row1_skips) types[16 + column] = BLOCK_SKIP;
    b.Codes(STREAM_BLOCK_TYPES, types);
    b.EndAll({STREAM_SUBBLOCK_TYPES, STREAM_COLOURS, STREAM_PATTERNS});
    b.Offsets(STREAM_X_OFFSETS, std::vector<int>(x0, x0 + 15));
    b.Offsets(STREAM_Y_OFFSETS, std::vector<int>(y0, y0 + 15));
    b.EndAll({STREAM_INTRA_DC, STREAM_INTER_DC, STREAM_RUNS});
    if (layout.row1_ended) {
      b.EndAll({STREAM_X_OFFSETS, STREAM_Y_OFFSETS});
    } else {
      b.Offsets(STREAM_X_OFFSETS, std::vector<int>(x1, x1 + 6));  // row 1 refill
      b.Offsets(STREAM_Y_OFFSETS, std::vector<int>(y1, y1 + 6));
    }
    const PlaneResult result = f.Decode(b);
    EXPECT_EQ(result.end, f.packet().end());
    const int64_t last = int64_t{kWidth} * (kHeight - 8) + kWidth - 8;
    for (uint32_t row = 0; row < 2; ++row) {
      for (uint32_t column = 0, moved = 0; column < 16; ++column) {
        const uint32_t bx = 8 * column, by = 8 * row;
        if (types[16 * row + column] == BLOCK_SKIP) {
          f.ExpectBlock(
              bx, by, [&](int c, int r) { return f.Ref(bx + c, by + r); }, "skip");
          continue;
        }
        const bool from_row0 = row == 0 || layout.row1_ended;
        const uint32_t k = row == 0            ? moved
                           : layout.row1_ended ? 4
                           : moved < 6         ? moved
                                               : 4 + (moved - 6) % 2;
        const int dx = from_row0 ? x0[k] : x1[k];
        const int dy = from_row0 ? y0[k] : y1[k];
        ++moved;
        const int64_t offset = int64_t{by} * kWidth + bx + dx + dy * int64_t{kWidth};
        if (offset < 0 || offset > last) {
          f.ExpectBlock(
              bx, by, [](int, int) { return kUntouched; }, "refused");
        } else {
          f.ExpectBlock(
              bx, by, [&](int c, int r) { return ReferencePixel(offset + r * kWidth + c); },
              "moved");
        }
      }
    }
    EXPECT_EQ(result.unchanged_blocks, 0u);  // each skip shares its cell with a moved block
    EXPECT_EQ(f.map(), std::vector<uint8_t>(8, 1));
  }
}

TEST(DecodePlane, OneBufferMotionReadsEachSourceRowBeforeWritingIt) {
  // Target and reference are the same plane; the block in row 1 copies from one row up, so each
  // destination row is written after its source row was read and before the next one is read.
  PlaneFixture f(8, 16, true);
  PlaneBits b(8);
  b.Trees();
  b.Codes(STREAM_BLOCK_TYPES, {0, 2});
  b.EndAll({STREAM_SUBBLOCK_TYPES, STREAM_COLOURS, STREAM_PATTERNS});
  b.Offsets(STREAM_X_OFFSETS, {0});
  b.Offsets(STREAM_Y_OFFSETS, {-1});
  b.EndAll({STREAM_INTRA_DC, STREAM_INTER_DC, STREAM_RUNS});
  f.Decode(b, 0);
  for (uint32_t y = 8; y < 16; ++y) {
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(f.At(x, y), ReferencePixel(7 * 8 + x)) << y;
  }
}

TEST(DecodePlane, EndedBlockTypesLeaveThePlaneAlone) {
  PlaneFixture f(32, 16);
  PlaneBits b(32);
  b.Trees();
  for (uint32_t s = 0; s < STREAM_COUNT; ++s) b.End(s);
  const PlaneResult result = f.Decode(b);
  EXPECT_EQ(result.unchanged_blocks, 0u);
  EXPECT_EQ(result.end, f.packet().end());
  for (uint8_t v : f.target()) ASSERT_EQ(v, kUntouched);
  for (uint8_t v : f.map()) ASSERT_EQ(v, 0);
}

TEST(DecodePlane, SkipsCountOnlyInUnmarkedCellsOrWithoutAMap) {
  // Luma: two block columns share a cell. Skip, fill | fill, skip | skip, skip | skip, skip.
  for (uint32_t step : {1u, 0u}) {
    PlaneFixture f(64, 8);
    PlaneBits b(64);
    b.Trees();
    b.Codes(STREAM_BLOCK_TYPES, {0, 6, 6, 0, 0, 0, 0, 0});
    b.End(STREAM_SUBBLOCK_TYPES);
    b.Colours({1, 2});
    for (uint32_t s = STREAM_PATTERNS; s < STREAM_COUNT; ++s) b.End(s);
    const PlaneResult result = f.Decode(b, step);
    // With the map the skip after the fill in cell 1 is not counted.
    EXPECT_EQ(result.unchanged_blocks, step ? 5u : 6u);
    if (step) {
      EXPECT_EQ(f.map(), (std::vector<uint8_t>{1, 1, 0, 0}));
    }
  }
}

TEST(DecodePlane, SkipRunsCountTheirBlocksInUnmarkedCells) {
  // Runs of skipped blocks between fills, starting and ending on either block of a luma cell, with
  // a luma map (two blocks a cell), a chroma map (a cell per block) and without a map.
  const std::vector<std::vector<uint32_t>> layouts = {
      {0, 0, 0, 6, 0, 0, 0, 0, 0, 6, 6, 0, 0, 0, 0, 0},
      {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {6, 6, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0, 6, 0},
      {0, 6, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0},
  };
  for (const std::vector<uint32_t>& types : layouts) {
    for (uint32_t step : {1u, 2u, 0u}) {
      PlaneFixture f(128, 8, false, 16);
      PlaneBits b(128);
      b.Trees();
      b.Codes(STREAM_BLOCK_TYPES, types);
      b.End(STREAM_SUBBLOCK_TYPES);
      const size_t fills = static_cast<size_t>(std::count(types.begin(), types.end(), 6u));
      b.Colours(std::vector<uint8_t>(fills, 9));
      for (uint32_t s = STREAM_PATTERNS; s < STREAM_COUNT; ++s) b.End(s);
      // Block by block: a fill marks its cell, a skip counts while its cell is clear.
      std::vector<uint8_t> cells(16, 0);
      uint32_t unchanged = 0;
      for (uint32_t column = 0; column < types.size(); ++column) {
        uint8_t& cell = cells[column * step / 2];
        if (types[column] == 6) cell = 1;
        if (types[column] == 0 && (step == 0 || cell == 0)) ++unchanged;
      }
      const PlaneResult result = f.Decode(b, step);
      EXPECT_EQ(result.unchanged_blocks, unchanged) << "map step " << step;
      if (step) {
        EXPECT_EQ(f.map(), cells) << "map step " << step;
      }
    }
  }
}

TEST(DecodePlane, ReaderAtTheLimitStopsTheBlocks) {
  // Intra blocks of 8 bits each (no AC, q = 0) after the streams: the blocks go on from the zero
  // bits that fill the last word, and the block that needs more loads the padding word after the
  // packet; that puts next_word at the limit and no later block of the plane is decoded.
  PlaneFixture f(32, 16);
  PlaneBits b(32);
  b.Trees();
  b.Fill(STREAM_BLOCK_TYPES, 8, 5);
  b.End(STREAM_SUBBLOCK_TYPES);
  b.EndAll({STREAM_COLOURS, STREAM_PATTERNS, STREAM_X_OFFSETS, STREAM_Y_OFFSETS});
  b.Dc(STREAM_INTRA_DC, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
  b.EndAll({STREAM_INTER_DC, STREAM_RUNS});
  const uint32_t spare_bits = static_cast<uint32_t>((32 - b.w.BitCount() % 32) % 32);
  const uint32_t decoded = std::min(4u, spare_bits / 8 + 1);
  const PlaneResult result = f.Decode(b);
  for (uint32_t block = 0; block < 8; ++block) {
    const uint8_t expected = block < decoded ? 128 : kUntouched;
    f.ExpectBlock((block % 4) * 8, (block / 4) * 8, [&](int, int) { return expected; }, "intra");
  }
  EXPECT_EQ(result.end, f.packet().limit());
}

}  // namespace
}  // namespace vorn
