// Rate control: a simulated encoder whose pictures cost complexity / step bits.
#include "encode/rate_control.h"

#include <gtest/gtest.h>

#include "encode/picture_encoder.h"

namespace vorn {
namespace {

struct Scene {
  const char* name;
  double key_complexity, inter_complexity;  // bits at quantiser step 1
  uint64_t bitrate;
};

// Over ten seconds with a key picture every 50, the average rate lands near the target whatever
// the content, key pictures get more bits than the others, and the buffer stays within bounds.
TEST(RateControl, KeepsTheRateForAnyContent) {
  const Scene scenes[] = {
      {"detailed", 4e6, 1e6, 2000000},
      {"calm", 4e5, 2e4, 300000},
      {"mid", 1e6, 2e5, 800000},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    RateControl rate(scene.bitrate, 25, 1, 5);
    double total = 0, key_bits = 0, inter_bits = 0;
    int keys = 0, inters = 0;
    for (int f = 0; f < 250; ++f) {
      const bool key = f % 50 == 0;
      const uint32_t q = rate.Quantiser(key);
      ASSERT_LE(q, 15u);
      const double bits = (key ? scene.key_complexity : scene.inter_complexity) / QuantiserStep(q);
      rate.Coded(key, q, static_cast<uint64_t>(bits));
      total += bits;
      (key ? key_bits : inter_bits) += bits;
      (key ? keys : inters)++;
      if (f >= 50) {
        EXPECT_LT(rate.Fullness(), rate.BufferSize()) << "frame " << f;
      }
    }
    EXPECT_NEAR(total / 10, double(scene.bitrate), scene.bitrate * 0.15);
    EXPECT_GT(key_bits / keys, 1.5 * inter_bits / inters);
  }
}

// Content that cannot reach the rate even at the coarsest quantiser gets that quantiser, and
// the debt does not push later choices past the range.
TEST(RateControl, StaysInRangeWhenTheRateCannotBeMet) {
  RateControl rate(10000, 25, 1, 0);
  for (int f = 0; f < 30; ++f) {
    const uint32_t q = rate.Quantiser(f == 0);
    rate.Coded(f == 0, q, static_cast<uint64_t>(1e7 / QuantiserStep(q)));
  }
  EXPECT_EQ(rate.Quantiser(false), 15u);
}

}  // namespace
}  // namespace vorn
