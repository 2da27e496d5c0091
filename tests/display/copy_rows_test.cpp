// The row walks of a frame copy: geometry of every scaling mode, grayscale, swapped chroma,
// alpha as luma, staging and chunking, changed-block copies, and YV12 plane placement.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/cpu.h"
#include "display/convert.h"
#include "display/copy.h"
#include "tests/display/convert_helpers.h"
#include "tests/display/copy_helpers.h"

namespace vorn {
namespace {

using test::GUARD;
using test::kTable;
using test::kVector;
using test::Path;
using test::TestFrame;

uint32_t Flags(uint32_t format, uint32_t mode, uint32_t extra = 0) {
  return format | mode << DISPLAY_OPTION_SHIFT | extra;
}

// Destination bytes per pixel of a format before width doubling.
uint32_t PixelBytes(uint32_t format) {
  if (format == PF_P8 || format == PF_YV12) return 1;
  if (format == PF_BGR24 || format == PF_RGB24) return 3;
  return format <= PF_RGBA32 ? 4 : 2;
}

// Destination memory: `rows` rows of `pitch` bytes plus the two YV12 chroma planes.
struct Dest {
  int32_t pitch;
  uint32_t rows;
  std::vector<uint8_t> bytes;
  Dest(int32_t p, uint32_t r) : pitch(p), rows(r), bytes(p * r + 2 * (p / 2) * (r / 2), GUARD) {}
  uint8_t* Row(uint32_t r) { return bytes.data() + r * pitch; }
  const uint8_t* Row(uint32_t r) const { return bytes.data() + r * pitch; }
  std::vector<uint8_t> RowBytes(uint32_t r, uint32_t n) const { return {Row(r), Row(r) + n}; }
};

// Selects the converters for a copy, starting from the even-row dither phase.
void Select(uint32_t flags, bool has_alpha) {
  test::ResetPhase();
  ASSERT_TRUE(SelectConverter(flags, has_alpha));
}

Dest CopyAll(TestFrame& f, uint32_t flags, int32_t pitch, uint32_t dest_rows) {
  Dest d(pitch, dest_rows);
  Select(flags, !f.alpha.empty());
  CopyAllRows(d.Row(0), f.height, pitch, dest_rows, f.Buffer(), f.width, flags);
  return d;
}

// YUY2 bytes of source row r using chroma row c: pairs (Y0, Cb, Y1, Cr), a lone last pixel (Y, Cb).
std::vector<uint8_t> Yuy2Row(TestFrame& f, uint32_t r, uint32_t c) {
  std::vector<uint8_t> out;
  for (uint32_t x = 0; x < f.width; ++x) {
    out.push_back(f.Y(r, x));
    out.push_back(x & 1 ? f.Cr(c, x / 2) : f.Cb(c, x / 2));
  }
  return out;
}

TEST(CopyRows, Yuy2FrameRowByRow) {
  TestFrame f(7, 5);
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    Dest d = CopyAll(f, PF_YUY2, 32, 5);
    for (uint32_t r = 0; r < 5; ++r) {
      EXPECT_EQ(d.RowBytes(r, 14), Yuy2Row(f, r, r / 2)) << r;
      EXPECT_EQ(d.Row(r)[14], GUARD);
    }
  }
}

// Only the even source rows, each on the destination row of the same index with its own chroma
// row (source row 2 uses chroma row 1), including the last row of an odd row count.
TEST(CopyRows, InterlacedModeConvertsEvenRowsWithTheirChroma) {
  TestFrame f(6, 7);
  SetConverterFeatures(kTable);
  Dest d = CopyAll(f, Flags(PF_YUY2, SCALE_INTERLACED), 16, 7);
  for (uint32_t r = 0; r < 7; ++r) {
    if (r % 2 == 0) {
      EXPECT_EQ(d.RowBytes(r, 12), Yuy2Row(f, r, r / 2)) << r;
    } else {
      EXPECT_EQ(d.RowBytes(r, 16), std::vector<uint8_t>(16, GUARD)) << r;
    }
  }
}

TEST(CopyRows, GrayscaleSwappedChromaAndAlphaAsLuma) {
  SetConverterFeatures(kTable);
  // Wider than one grayscale run of 256 pixels.
  TestFrame f(300, 3, true);
  Dest gray = CopyAll(f, PF_YUY2 | COPY_GRAYSCALE, 600, 3);
  Dest swapped = CopyAll(f, PF_YUY2 | COPY_SWAP_CHROMA, 600, 3);
  Dest alpha = CopyAll(f, PF_YUY2 | COPY_ALPHA_AS_LUMA, 600, 3);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t x = 0; x < 300; ++x) {
      const uint8_t* g = gray.Row(r) + 2 * x;
      ASSERT_EQ(g[0], f.Y(r, x));
      ASSERT_EQ(g[1], 128);
      const uint8_t* s = swapped.Row(r) + 2 * x;
      ASSERT_EQ(s[1], x & 1 ? f.Cb(r / 2, x / 2) : f.Cr(r / 2, x / 2));
      ASSERT_EQ(alpha.Row(r)[2 * x], f.A(r, x));
    }
  }
  // Alpha as luma reads the alpha plane as luma and luma as alpha.
  Dest argb = CopyAll(f, PF_BGRA32 | COPY_ALPHA_AS_LUMA, 1200, 3);
  EXPECT_EQ(argb.Row(1)[4 * 5 + 3], f.Y(1, 5));
}

