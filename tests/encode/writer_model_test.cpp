#include <gtest/gtest.h>

#include "support/picture_model.h"
#include "video/transform.h"

namespace vorn {
namespace {

// The model's own transform against the worked DC example; the matrices it uses are the
// decoder's, checked against their known values in the transform tests.
TEST(WriterModel, TransformOfADcBlock) {
  std::array<int16_t, 64> coefficients{};
  coefficients[0] = 1024;  // DC only, quantiser 0: (32 * 1024 + 127) >> 8 = 128 everywhere
  int32_t p[64];
  WriterInverseTransform(coefficients, IntraQuant(0), p);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 128);
}

// A 32x16 plane of simple blocks against pixels worked out by hand.
TEST(WriterModel, SimpleBlocks) {
  PlaneDesc plane;
  plane.width = 32;
  plane.height = 16;
  BlockDesc fill;
  fill.type = kBlockFill;
  fill.colour = 9;
  BlockDesc pattern;
  pattern.type = kBlockPattern;
  pattern.colour_a = 1;
  pattern.colour_b = 2;
  pattern.pattern.fill(0x81);  // leftmost and rightmost pixel take B
  BlockDesc scaled;
  scaled.type = kBlockScaled;
  scaled.sub_type = kBlockRaw;
  for (int i = 0; i < 64; ++i) scaled.pixels[i] = static_cast<uint8_t>(i);
  BlockDesc motion;
  motion.type = kBlockMotion;
  motion.x_offset = -15;  // before the plane's first pixel in row 0: refused
  BlockDesc run;
  run.type = kBlockRun;
  run.run_pattern = 7;  // rows alternate direction
  run.runs = {{16, true, {5}}, {16, false, {}}, {16, true, {6}}, {15, true, {7}}};
  for (int i = 0; i < 16; ++i) run.runs[1].colours.push_back(static_cast<uint8_t>(100 + i));
  run.run_last_colour = 8;
  BlockDesc odd_scaled;
  odd_scaled.type = kBlockScaled;
  BlockDesc skip;
  plane.rows = {{motion, fill, scaled}, {run, skip, odd_scaled}};

  std::vector<uint8_t> reference(32 * 16), before(32 * 16, 0xEE);
  for (size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<uint8_t>(i * 3);
  const PlaneModel m = ModelPlane(plane, false, reference, before, 1);
  auto at = [&](int x, int y) { return m.pixels[y * 32 + x]; };
  EXPECT_EQ(at(0, 0), 0xEE);  // refused motion writes nothing
  EXPECT_EQ(at(8, 3), 9);     // fill
  EXPECT_EQ(at(16, 0), 0);    // scaled raw: pixel (0, 0) doubled
  EXPECT_EQ(at(19, 1), 1);    // (0, 1)
  EXPECT_EQ(at(31, 15), 63);  // (7, 7)
  EXPECT_EQ(at(0, 8), 5);     // run order 7: rows left to right, then right to left
  EXPECT_EQ(at(0, 9), 5);
  EXPECT_EQ(at(0, 10), 100);  // the second run: one colour per pixel
  EXPECT_EQ(at(7, 10), 107);
  EXPECT_EQ(at(7, 11), 108);
  EXPECT_EQ(at(0, 11), 115);
  EXPECT_EQ(at(1, 15), 7);
  EXPECT_EQ(at(0, 15), 8);  // 63 positions filled: the last takes one more colour
  EXPECT_EQ(at(8, 8), reference[8 * 32 + 8]);  // skip
  // Luma map: one cell per 16x16 area. The skip's cell was marked before it (even by the refused
  // motion block), so it does not count as unchanged.
  EXPECT_EQ(m.unchanged_blocks, 0u);
  EXPECT_EQ(m.map, (std::vector<uint8_t>{1, 1}));
  for (uint8_t known : m.predicted) ASSERT_EQ(known, 1);

  plane.rows[0][0] = pattern;
  const PlaneModel p = ModelPlane(plane, true, reference, before, 0);
  EXPECT_EQ(p.pixels[0], 2);
  EXPECT_EQ(p.pixels[1], 1);
  EXPECT_EQ(p.pixels[7], 2);
  EXPECT_EQ(p.unchanged_blocks, 1u);  // without a map every skip counts
}

}  // namespace
}  // namespace vorn
