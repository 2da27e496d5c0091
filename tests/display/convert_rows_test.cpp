// Run rules of the row converters, the row-phase state, packed 4:2:2 and YV12 rows, emitters and
// the line- and width-doubling set-ups.
#include <gtest/gtest.h>

#include <vector>

#include "display/convert.h"
#include "tests/display/convert_helpers.h"

namespace vorn {
namespace {

using test::kSimd;
using test::kTable;
using test::kVector;
using test::Path;
using test::ReadPixel;
using test::Row;

// Runs the installed converter on a run of `count` pixels starting at column `x`. It returns how
// many pixels were left unconverted, and the converter advances the pointers in `ctx` past what it
// did convert.
uint32_t ConvertOnce(uint32_t count, uint32_t x, RowContext& ctx) {
  return ActiveConverters().converter(ctx, count, x);
}

// Each case checks the converted prefix against the pointer advances: luma and alpha move one byte
// per converted pixel, while Cr and Cb move one sample per chroma sample consumed. For the SIMD
// case with 20 pixels at column 3, the converter does a single at column 3, then pairs at 4–5 and
// 6–7, reaching column 8 with 5 pixels done and 3 chroma samples used. One group of 8 follows with
// 4 more samples, which leaves 7 pixels and uses 7 samples in total.
TEST(ConvertRuns, ConvertedPrefixAndPointerAdvances) {
  struct Case {
    Path path;
    uint32_t format, count, x;
    uint32_t left;    // leftover returned
    uint32_t chroma;  // chroma samples consumed
  };
  const Case cases[] = {
      {kTable, PF_RGB565, 7, 0, 1, 3},  // three pairs; the last pixel waits for its partner
      {kTable, PF_RGB565, 7, 1, 0, 4},  // one single, three pairs
      {kTable, PF_RGB565, 1, 0, 0, 1},  // a lone pixel still consumes its chroma sample
      {kTable, PF_RGB565, 2, 1, 1, 1}, {kTable, PF_RGB565, 40, 0, 0, 20},
      {kTable, PF_BGR24, 9, 3, 0, 5},  {kTable, PF_YUY2, 7, 0, 1, 3},
      {kTable, PF_YV12, 7, 0, 0, 4},    // copies the whole run
      {kSimd, PF_RGB565, 20, 3, 7, 7},  // 5 to reach column 8 (1 + 2 + 2), one group of 8
      {kSimd, PF_RGB565, 16, 5, 5, 6},  // 3 to reach column 8, one group, 5 left
      {kSimd, PF_RGB565, 8, 0, 0, 4},  {kSimd, PF_RGB565, 7, 0, 1, 3},  // under 8: plain pair rule
      {kSimd, PF_RGB565, 7, 1, 0, 4},  {kSimd, PF_BGRA32, 23, 0, 7, 8},
      {kSimd, PF_P8, 12, 7, 3, 5},  // single at 7, then one group
      {kSimd, PF_YUY2, 20, 3, 7, 7},   {kSimd, PF_BGR24, 20, 3, 7, 7},
      {kSimd, PF_RGB24, 5, 1, 0, 3},
  };
  for (const Case& c : cases) {
    // Every SIMD case is run a second time with the vector features, so both SIMD levels must give
    // the same counts.
    for (uint32_t features : {uint32_t(c.path), c.path == kSimd ? uint32_t(kVector) : 0u}) {
      if (c.path == kSimd && features == 0) continue;
      SCOPED_TRACE(testing::Message() << "features " << features << " format " << c.format
                                      << " count " << c.count << " x " << c.x);
      // The features are set before the selection, so the selection that follows is made for them.
      SetConverterFeatures(features);
      ASSERT_TRUE(SelectConverter(c.format, true));
      // The row has 64 columns, which is plenty for every run here. Its destination has 576 bytes
      // filled with 0xEE.
      Row row(64);
      RowContext ctx = row.Context();
      ctx.row = 1;  // YV12: an odd row copies no chroma
      EXPECT_EQ(ConvertOnce(c.count, c.x, ctx), c.left);
      const uint32_t done = c.count - c.left;
      EXPECT_EQ(ctx.luma_ptr - row.luma.data(), done);
      EXPECT_EQ(ctx.alpha_ptr - row.alpha.data(), done);
      EXPECT_EQ(ctx.cr_ptr - row.cr.data(), c.chroma);
      EXPECT_EQ(ctx.cb_ptr - row.cb.data(), c.chroma);
      // On the table path, 24-bit pixels are staged as 32-bit words, so the destination moves 4
      // bytes per pixel, not the 3 that `bytes_per_pixel` gives. For example, 9 BGR24 pixels
      // advance the destination by 36 bytes.
      const uint32_t staged_bytes =
          c.format == PF_BGR24 && c.path == kTable ? 4 : ActiveConverters().bytes_per_pixel;
      EXPECT_EQ(ctx.dest - row.dest.data(), done * staged_bytes);
    }
  }
}

using test::FirstPixel;

// `kEven` and `kOdd` are the first pixel's value in the even-row and odd-row dither phases. Only
// their difference matters here: it shows which phase the converter is in.
TEST(ConvertPhase, SimdDitherPhaseSurvivesSelectionsOfTheSameLayout) {
  SetConverterFeatures(kSimd);
  constexpr uint32_t kEven = 0x4FF, kOdd = 0x51F;  // PF_XRGB1555, SIMD path
  // Selecting a different layout first makes the next selection rebuild its bias vectors, so it
  // starts in the even phase.
  test::ResetPhase();
  ASSERT_TRUE(SelectConverter(PF_XRGB1555, false));
  EXPECT_EQ(FirstPixel(PF_XRGB1555), kEven);
  // Flips the phase to odd, the state a copy would leave behind after an odd number of rows.
  ExchangeRowPhase();
  EXPECT_EQ(FirstPixel(PF_XRGB1555), kOdd);
  // The next copy with the same layout starts where the last one ended (PF_ARGB1555 without alpha
  // uses the same layout).
  ASSERT_TRUE(SelectConverter(PF_XRGB1555, false));
  EXPECT_EQ(FirstPixel(PF_XRGB1555), kOdd);
  ASSERT_TRUE(SelectConverter(PF_ARGB1555, false));
  EXPECT_EQ(FirstPixel(PF_ARGB1555), kOdd);
  ExchangeRowPhase();
  EXPECT_EQ(FirstPixel(PF_ARGB1555), kEven);
  // The phase is left odd at this point. The even result at the end therefore comes from the new
  // layout's recomputation, not from a phase carried over.
  ExchangeRowPhase();
  // A new layout recomputes the vectors in the even-row phase.
  ASSERT_TRUE(SelectConverter(PF_RGB565, false));
  ASSERT_TRUE(SelectConverter(PF_XRGB1555, false));
  EXPECT_EQ(FirstPixel(PF_XRGB1555), kEven);
}

// Unlike the SIMD path, the table path does not carry the phase across selections. Even
// reselecting the same format starts it in the even phase again.
TEST(ConvertPhase, TableDitherStartsEvenAtEverySelection) {
  SetConverterFeatures(kTable);
  struct Case {
    uint32_t format, even, odd;
  };
  for (const Case& c : {Case{PF_RGB565, 0x9DF, 0xA1F}, Case{PF_P8, 0xC8, 0xD0}}) {
    ASSERT_TRUE(SelectConverter(c.format, false));
    EXPECT_EQ(FirstPixel(c.format), c.even);
    ExchangeRowPhase();
    EXPECT_EQ(FirstPixel(c.format), c.odd);
    // This is the same format after an exchange, yet the result is the even value, not the odd
    // one.
    ASSERT_TRUE(SelectConverter(c.format, false));
    EXPECT_EQ(FirstPixel(c.format), c.even);
  }
}

// Every path and both packed byte orders are checked. The 16 pixels converted from column 0 fill
// 32 bytes as 8 two-pixel pairs and use chroma samples 0–7. A further single pixel goes at column
// 17.
TEST(ConvertPacked, PairsAndSinglePixels) {
  for (Path path : {kTable, kSimd, kVector}) {
    SetConverterFeatures(path);
    for (uint32_t format : {PF_YUY2, PF_UYVY}) {
      SCOPED_TRACE(testing::Message() << "path " << path << " format " << format);
      ASSERT_TRUE(SelectConverter(format, false));
      Row row(20);
      for (uint32_t i = 0; i < 20; ++i) {
        row.luma[i] = static_cast<uint8_t>(i);
        row.cb[i] = static_cast<uint8_t>(100 + i);
        row.cr[i] = static_cast<uint8_t>(200 + i);
      }
      RowContext ctx = row.Context();
      // 16 pixels from column 0 (two groups of 8 on the SIMD path), then one at an odd column.
      EXPECT_EQ(ConvertOnce(16, 0, ctx), 0u);
      // After 16 pixels, the luma pointer stands at sample 16 and the chroma pointers at sample 8.
      // The single pixel therefore carries luma 16 and Cr 208, and it writes only two bytes.
      EXPECT_EQ(ConvertOnce(1, 17, ctx), 0u);
      const bool yuy2 = format == PF_YUY2;
      // YUY2 stores each pair as Y0 U Y1 V and UYVY stores it as U Y0 V Y1. Cb supplies U and Cr
      // supplies V.
      for (uint32_t p = 0; p < 8; ++p) {
        const uint8_t* d = row.dest.data() + 4 * p;
        const uint8_t y0 = d[yuy2 ? 0 : 1], u = d[yuy2 ? 1 : 0];
        const uint8_t y1 = d[yuy2 ? 2 : 3], v = d[yuy2 ? 3 : 2];
        EXPECT_EQ(y0, 2 * p);
        EXPECT_EQ(y1, 2 * p + 1);
        EXPECT_EQ(u, 100 + p);
        EXPECT_EQ(v, 200 + p);
      }
      // The single pixel at an odd column carries Cr; its chroma sample is the next unread one.
      const uint8_t* s = row.dest.data() + 32;
      EXPECT_EQ(s[yuy2 ? 0 : 1], 16);
      EXPECT_EQ(s[yuy2 ? 1 : 0], 208);
      EXPECT_EQ(s[2], 0xEE);
    }
  }
}

// At an even column, the lone pixel's second byte is Cb (8), not Cr (9).
TEST(ConvertPacked, SinglePixelAtEvenColumnCarriesCb) {
  SetConverterFeatures(kTable);
  ASSERT_TRUE(SelectConverter(PF_YUY2, false));
  Row row(2);
  row.luma[0] = 7;
  row.cb[0] = 8;
  row.cr[0] = 9;
  RowContext ctx = row.Context();
  ConvertOnce(1, 0, ctx);
  EXPECT_EQ(row.dest[0], 7);
  EXPECT_EQ(row.dest[1], 8);
}

// Runs the installed emitter on staged bytes and returns what reached the destination.
std::vector<uint8_t> Emit(const std::vector<uint8_t>& staged, RowContext& ctx,
                          std::vector<uint8_t>& dest) {
  // The emitter takes the staged bytes between the two pointers and returns the end of what it
  // wrote. Only that span is compared, so bytes left at 0xEE beyond it are not counted.
  uint8_t* end =
      ActiveConverters().emit(ctx, dest.data(), staged.data(), staged.data() + staged.size());
  return std::vector<uint8_t>(dest.data(), end);
}

// With no scaling, the BGR24 emitter drops the fourth byte of each staged word. Width doubling
// repeats each pixel. For the packed formats, each luma sample gets its own pair that reuses the
// original pair's chroma, and the trailing two-byte single pixel becomes one pair.
TEST(ConvertEmit, PackWidenAndCopy) {
  SetConverterFeatures(kTable);
  const std::vector<uint8_t> two32 = {1, 2, 3, 0, 4, 5, 6, 0};
  const std::vector<uint8_t> packed = {0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x14, 0x24};
  struct Case {
    uint32_t format, mode;
    std::vector<uint8_t> staged, expected;
  };
  const Case cases[] = {
      {PF_BGR24, SCALE_NONE, two32, {1, 2, 3, 4, 5, 6}},
      {PF_RGB24, SCALE_DOUBLE_WIDTH, two32, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
      {PF_BGRX32, SCALE_DOUBLE_WIDTH, two32, {1, 2, 3, 0, 1, 2, 3, 0, 4, 5, 6, 0, 4, 5, 6, 0}},
      {PF_RGB565, SCALE_DOUBLE_WIDTH_INTERLACED, {1, 2, 3, 4}, {1, 2, 1, 2, 3, 4, 3, 4}},
      {PF_P8, SCALE_DOUBLE_WIDTH, {1, 2, 3}, {1, 1, 2, 2, 3, 3}},
      // Y0 U Y1 V pairs become one pair per luma sample; the trailing single pixel one pair.
      {PF_YUY2, SCALE_DOUBLE_WIDTH, packed, {0x10, 0x20, 0x10, 0x21, 0x11, 0x20, 0x11,
                                             0x21, 0x12, 0x22, 0x12, 0x23, 0x13, 0x22,
                                             0x13, 0x23, 0x14, 0x24, 0x14, 0x24}},
      {PF_UYVY, SCALE_DOUBLE_WIDTH, packed, {0x10, 0x20, 0x11, 0x20, 0x10, 0x21, 0x11,
                                             0x21, 0x12, 0x22, 0x13, 0x22, 0x12, 0x23,
                                             0x13, 0x23, 0x14, 0x24, 0x14, 0x24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " mode " << c.mode);
    // The scaling mode travels in the same value as the format, shifted up by
    // `DISPLAY_OPTION_SHIFT`.
    ASSERT_TRUE(SelectConverter(c.format | c.mode << DISPLAY_OPTION_SHIFT, false));
    ASSERT_TRUE(ActiveConverters().staged);
    RowContext ctx;
    std::vector<uint8_t> dest(64, 0xEE);
    EXPECT_EQ(Emit(c.staged, ctx, dest), c.expected);
  }
  // The SIMD path writes 24-bit pixels directly; only width doubling stages them, three bytes
  // each.
  SetConverterFeatures(kSimd);
  ASSERT_TRUE(SelectConverter(PF_BGR24 | SCALE_DOUBLE_WIDTH << DISPLAY_OPTION_SHIFT, false));
  ASSERT_TRUE(ActiveConverters().staged);
  RowContext ctx;
  std::vector<uint8_t> dest(64, 0xEE);
  EXPECT_EQ(Emit({1, 2, 3, 4, 5, 6}, ctx, dest),
            (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
}

// In both double-height modes on the table path, the emitter writes the second row itself, so the
// row routine is the plain converter with no wrapper around it.
TEST(ConvertEmit, TwoLineEmitterWritesTheSecondRow) {
  SetConverterFeatures(kTable);
  for (uint32_t mode : {SCALE_DOUBLE_HEIGHT, SCALE_DOUBLE_BOTH}) {
    ASSERT_TRUE(SelectConverter(PF_BGR24 | mode << DISPLAY_OPTION_SHIFT, false));
    const ConverterSet& set = ActiveConverters();
    ASSERT_TRUE(set.staged);
    ASSERT_EQ(set.row_routine, set.converter);
    RowContext ctx;
    // The second row is expected 32 bytes further on, halfway through the 64-byte destination.
    ctx.dest_stride = 32;
    std::vector<uint8_t> dest(64, 0xEE);
    const std::vector<uint8_t> staged = {1, 2, 3, 0};
    const std::vector<uint8_t> line = mode == SCALE_DOUBLE_BOTH
                                          ? std::vector<uint8_t>{1, 2, 3, 1, 2, 3}
                                          : std::vector<uint8_t>{1, 2, 3};
    EXPECT_EQ(Emit(staged, ctx, dest), line);
    // The byte after the second line must still be 0xEE, which shows the emitter wrote no more
    // than one line's width there.
    EXPECT_EQ(std::vector<uint8_t>(dest.begin() + 32, dest.begin() + 32 + line.size()), line);
    EXPECT_EQ(dest[32 + line.size()], 0xEE);
  }
}

// Each case records whether the mode stages pixels, how many destination bytes each source pixel
// becomes, and whether a two-line wrapper is installed. For example, RGB565 at double height is
// not staged, takes 2 bytes per pixel, and uses the wrapper.
TEST(ConvertScale, SetUpPerMode) {
  struct Case {
    uint32_t format, mode;
    bool staged;
    uint32_t dest_bytes;
    bool wrapper;  // row routine is the two-line converter wrapper
  };
  // The 24-bit cases are the table path's; the SIMD path writes those formats directly.
  const Case cases[] = {
      {PF_RGB565, SCALE_NONE, false, 2, false},
      {PF_RGB565, SCALE_DOUBLE_HEIGHT, false, 2, true},
      {PF_RGB565, SCALE_DOUBLE_HEIGHT_INTERLACED, false, 2, false},
      {PF_RGB565, SCALE_DOUBLE_WIDTH, true, 4, false},
      {PF_RGB565, SCALE_DOUBLE_BOTH, true, 4, false},
      {PF_RGB565, SCALE_INTERLACED, false, 2, false},
      {PF_RGB565, SCALE_FORCE_NONE, false, 2, false},
      {PF_BGR24, SCALE_NONE, true, 3, false},
      {PF_BGR24, SCALE_DOUBLE_HEIGHT, true, 3, false},
      {PF_BGR24, SCALE_DOUBLE_WIDTH_INTERLACED, true, 6, false},
      {PF_BGRA32, SCALE_DOUBLE_WIDTH, true, 8, false},
      {PF_YV12, SCALE_NONE, false, 1, false},
      {PF_YV12, SCALE_DOUBLE_HEIGHT, false, 1, true},
      {PF_YV12, SCALE_DOUBLE_WIDTH, false, 2, false},
      {PF_YV12, SCALE_DOUBLE_BOTH, false, 2, true},
  };
  for (Path path : {kTable, kSimd}) {
    SetConverterFeatures(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "path " << path << " format " << c.format << " mode " << c.mode);
      ASSERT_TRUE(SelectConverter(c.format | c.mode << DISPLAY_OPTION_SHIFT, false));
      const ConverterSet& set = ActiveConverters();
      // The SIMD path writes BGR24 directly. It stages only when the width is doubled (6 bytes per
      // pixel) and needs the wrapper only for plain double height.
      const bool direct = path == kSimd && c.format == PF_BGR24;
      const bool doubled_width = c.dest_bytes == 6;
      EXPECT_EQ(set.staged, direct ? doubled_width : c.staged);
      EXPECT_EQ(set.dest_bytes_per_pixel, c.dest_bytes);
      EXPECT_EQ(set.row_routine != set.converter,
                direct ? c.mode == SCALE_DOUBLE_HEIGHT : c.wrapper);
      // The shift is 0 for YV12, 1 for RGB565, and 2 for the 24-bit and 32-bit formats.
      EXPECT_EQ(set.chunk_shift, c.format == PF_YV12 ? 0u : c.format == PF_RGB565 ? 1u : 2u);
    }
  }
}

// A run is converted at the destination and repeated one `dest_stride` further on. Bytes past the
// run stay 0xEE on both rows.
TEST(ConvertScale, TwoLineConverterRepeatsTheRunOnTheNextRow) {
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    ASSERT_TRUE(SelectConverter(PF_RGB565 | SCALE_DOUBLE_HEIGHT << DISPLAY_OPTION_SHIFT, false));
    Row row(16, 256);
    for (uint32_t i = 0; i < 16; ++i) row.luma[i] = static_cast<uint8_t>(16 * i);
    RowContext ctx = row.Context();
    ctx.dest_stride = 100;
    // 11 pixels: the table path converts 10, the SIMD path one group of 8.
    const uint32_t done = path == kTable ? 10 : 8;
    // The table path converts five pairs of the 11 pixels and leaves 1, waiting for its partner.
    // The SIMD path converts one group of 8 and leaves 3.
    EXPECT_EQ(ActiveConverters().row_routine(ctx, 11, 0), 11 - done);
    EXPECT_EQ(ctx.dest, row.dest.data() + 2 * done);
    EXPECT_EQ(ctx.luma_ptr, row.luma.data() + done);
    EXPECT_EQ(ctx.cr_ptr, row.cr.data() + done / 2);
    // The second row, 100 bytes further on, must equal the first row over the converted span.
    EXPECT_TRUE(std::equal(row.dest.begin(), row.dest.begin() + 2 * done, row.dest.begin() + 100));
    EXPECT_EQ(row.dest[2 * done], 0xEE);
    EXPECT_EQ(row.dest[100 + 2 * done], 0xEE);
    // Pixel 9 has luma 144 while pixel 0 has luma 0. Their values must differ, which shows real
    // conversion rather than one repeated value.
    EXPECT_NE(ReadPixel(row.dest.data() + 18, 2), ReadPixel(row.dest.data(), 2));
  }
}

// A 2x-sized YV12 destination: luma rows of pitch 16, V and U planes of pitch 8 behind it.
struct Yv12Dest {
  // The luma plane is 4 rows of 16 bytes. The V and U planes are 2 rows of 8 bytes each, so the
  // buffer holds 96 bytes, with V at byte 64 and U at byte 80.
  static constexpr int32_t kPitch = 16;
  static constexpr uint32_t kHeight = 4;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * kHeight * 3 / 2, 0xEE);
  uint8_t* v() { return bytes.data() + kPitch * kHeight; }
  uint8_t* u() { return v() + (kPitch / 2) * (kHeight / 2); }

  // Each plane gets lower and upper bounds of its own. The chroma row limit of 8 is one chroma
  // row's length, and writes that would fall outside these are dropped.
  void Attach(RowContext& ctx) {
    ctx.dest = bytes.data();
    ctx.dest_v = ctx.dest_v_row = v();
    ctx.dest_u = ctx.dest_u_row = u();
    ctx.dest_pitch = kPitch;
    ctx.dest_stride = kPitch;
    ctx.yv12_chroma_limit = kPitch / 2;
    ctx.dest_y_lo = bytes.data();
    ctx.dest_y_hi = v();
    ctx.dest_v_lo = v();
    ctx.dest_v_hi = u();
    ctx.dest_u_lo = u();
    ctx.dest_u_hi = bytes.data() + bytes.size();
  }
};

// Seven pixels make three pairs and a single, which use four chroma samples. On row 0 those
// samples are written; on row 1 the chroma pointers still advance by four but nothing is written.
TEST(ConvertYv12, RowCopyWritesChromaOnEvenRowsOnly) {
  SetConverterFeatures(kTable);
  ASSERT_TRUE(SelectConverter(PF_YV12, false));
  Row row(8);
  for (uint32_t i = 0; i < 8; ++i) {
    row.luma[i] = static_cast<uint8_t>(i);
    row.cr[i] = static_cast<uint8_t>(0x40 + i);
    row.cb[i] = static_cast<uint8_t>(0x80 + i);
  }
  for (uint32_t r : {0u, 1u}) {
    Yv12Dest d;
    RowContext ctx = row.Context();
    d.Attach(ctx);
    ctx.row = r;
    EXPECT_EQ(ActiveConverters().converter(ctx, 7, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin(), d.bytes.begin() + 8),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0xEE}));
    // The chroma source and destination pointers advance on both rows, so the next row starts at
    // the right place whether or not it wrote chroma.
    EXPECT_EQ(ctx.cr_ptr, row.cr.data() + 4);
    EXPECT_EQ(ctx.dest_v, d.v() + 4);
    EXPECT_EQ(ctx.dest_u, d.u() + 4);
    const std::vector<uint8_t> v(d.v(), d.v() + 5), u(d.u(), d.u() + 5);
    if (r == 0) {
      EXPECT_EQ(v, (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0xEE}));
      EXPECT_EQ(u, (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x83, 0xEE}));
    } else {
      EXPECT_EQ(v, std::vector<uint8_t>(5, 0xEE));
      EXPECT_EQ(u, std::vector<uint8_t>(5, 0xEE));
    }
  }
}