// The doubling and interlacing modes, for every packed format on both paths, against the plain
// copy: doubled rows repeat it, doubled widths repeat each pixel, interlaced rows leave the rows
// between untouched. The width crosses several staging chunks.
std::vector<uint8_t> Widen(const std::vector<uint8_t>& row, uint32_t format) {
  std::vector<uint8_t> out;
  if (format == PF_YUY2 || format == PF_UYVY) {
    const uint32_t luma = format == PF_YUY2 ? 0 : 1;
    for (size_t i = 0; i < row.size(); i += 4) {
      for (uint32_t half = 0; half < 2; ++half) {
        uint8_t pair[4];
        pair[luma] = pair[luma + 2] = row[i + luma + 2 * half];
        pair[1 - luma] = row[i + 1 - luma];
        pair[3 - luma] = row[i + 3 - luma];
        out.insert(out.end(), pair, pair + 4);
      }
    }
    return out;
  }
  const uint32_t bytes = PixelBytes(format);
  for (size_t i = 0; i < row.size(); i += bytes) {
    out.insert(out.end(), row.begin() + i, row.begin() + i + bytes);
    out.insert(out.end(), row.begin() + i, row.begin() + i + bytes);
  }
  return out;
}

TEST(CopyRows, ScalingModesRepeatThePlainCopy) {
  TestFrame f(300, 3, true);
  f.Randomize(7);
  constexpr int32_t kPitch = 300 * 8 + 16;
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    for (uint32_t format = 0; format < PF_YV12; ++format) {
      const uint32_t row_bytes = 300 * PixelBytes(format);
      const Dest plain = CopyAll(f, format, kPitch, 6);
      for (uint32_t mode = 1; mode < 8; ++mode) {
        if (mode == SCALE_INTERLACED) continue;
        SCOPED_TRACE(testing::Message()
                     << "path " << path << " format " << format << " mode " << mode);
        Dest d = CopyAll(f, Flags(format, mode), kPitch, 6);
        const bool wide = mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH ||
                          mode == SCALE_DOUBLE_WIDTH_INTERLACED;
        const bool two_rows = mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH;
        const bool gaps =
            mode == SCALE_DOUBLE_HEIGHT_INTERLACED || mode == SCALE_DOUBLE_WIDTH_INTERLACED;
        const uint32_t n = wide ? 2 * row_bytes : row_bytes;
        for (uint32_t r = 0; r < 3; ++r) {
          std::vector<uint8_t> want = plain.RowBytes(r, row_bytes);
          if (wide) want = Widen(want, format);
          const uint32_t first = two_rows || gaps ? 2 * r : r;
          ASSERT_EQ(d.RowBytes(first, n), want) << "row " << r;
          ASSERT_EQ(d.Row(first)[n], GUARD);
          if (two_rows) {
            ASSERT_EQ(d.RowBytes(first + 1, n), want) << "row " << r;
          }
          if (gaps) {
            ASSERT_EQ(d.Row(first + 1)[0], GUARD);
          }
        }
      }
    }
  }
}

