// Known pixel values of both arithmetic paths, computed by hand from the conversion formulas,
// and the fixed tables they rest on.
#include <gtest/gtest.h>

#include "display/convert.h"
#include "tests/display/convert_helpers.h"

namespace vorn {
namespace {

using test::kSimd;
using test::kTable;
using test::kVector;
using test::Path;
using test::Row;

struct KnownPixel {
  uint32_t format;
  Path path;
  uint8_t y, cr, cb, a;
  bool odd_row;
  uint32_t even_x, odd_x;  // expected pixel at an even and at an odd column
};

// The colour bits of a format: what remains when the frame has no alpha plane.
uint32_t ColourMask(uint32_t format) {
  switch (format) {
    case PF_BGRA32:
    case PF_RGBA32:
      return 0x00FFFFFF;
    case PF_ARGB4444:
      return 0x0FFF;
    case PF_ARGB1555:
      return 0x7FFF;
    default:
      return 0xFFFFFFFF;
  }
}

const KnownPixel kKnownPixels[] = {
    {0, kTable, 81, 90, 240, 17, true, 0xD0, 0xD1},
    {0, kTable, 255, 255, 255, 255, true, 0xDF, 0xDF},
    {0, kTable, 0, 0, 0, 77, false, 0x20, 0x28},
    {0, kSimd, 81, 90, 240, 17, true, 0xD0, 0xD1},
    {0, kSimd, 255, 255, 255, 255, true, 0xE7, 0xE7},
    {0, kSimd, 0, 0, 0, 77, false, 0x20, 0x20},
    {1, kTable, 81, 90, 240, 17, true, 0x93FFF, 0x93FFF},
    {1, kTable, 255, 255, 255, 255, true, 0xFF67FF, 0xFF67FF},
    {1, kTable, 0, 0, 0, 77, false, 0x9D00, 0x9D00},
    {1, kSimd, 81, 90, 240, 17, true, 0xD3EFF, 0xD3EFF},
    {1, kSimd, 255, 255, 255, 255, true, 0xFF7CFF, 0xFF7CFF},
    {1, kSimd, 0, 0, 0, 77, false, 0x8A00, 0x8A00},
    {2, kTable, 81, 90, 240, 17, true, 0xFF3F09, 0xFF3F09},
    {2, kTable, 255, 255, 255, 255, true, 0xFF67FF, 0xFF67FF},
    {2, kTable, 0, 0, 0, 77, false, 0x9D00, 0x9D00},
    {2, kSimd, 81, 90, 240, 17, true, 0xFF3E0D, 0xFF3E0D},
    {2, kSimd, 255, 255, 255, 255, true, 0xFF7CFF, 0xFF7CFF},
    {2, kSimd, 0, 0, 0, 77, false, 0x8A00, 0x8A00},
    {3, kTable, 81, 90, 240, 17, true, 0x93FFF, 0x93FFF},
    {3, kTable, 255, 255, 255, 255, true, 0xFF67FF, 0xFF67FF},
    {3, kTable, 0, 0, 0, 77, false, 0x9D00, 0x9D00},
    {3, kSimd, 81, 90, 240, 17, true, 0xD3EFF, 0xD3EFF},
    {3, kSimd, 255, 255, 255, 255, true, 0xFF7CFF, 0xFF7CFF},
    {3, kSimd, 0, 0, 0, 77, false, 0x8A00, 0x8A00},
    {4, kTable, 81, 90, 240, 17, true, 0xFF3F09, 0xFF3F09},
    {4, kTable, 255, 255, 255, 255, true, 0xFF67FF, 0xFF67FF},
    {4, kTable, 0, 0, 0, 77, false, 0x9D00, 0x9D00},
    {4, kSimd, 81, 90, 240, 17, true, 0xFF3E0D, 0xFF3E0D},
    {4, kSimd, 255, 255, 255, 255, true, 0xFF7CFF, 0xFF7CFF},
    {4, kSimd, 0, 0, 0, 77, false, 0x8A00, 0x8A00},
    {5, kTable, 81, 90, 240, 17, true, 0x11093FFF, 0x11093FFF},
    {5, kTable, 255, 255, 255, 255, true, 0xFFFF67FF, 0xFFFF67FF},
    {5, kTable, 0, 0, 0, 77, false, 0x4D009D00, 0x4D009D00},
    {5, kSimd, 81, 90, 240, 17, true, 0x110D3EFF, 0x110D3EFF},
    {5, kSimd, 255, 255, 255, 255, true, 0xFFFF7CFF, 0xFFFF7CFF},
    {5, kSimd, 0, 0, 0, 77, false, 0x4D008A00, 0x4D008A00},
    {6, kTable, 81, 90, 240, 17, true, 0x11FF3F09, 0x11FF3F09},
    {6, kTable, 255, 255, 255, 255, true, 0xFFFF67FF, 0xFFFF67FF},
    {6, kTable, 0, 0, 0, 77, false, 0x4D009D00, 0x4D009D00},
    {6, kSimd, 81, 90, 240, 17, true, 0x11FF3E0D, 0x11FF3E0D},
    {6, kSimd, 255, 255, 255, 255, true, 0xFFFF7CFF, 0xFFFF7CFF},
    {6, kSimd, 0, 0, 0, 77, false, 0x4D008A00, 0x4D008A00},
    {7, kTable, 81, 90, 240, 17, true, 0x104F, 0x114F},
    {7, kTable, 255, 255, 255, 255, true, 0xFF6F, 0xFF7F},
    {7, kTable, 0, 0, 0, 77, false, 0x4090, 0x40A0},
    {7, kSimd, 81, 90, 240, 17, true, 0x114F, 0x114F},
    {7, kSimd, 255, 255, 255, 255, true, 0xFF8F, 0xFF8F},
    {7, kSimd, 0, 0, 0, 77, false, 0x4080, 0x4090},
    {8, kTable, 81, 90, 240, 17, true, 0x51F, 0x51F},
    {8, kTable, 255, 255, 255, 255, true, 0xFDBF, 0xFDBF},
    {8, kTable, 0, 0, 0, 77, false, 0x260, 0x280},
    {8, kSimd, 81, 90, 240, 17, true, 0x51F, 0x91F},
    {8, kSimd, 255, 255, 255, 255, true, 0xFDFF, 0xFE1F},
    {8, kSimd, 0, 0, 0, 77, false, 0x220, 0x220},
    {9, kTable, 81, 90, 240, 17, true, 0x51F, 0x51F},
    {9, kTable, 255, 255, 255, 255, true, 0x7DBF, 0x7DBF},
    {9, kTable, 0, 0, 0, 77, false, 0x260, 0x280},
    {9, kSimd, 81, 90, 240, 17, true, 0x51F, 0x91F},
    {9, kSimd, 255, 255, 255, 255, true, 0x7DFF, 0x7E1F},
    {9, kSimd, 0, 0, 0, 77, false, 0x220, 0x220},
    {10, kTable, 81, 90, 240, 17, true, 0xA1F, 0xA1F},
    {10, kTable, 255, 255, 255, 255, true, 0xFB5F, 0xFB5F},
    {10, kTable, 0, 0, 0, 77, false, 0x4C0, 0x500},
    {10, kSimd, 81, 90, 240, 17, true, 0x9FF, 0x121F},
    {10, kSimd, 255, 255, 255, 255, true, 0xFBFF, 0xFBFF},
    {10, kSimd, 0, 0, 0, 77, false, 0x440, 0x460},
    {11, kTable, 81, 90, 240, 17, true, 0x91F, 0x91F},
    {11, kTable, 255, 255, 255, 255, true, 0xF9BF, 0xF9BF},
    {11, kTable, 0, 0, 0, 77, false, 0x260, 0x280},
    {11, kSimd, 81, 90, 240, 17, true, 0xD1F, 0x111F},
    {11, kSimd, 255, 255, 255, 255, true, 0xFDFF, 0xFE1F},
    {11, kSimd, 0, 0, 0, 77, false, 0x220, 0x220},
    {12, kTable, 81, 90, 240, 17, true, 0x10F, 0x110F},
    {12, kTable, 255, 255, 255, 255, true, 0xF18F, 0xF1CF},
    {12, kTable, 0, 0, 0, 77, false, 0x240, 0x280},
    {12, kSimd, 81, 90, 240, 17, true, 0xCFF, 0x110F},
    {12, kSimd, 255, 255, 255, 255, true, 0xFDFF, 0xFDFF},
    {12, kSimd, 0, 0, 0, 77, false, 0x220, 0x230},
};

// Converts a row of identical pixels through runs of every shape (single pixels, pairs and
// groups of eight) and checks each pixel against the expected value of its column parity.
void CheckKnownPixel(const KnownPixel& k, uint32_t features, bool has_alpha) {
  SCOPED_TRACE(testing::Message() << "format " << k.format << " features " << features << " Y "
                                  << int(k.y) << " Cr " << int(k.cr) << " Cb " << int(k.cb) << " A "
                                  << int(k.a) << " odd row " << k.odd_row << " alpha "
                                  << has_alpha);
  SetConverterFeatures(features);
  const uint32_t bytes = test::ConverterBytes(k.format, features);
  const uint32_t mask = has_alpha ? 0xFFFFFFFF : ColourMask(k.format);
  constexpr uint32_t kWidth = 19;
  const uint32_t runs[] = {1, 2, 16};  // x = 0 alone, 1..2, 3..18 (head, a group, tail)
  Row row(kWidth);
  std::fill(row.luma.begin(), row.luma.end(), k.y);
  std::fill(row.cr.begin(), row.cr.end(), k.cr);
  std::fill(row.cb.begin(), row.cb.end(), k.cb);
  std::fill(row.alpha.begin(), row.alpha.end(), k.a);
  test::ResetPhase();
  ASSERT_TRUE(SelectConverter(k.format, has_alpha));
  if (k.odd_row) ExchangeRowPhase();
  RowContext ctx = row.Context();
  uint32_t x = 0;
  for (uint32_t run : runs) {
    uint32_t left = run;
    while (left) {
      const uint32_t next = ActiveConverters().converter(ctx, left, x);
      ASSERT_LT(next, left);
      x += left - next;
      left = next;
    }
  }
  ASSERT_EQ(x, kWidth);
  ASSERT_EQ(ctx.dest, row.dest.data() + kWidth * bytes);
  for (uint32_t i = 0; i < kWidth; ++i) {
    const uint32_t expected = (i & 1 ? k.odd_x : k.even_x) & mask;
    EXPECT_EQ(test::ReadPixel(row.dest.data() + i * bytes, bytes), expected) << "column " << i;
  }
}

TEST(ConvertValues, KnownPixelsOfEveryRgbFormat) {
  for (const KnownPixel& k : kKnownPixels) {
    const bool alpha_format = ColourMask(k.format) != 0xFFFFFFFF;
    for (uint32_t features : {uint32_t(k.path), k.path == kSimd ? uint32_t(kVector) : 0u}) {
      if (k.path == kSimd && features == 0) continue;
      CheckKnownPixel(k, features, true);
      if (alpha_format) CheckKnownPixel(k, features, false);
    }
  }
}

TEST(ConvertValues, ReferenceColours) {
  struct Case {
    Path path;
    uint8_t y, cr, cb;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {kSimd, 16, 128, 128, 0, 1, 0},        {kTable, 16, 128, 128, 0, 1, 0},
      {kSimd, 235, 128, 128, 254, 255, 254}, {kTable, 235, 128, 128, 253, 255, 254},
      {kSimd, 255, 255, 128, 255, 176, 255}, {kTable, 255, 255, 128, 255, 154, 254},
  };
  for (const Case& c : cases) {
    for (uint32_t format : {PF_BGRX32, PF_RGBX32}) {
      SetConverterFeatures(c.path);
      Row row(1);
      row.luma[0] = c.y;
      row.cr[0] = c.cr;
      row.cb[0] = c.cb;
      ASSERT_TRUE(SelectConverter(format, false));
      RowContext ctx = row.Context();
      EXPECT_EQ(ActiveConverters().converter(ctx, 1, 0), 0u);
      const uint32_t px = test::ReadPixel(row.dest.data(), 4);
      const uint32_t expected =
          format == PF_BGRX32 ? (c.r << 16 | c.g << 8 | c.b) : (c.b << 16 | c.g << 8 | c.r);
      EXPECT_EQ(px, expected) << "path " << c.path << " Y " << int(c.y) << " Cr " << int(c.cr);
    }
  }
}

// In the table path a 16-bit format keeps only 8 - k bits of every channel: G of PF_RGB565 has
// its lowest bit clear even at full scale.
TEST(ConvertValues, TablePath565GreenKeepsFiveBits) {
  SetConverterFeatures(kTable);
  Row row(1);
  row.luma[0] = 255;  // luma 255, no chroma difference: G index 256 clamps to 255
  row.cr[0] = row.cb[0] = 128;
  ASSERT_TRUE(SelectConverter(PF_RGB565, false));
  RowContext ctx = row.Context();
  ActiveConverters().converter(ctx, 1, 0);
  EXPECT_EQ(test::ReadPixel(row.dest.data(), 2) & 0x7E0, 0x7C0u);
}

TEST(ConvertValues, FixedTables) {
  const uint8_t* luma = LumaTable();
  const int8_t* step = ChromaStepTable();
  EXPECT_EQ(step[0], -52);
  EXPECT_EQ(step[127], -1);
  EXPECT_EQ(step[128], 0);
  EXPECT_EQ(step[254], 51);
  EXPECT_EQ(step[255], 51);
  EXPECT_EQ(luma[0], 0);
  EXPECT_EQ(luma[15], 0);
  EXPECT_EQ(luma[16], 0);
  EXPECT_EQ(luma[17], 1);
  EXPECT_EQ(luma[234], 254);
  EXPECT_EQ(luma[235], 255);
  EXPECT_EQ(luma[255], 255);
}

TEST(ConvertValues, EveryFormatIsAcceptedWithoutMmxOrAlpha) {
  SetConverterFeatures(kTable);
  for (uint32_t format = 0; format < PIXEL_FORMAT_COUNT; ++format) {
    EXPECT_TRUE(SelectConverter(format, false)) << format;
    EXPECT_NE(ActiveConverters().row_routine, nullptr) << format;
  }
}

}  // namespace
}  // namespace vorn