// With both dimensions doubled, 3 pixels become 6 luma bytes on each of two rows. Their 2 chroma
// samples become 4 bytes per chroma row.
TEST(ConvertYv12, WideningAndTwoLineRowCopy) {
  SetConverterFeatures(kTable);
  ASSERT_TRUE(SelectConverter(PF_YV12 | SCALE_DOUBLE_BOTH << DISPLAY_OPTION_SHIFT, false));
  Row row(4);
  for (uint32_t i = 0; i < 4; ++i) {
    row.luma[i] = static_cast<uint8_t>(i + 1);
    row.cr[i] = static_cast<uint8_t>(0x40 + i);
    row.cb[i] = static_cast<uint8_t>(0x80 + i);
  }
  Yv12Dest d;
  RowContext ctx = row.Context();
  d.Attach(ctx);
  // The second row lands 16 bytes on in the luma plane and 8 bytes on in each chroma plane, one
  // pitch of each.
  EXPECT_EQ(ActiveConverters().row_routine(ctx, 3, 0), 0u);
  const std::vector<uint8_t> luma = {1, 1, 2, 2, 3, 3, 0xEE};
  for (uint32_t r = 0; r < 2; ++r) {
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + 16 * r, d.bytes.begin() + 16 * r + 7), luma);
    EXPECT_EQ(std::vector<uint8_t>(d.v() + 8 * r, d.v() + 8 * r + 5),
              (std::vector<uint8_t>{0x40, 0x40, 0x41, 0x41, 0xEE}));
    EXPECT_EQ(std::vector<uint8_t>(d.u() + 8 * r, d.u() + 8 * r + 5),
              (std::vector<uint8_t>{0x80, 0x80, 0x81, 0x81, 0xEE}));
  }
  // The luma destination advances by the 6 widened bytes and V advances by 4. The second row is
  // written through the stride without moving these pointers.
  EXPECT_EQ(ctx.dest, d.bytes.data() + 6);
  EXPECT_EQ(ctx.dest_v, d.v() + 4);
}