// Staged 24-bit output is the 32-bit output without its top bytes.
TEST(CopyRows, PackedRgb24MatchesRgbx32) {
  TestFrame f(301, 2);
  f.Randomize(3);
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    for (auto [f24, f32] : {std::pair{PF_BGR24, PF_BGRX32}, std::pair{PF_RGB24, PF_RGBX32}}) {
      Dest d24 = CopyAll(f, f24, 1300, 2);
      Dest d32 = CopyAll(f, f32, 1300, 2);
      for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t x = 0; x < 301; ++x) {
          ASSERT_EQ(test::ReadPixel(d24.Row(r) + 3 * x, 3), test::ReadPixel(d32.Row(r) + 4 * x, 4))
              << "path " << path << " row " << r << " x " << x;
        }
        ASSERT_EQ(d24.Row(r)[903], GUARD);
      }
    }
  }
}

TEST(CopyRows, NegativePitchWritesUpwards) {
  TestFrame f(37, 5);
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    for (uint32_t format : {PF_RGB565, PF_YUY2, PF_UYVY}) {
      const Dest up = CopyAll(f, format, 80, 5);
      Dest down(80, 5);
      Select(format, false);
      CopyAllRows(down.Row(4), 5, -80, 5, f.Buffer(), 37, format);
      for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(down.RowBytes(4 - r, 80), up.RowBytes(r, 80))
            << "path " << path << " format " << format << " row " << r;
      }
    }
  }
}

// Converts only the marked blocks: with every block marked it matches the whole-frame copy in
// every format and mode; with a sparse map it writes exactly the marked blocks.
struct BlockMap {
  uint32_t pitch;
  std::vector<uint8_t> bytes;
  BlockMap(uint32_t columns, uint32_t rows, uint8_t fill)
      : pitch(columns), bytes(columns * rows + 16, fill) {}
  bool Changed(uint32_t x, uint32_t y) const { return bytes[(y / 16) * pitch + x / 16]; }
};

Dest CopyBlocks(TestFrame& f, uint32_t flags, int32_t pitch, uint32_t dest_rows,
                const BlockMap& map) {
  Dest d(pitch, dest_rows);
  Select(flags, !f.alpha.empty());
  CopyChangedBlocks(d.Row(0), f.height, pitch, dest_rows, f.Buffer(), f.width, flags,
                    map.bytes.data(), map.pitch);
  return d;
}

// The changed-block copy converts row by row; a whole-frame copy may convert the frame in one
// call. Both give the same bytes on every path: the table path, the SIMD path's plain loops, its
// SSE2 loops and the processor's best loops.
TEST(CopyBlocks, AllBlocksChangedMatchesWholeFrameCopy) {
  TestFrame f(41, 35, true);
  f.Randomize(11);
  const BlockMap all(3, 3, 1);
  const uint32_t best = kVector | (DetectProcessorFeatures() & CPU_AVX2);
  for (uint32_t path : {uint32_t{kTable}, uint32_t{test::kSimd}, uint32_t{kVector}, best}) {
    SetConverterFeatures(path);
    for (uint32_t format = 0; format < PIXEL_FORMAT_COUNT; ++format) {
      for (uint32_t mode = 0; mode < 8; ++mode) {
        for (uint32_t extra : {0u, COPY_GRAYSCALE}) {
          SCOPED_TRACE(testing::Message() << "path " << path << " format " << format << " mode "
                                          << mode << " extra " << extra);
          const uint32_t flags = Flags(format, mode, extra);
          const Dest whole = CopyAll(f, flags, 41 * 8, 70);
          const Dest blocks = CopyBlocks(f, flags, 41 * 8, 70, all);
          ASSERT_EQ(blocks.bytes, whole.bytes);
        }
      }
    }
  }
}

