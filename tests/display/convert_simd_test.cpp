// Every vector loop against the plain loop of the same arithmetic, on random rows: all formats
// with a SIMD converter, with and without alpha, both row phases, every start column parity and
// alignment, and runs of 1 to 48 pixels; and whole frames through the row walk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/convert.h"
#include "display/convert_kernels.h"
#include "display/copy.h"
#include "tests/display/convert_helpers.h"
#include "tests/display/copy_helpers.h"

namespace vorn {
namespace {

struct Variant {
  std::string name;
  ConvertKernels kernels;
};

constexpr const char* kNoVectorLoops =
    "this build has no vector conversion loops to check: they are built for x86 processors only";

std::vector<Variant> VectorVariants() {
  std::vector<Variant> variants;
#if defined(__x86_64__) || defined(__i386__)
  Variant sse2{"sse2", {}};
  InitConvertKernels(sse2.kernels, CPU_MMX | CPU_SSE2, false);
  variants.push_back(sse2);
  if (ConvertAvx2Usable()) {
    Variant avx2{"avx2", {}};
    InitConvertKernels(avx2.kernels, CPU_MMX | CPU_SSE2 | CPU_AVX2, true);
    variants.push_back(avx2);
  }
#endif
  return variants;
}

struct Outcome {
  std::vector<uint8_t> dest;
  std::vector<uint32_t> leftovers;
  ptrdiff_t luma = 0, cr = 0, cb = 0, alpha = 0, out = 0;
};

// Converts `count` pixels from column x the way the row loop does: calling again with the
// leftover until nothing is left.
Outcome ConvertRun(test::Row& row, uint32_t x, uint32_t count) {
  std::fill(row.dest.begin(), row.dest.end(), 0xEE);
  RowContext ctx = row.Context();
  ctx.luma_ptr += x;
  ctx.alpha_ptr += x;
  ctx.cr_ptr += x / 2;
  ctx.cb_ptr += x / 2;
  Outcome o;
  uint32_t left = count;
  while (left) {
    const uint32_t next = ActiveConverters().converter(ctx, left, x);
    o.leftovers.push_back(next);
    if (next >= left) break;
    x += left - next;
    left = next;
  }
  o.dest = row.dest;
  o.luma = ctx.luma_ptr - row.luma.data();
  o.alpha = ctx.alpha_ptr - row.alpha.data();
  o.cr = ctx.cr_ptr - row.cr.data();
  o.cb = ctx.cb_ptr - row.cb.data();
  o.out = ctx.dest - row.dest.data();
  return o;
}

TEST(ConvertSimd, VectorLoopsMatchPlainLoops) {
  const std::vector<Variant> variants = VectorVariants();
  ASSERT_FALSE(variants.empty()) << kNoVectorLoops;
  ConvertKernels plain;
  InitConvertKernels(plain, CPU_MMX, false);
  std::mt19937 random(20240601);
  constexpr uint32_t kMaxX = 16, kMaxCount = 48;
  test::Row row(kMaxX + kMaxCount + 8);
  SetConverterFeatures(test::kSimd);
  for (uint32_t format = 0; format < PF_YV12; ++format) {
    for (bool has_alpha : {false, true}) {
      for (bool odd_row : {false, true}) {
        test::ResetPhase();
        ASSERT_TRUE(SelectConverter(format, has_alpha));
        if (odd_row) ExchangeRowPhase();
        for (uint32_t x = 0; x < kMaxX; ++x) {
          for (uint32_t count = 1; count <= kMaxCount; ++count) {
            for (auto* plane : {&row.luma, &row.cr, &row.cb, &row.alpha}) {
              for (uint8_t& v : *plane) v = static_cast<uint8_t>(random());
            }
            UseConvertKernels(plain);
            const Outcome want = ConvertRun(row, x, count);
            for (const Variant& v : variants) {
              UseConvertKernels(v.kernels);
              const Outcome got = ConvertRun(row, x, count);
              SCOPED_TRACE(testing::Message()
                           << v.name << " format " << format << " alpha " << has_alpha
                           << " odd row " << odd_row << " x " << x << " count " << count);
              ASSERT_EQ(got.dest, want.dest);
              ASSERT_EQ(got.leftovers, want.leftovers);
              ASSERT_EQ(got.luma, want.luma);
              ASSERT_EQ(got.alpha, want.alpha);
              ASSERT_EQ(got.cr, want.cr);
              ASSERT_EQ(got.cb, want.cb);
              ASSERT_EQ(got.out, want.out);
            }
          }
        }
      }
    }
  }
  SetConverterFeatures(test::kSimd);  // back to the loops the feature word picks
}

// Whole frames of odd and even widths and heights, written to destination rows at odd addresses
// and pitches that are no multiple of the pixel size: the wide vector steps meet row ends, the
// last step of every row and unaligned stores. Both row phases come up on every frame.
TEST(ConvertSimd, WholeFramesMatchPlainLoops) {
  const std::vector<Variant> variants = VectorVariants();
  ASSERT_FALSE(variants.empty()) << kNoVectorLoops;
  ConvertKernels plain;
  InitConvertKernels(plain, CPU_MMX, false);
  const struct {
    uint32_t width, height;
    uint32_t offset, pad;  // destination start past an aligned address; bytes after each row
  } frames[] = {{1, 1, 0, 0},  {7, 3, 1, 3},   {33, 5, 3, 1},   {64, 2, 0, 0},
                {67, 9, 2, 5}, {131, 7, 1, 0}, {256, 3, 5, 32}, {1023, 5, 3, 7}};
  const uint32_t formats[] = {PF_BGR24, PF_RGB24, PF_BGRX32, PF_RGBA32,  PF_RGB565,
                              PF_P8,    PF_YUY2,  PF_UYVY,   PF_ARGB4444};
  SetConverterFeatures(test::kSimd);
  uint32_t seed = 1;
  for (const auto& fr : frames) {
    for (bool has_alpha : {false, true}) {
      test::TestFrame f(fr.width, fr.height, has_alpha);
      f.Randomize(seed++);
      for (uint32_t format : formats) {
        const uint32_t bytes = test::ConverterBytes(format, test::kSimd);
        const int32_t pitch = static_cast<int32_t>(fr.width * bytes + fr.pad);
        auto convert = [&](const ConvertKernels& kernels) {
          std::vector<uint8_t> memory(64 + fr.offset + pitch * fr.height + 64, test::GUARD);
          UseConvertKernels(kernels);
          test::ResetPhase();
          EXPECT_TRUE(SelectConverter(format, has_alpha));
          CopyAllRows(memory.data() + 64 + fr.offset, fr.height, pitch, fr.height, f.Buffer(),
                      fr.width, format);
          return memory;
        };
        const std::vector<uint8_t> want = convert(plain);
        for (const Variant& v : variants) {
          SCOPED_TRACE(testing::Message() << v.name << " format " << format << " alpha "
                                          << has_alpha << " " << fr.width << "x" << fr.height
                                          << " offset " << fr.offset << " pitch " << pitch);
          ASSERT_EQ(convert(v.kernels), want);
        }
      }
    }
  }
  SetConverterFeatures(test::kSimd);
}

}  // namespace
}  // namespace vorn