// Chroma bytes that would fall beyond a chroma row (an odd width filling the pitch) or outside a
// plane are dropped; everything else is written as usual.
TEST(ConvertYv12, ChromaStaysInsideItsPlanes) {
  SetConverterFeatures(kTable);
  ASSERT_TRUE(SelectConverter(PF_YV12, false));
  Row row(17);
  std::fill(row.cr.begin(), row.cr.end(), 0x40);
  std::fill(row.cb.begin(), row.cb.end(), 0x80);
  Yv12Dest d;
  RowContext ctx = row.Context();
  d.Attach(ctx);
  // `v() + 8` is V's second and last chroma row, which ends where U begins.
  ctx.dest_v = d.v() + 8;  // the last chroma row of each plane
  ctx.dest_u = d.u() + 8;
  // 17 pixels need 9 chroma bytes; a chroma row holds 8.
  ActiveConverters().converter(ctx, 17, 0);
  EXPECT_EQ(std::vector<uint8_t>(d.v() + 8, d.v() + 16), std::vector<uint8_t>(8, 0x40));
  // The ninth V byte would have landed at `u()`, beyond the 8-byte chroma row. It is dropped, so
  // U's first row stays untouched.
  EXPECT_EQ(std::vector<uint8_t>(d.u(), d.u() + 8), std::vector<uint8_t>(8, 0xEE));
  EXPECT_EQ(std::vector<uint8_t>(d.u() + 8, d.u() + 16), std::vector<uint8_t>(8, 0x80));
  // A run starting at column 16 lies wholly beyond the chroma row.
  ctx.dest_v = d.v();
  ctx.dest_u = d.u();
  Row tail(1);
  tail.cr[0] = 0x41;
  ctx.cr_ptr = tail.cr.data();
  ctx.cb_ptr = tail.cb.data();
  ctx.luma_ptr = tail.luma.data();
  ctx.alpha_ptr = tail.alpha.data();
  // Column 16 maps to chroma column 8, which equals the row limit, so no chroma byte is written.
  ActiveConverters().converter(ctx, 1, 16);
  EXPECT_EQ(d.v()[0], 0xEE);
  // A row start past the plane writes nothing.
  ctx.dest_v = d.v() + 16;
  ctx.dest_u = d.u() + 16;
  ctx.cr_ptr = row.cr.data();
  ctx.cb_ptr = row.cb.data();
  ctx.luma_ptr = row.luma.data();
  ctx.alpha_ptr = row.alpha.data();
  ctx.dest = d.bytes.data();
  ActiveConverters().converter(ctx, 4, 0);
  // U's first row still holding 0xEE shows that V's writes at `u()` were dropped rather than
  // spilling into U.
  EXPECT_EQ(std::vector<uint8_t>(d.u(), d.u() + 8), std::vector<uint8_t>(8, 0xEE));
}

}  // namespace
}  // namespace vorn