TEST(CopyBlocks, SparseMapsWriteOnlyTheirBlocks) {
  TestFrame f(41, 35, true);
  f.Randomize(5);
  std::mt19937 random(99);
  std::vector<BlockMap> maps;
  maps.emplace_back(3, 3, 0);  // nothing changed: nothing written
  maps.emplace_back(3, 3, 0);
  for (uint32_t r = 0; r < 3; ++r) maps.back().bytes[r * 3 + 1] = 1;  // block column 1 only
  for (int i = 0; i < 4; ++i) {
    maps.emplace_back(3, 3, 0);
    for (uint32_t b = 0; b < 9; ++b) maps.back().bytes[b] = random() & 1;
  }
  for (Path path : {kTable, kVector}) {
    SetConverterFeatures(path);
    for (uint32_t format = 0; format < PF_YV12; ++format) {
      const uint32_t bytes = PixelBytes(format);
      Dest whole = CopyAll(f, format, 41 * 4, 35);
      for (const BlockMap& map : maps) {
        Dest d = CopyBlocks(f, format, 41 * 4, 35, map);
        for (uint32_t y = 0; y < 35; ++y) {
          for (uint32_t x = 0; x < 41; ++x) {
            const uint32_t at = y * 41 * 4 + x * bytes;
            const std::vector<uint8_t> got(d.bytes.begin() + at, d.bytes.begin() + at + bytes);
            const std::vector<uint8_t> want =
                map.Changed(x, y) ? std::vector<uint8_t>(whole.bytes.begin() + at,
                                                         whole.bytes.begin() + at + bytes)
                                  : std::vector<uint8_t>(bytes, GUARD);
            ASSERT_EQ(got, want) << "path " << path << " format " << format << " x " << x << " y "
                                 << y;
          }
        }
      }
    }
  }
}

TEST(CopyBlocks, UnchangedRowsStillAdvanceTheRowPhase) {
  SetConverterFeatures(kVector);
  TestFrame f(20, 3);
  const BlockMap none(2, 1, 0);
  const Dest d = CopyBlocks(f, PF_XRGB1555, 64, 3, none);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(d.bytes.size(), GUARD));
  // Three rows exchanged the phase three times: the next copy of this layout starts odd.
  ASSERT_TRUE(SelectConverter(PF_XRGB1555, false));
  EXPECT_EQ(test::FirstPixel(PF_XRGB1555), 0x51Fu);
}

// The 4:2:2 and YV12 converters read no row phase, so their walks swap it once at the end instead
// of after every row: the state left behind must be the same.
TEST(CopyBlocks, PhaseFreeFormatsStillAdvanceTheRowPhase) {
  SetConverterFeatures(kVector);
  TestFrame f(20, 3);
  const BlockMap all(2, 1, 1);
  Select(PF_XRGB1555, false);
  const uint32_t even = test::FirstPixel(PF_XRGB1555);
  ExchangeRowPhase();
  const uint32_t odd = test::FirstPixel(PF_XRGB1555);
  ASSERT_NE(even, odd);
  for (uint32_t format : {PF_YUY2, PF_UYVY, PF_YV12}) {
    for (uint32_t rows : {2u, 3u}) {
      for (bool blocks : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " rows " << rows << " blocks " << blocks);
        Select(PF_XRGB1555, false);  // even phase
        ASSERT_TRUE(SelectConverter(format, false));
        Dest d(64, rows);
        if (blocks) {
          CopyChangedBlocks(d.Row(0), rows, 64, rows, f.Buffer(), 20, format, all.bytes.data(),
                            all.pitch);
        } else {
          CopyAllRows(d.Row(0), rows, 64, rows, f.Buffer(), 20, format);
        }
        ASSERT_TRUE(SelectConverter(PF_XRGB1555, false));
        EXPECT_EQ(test::FirstPixel(PF_XRGB1555), rows & 1 ? odd : even);
      }
    }
  }
}

// In the interlaced mode converted row r is source row 2r: it must consult that row's block row.
TEST(CopyBlocks, InterlacedModeUsesTheMapRowOfEachSourceRow) {
  SetConverterFeatures(kTable);
  TestFrame f(16, 40);
  BlockMap map(1, 3, 0);
  map.bytes[1] = 1;  // source rows 16-31
  const uint32_t flags = Flags(PF_YUY2, SCALE_INTERLACED);
  const Dest whole = CopyAll(f, flags, 32, 40);
  Dest d = CopyBlocks(f, flags, 32, 40, map);
  for (uint32_t r = 0; r < 40; ++r) {
    const bool written = r >= 16 && r < 32 && r % 2 == 0;
    EXPECT_EQ(d.RowBytes(r, 32), written ? whole.RowBytes(r, 32) : std::vector<uint8_t>(32, GUARD))
        << r;
  }
}

// YV12: Y plane of pitch P and H rows, then V and U planes of pitch P/2 and H/2 rows.
struct Yv12Layout {
  uint32_t pitch, height;
  size_t Size() const { return pitch * height + 2 * (pitch / 2) * (height / 2); }
  size_t V() const { return pitch * height; }
  size_t U() const { return V() + (pitch / 2) * (height / 2); }
};

TEST(CopyYv12, PlanesAtTheirPlaces) {
  SetConverterFeatures(kTable);
  TestFrame f(6, 4);
  const Yv12Layout l{8, 4};
  std::vector<uint8_t> d(l.Size(), GUARD);
  Select(PF_YV12, false);
  CopyAllRows(d.data(), 4, 8, 4, f.Buffer(), 6, PF_YV12);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(d[r * 8 + x], f.Y(r, x));
    EXPECT_EQ(d[r * 8 + 6], GUARD);
  }
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(d[l.V() + r * 4 + x], f.Cr(r, x));
      EXPECT_EQ(d[l.U() + r * 4 + x], f.Cb(r, x));
    }
    EXPECT_EQ(d[l.V() + r * 4 + 3], GUARD);
    EXPECT_EQ(d[l.U() + r * 4 + 3], GUARD);
  }
}

// Odd sizes: a chroma row of ceil(w/2) bytes does not fit in pitch/2, and ceil(rows/2) chroma
// rows do not fit in height/2. Only the described memory is written (the vector is exactly that
// big, so a sanitizer build catches any byte beyond it), and what fits is right.
TEST(CopyYv12, OddSizesStayInsideTheDestination) {
  SetConverterFeatures(kTable);
  TestFrame f(9, 5);
  for (uint32_t mode : {SCALE_NONE, SCALE_DOUBLE_HEIGHT, SCALE_DOUBLE_WIDTH, SCALE_DOUBLE_BOTH}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const bool wide = mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH;
    const bool tall = mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH;
    const Yv12Layout l{wide ? 18u : 9u, tall ? 10u : 5u};
    std::vector<uint8_t> d(l.Size(), GUARD);
    const uint32_t flags = Flags(PF_YV12, mode);
    Select(flags, false);
    CopyAllRows(d.data(), 5, l.pitch, l.height, f.Buffer(), 9, flags);
    const uint32_t cp = l.pitch / 2;
    for (uint32_t r = 0; r < l.height / 2; ++r) {
      for (uint32_t x = 0; x < cp; ++x) {
        const uint32_t source_row = (tall ? r / 2 : r), source_x = wide ? x / 2 : x;
        ASSERT_EQ(d[l.V() + r * cp + x], f.Cr(source_row, source_x)) << r << " " << x;
        ASSERT_EQ(d[l.U() + r * cp + x], f.Cb(source_row, source_x)) << r << " " << x;
      }
    }
    for (uint32_t r = 0; r < l.height; ++r) {
      const uint32_t source_row = tall ? r / 2 : r;
      ASSERT_EQ(d[r * l.pitch + l.pitch - 1], f.Y(source_row, 8));
    }
  }
}

// A bottom-up YV12 buffer is walked upwards in all three planes, inside the caller's memory.
TEST(CopyYv12, NegativePitch) {
  SetConverterFeatures(kTable);
  TestFrame f(8, 4);
  const Yv12Layout l{8, 4};
  std::vector<uint8_t> d(l.Size(), GUARD);
  Select(PF_YV12, false);
  CopyAllRows(d.data() + 3 * 8, 4, -8, 4, f.Buffer(), 8, PF_YV12);
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(d[(3 - r) * 8 + 5], f.Y(r, 5));
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(d[l.V() + (1 - r) * 4 + x], f.Cr(r, x));
      EXPECT_EQ(d[l.U() + (1 - r) * 4 + x], f.Cb(r, x));
    }
  }
}

}  // namespace
}  // namespace vorn
