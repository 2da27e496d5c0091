// The bound on how far the decoder's integer inverse transform strays from the exact transform,
// checked against the decoder's own routine on random and extreme coefficient sets.
#include "encode/transform_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "video/transform.h"

namespace vorn {
namespace {

// The exact pixel values the coefficients stand for, in long double.
void ExactPixels(const int16_t coefficients[64], const uint32_t matrix[64], long double out[64]) {
  const long double pi = 3.14159265358979323846264338327950288L;
  long double w[8][8];
  for (int k = 0; k < 8; ++k) {
    for (int n = 0; n < 8; ++n)
      w[k][n] = k == 0 ? 1 : std::sqrt(2.0L) * std::cos((2 * n + 1) * k * pi / 16);
  }
  for (int i = 0; i < 64; ++i) out[i] = 0;
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      const int16_t c = coefficients[u * 8 + v];
      if (c == 0) continue;
      const long double weight =
          static_cast<long double>(c) * matrix[u * 8 + v] / (524288.0L * w[u][0] * w[v][0]);
      for (int r = 0; r < 8; ++r) {
        for (int j = 0; j < 8; ++j) out[r * 8 + j] += weight * w[u][r] * w[v][j];
      }
    }
  }
}

// The root of the summed squares of the decoder's departures from the exact values.
double Departure(const int16_t coefficients[64], const uint32_t matrix[64]) {
  int32_t decoded[64];
  InverseTransform(coefficients, matrix, decoded);
  long double exact[64];
  ExactPixels(coefficients, matrix, exact);
  long double squares = 0;
  for (int i = 0; i < 64; ++i) squares += (decoded[i] - exact[i]) * (decoded[i] - exact[i]);
  return static_cast<double>(std::sqrt(squares));
}

TEST(TransformReach, BoundsTheDecodersDepartureOnRandomBlocks) {
  std::mt19937 random(41);
  double closest = 0;  // the largest share of the bound a block reached
  int bounded = 0;
  for (int round = 0; round < 20000; ++round) {
    const uint32_t q = random() % 16;
    const uint32_t* matrix = round % 2 ? IntraQuant(q) : InterQuant(q);
    // Sparse low-frequency blocks and dense ones, each value standing for up to half a pixel
    // or up to 40 pixels at its frequency, and a DC for any mean value.
    const uint32_t density = round % 3 == 0 ? 5 : static_cast<uint32_t>(random() % 101);
    const double amplitude = std::array<double, 4>{0.5, 2, 8, 40}[random() % 4];
    int16_t coefficients[64] = {};
    for (int i = 1; i < 64; ++i) {
      const bool low = (i >> 3) + (i & 7) < 4;
      if (random() % 100 < (low ? std::max(density, 30u) : density)) {
        const int32_t most = std::max(1, static_cast<int32_t>(amplitude * 524288 / matrix[i]));
        coefficients[i] =
            static_cast<int16_t>(static_cast<int32_t>(random() % (2 * most + 1)) - most);
      }
    }
    const double mean = static_cast<double>(random() % 511) - 255;
    coefficients[0] = static_cast<int16_t>(std::lround(mean * 524288 / matrix[0]));
    const double reach = InverseTransformReach(coefficients, matrix);
    if (reach == std::numeric_limits<double>::infinity()) continue;
    ++bounded;
    const double departure = Departure(coefficients, matrix);
    ASSERT_LE(departure, reach) << "round " << round;
    closest = std::max(closest, departure / reach);
    // The bound from the per-coefficient sums is never below the one from the coefficients.
    double input[64], floor[64], inputs = 0, floors = 0;
    ReachWeights(matrix, input, floor);
    for (int i = 1; i < 64; ++i) {
      if (coefficients[i] == 0) continue;
      inputs += std::abs(coefficients[i]) * input[i];
      floors += floor[i];
    }
    if (coefficients[0] != 0) floors += floor[0];
    const double dc_input = std::abs(coefficients[0]) * input[0];
    ASSERT_GE(InverseTransformReachOf(inputs, dc_input, floors), reach) << "round " << round;
  }
  // Most blocks of these sizes are bounded, and some come near the bound.
  EXPECT_GT(bounded, 15000);
  EXPECT_GT(closest, 0.5);
}

TEST(TransformReach, HalfwayValuesComeNearTheBound) {
  // A DC level alone whose exact value lies halfway between two pixel values: the decoder's
  // rounding leaves half a pixel everywhere, 4 over the block.
  int16_t coefficients[64] = {};
  const uint32_t* matrix = IntraQuant(0);
  for (int16_t level = 1; level < 2048; ++level) {
    coefficients[0] = level;
    if (std::fmod(level * 65536.0 / 524288.0, 1.0) == 0.5) break;
  }
  const double departure = Departure(coefficients, matrix);
  EXPECT_NEAR(departure, 4.0, 1e-9);
  EXPECT_GE(InverseTransformReach(coefficients, matrix), departure);
  EXPECT_LT(InverseTransformReach(coefficients, matrix), 4.25);
}

TEST(TransformReach, SumsBoundTheDeparture) {
  // A DC alone and a few low frequencies: the sums' bound stays near the least reach of 4.
  const uint32_t* matrix = IntraQuant(4);
  double input[64], floor[64];
  ReachWeights(matrix, input, floor);
  int16_t coefficients[64] = {};
  coefficients[0] = 300;
  coefficients[1] = -3;
  coefficients[8] = 2;
  double inputs = 0, floors = floor[0];
  for (const int i : {1, 8}) {
    inputs += std::abs(coefficients[i]) * input[i];
    floors += floor[i];
  }
  const double reach = InverseTransformReachOf(inputs, coefficients[0] * input[0], floors);
  EXPECT_GE(reach, InverseTransformReach(coefficients, matrix));
  EXPECT_GE(reach, Departure(coefficients, matrix));
  EXPECT_LT(reach, 4.6);
  // Sums past what 32-bit arithmetic can be shown to hold give no bound.
  EXPECT_EQ(InverseTransformReachOf(400000, 0, 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(InverseTransformReachOf(0, 1048576, 1), std::numeric_limits<double>::infinity());
}

TEST(TransformReach, CoefficientsThatCouldWrapHaveNoBound) {
  int16_t coefficients[64] = {};
  coefficients[9] = 32767;
  EXPECT_EQ(InverseTransformReach(coefficients, IntraQuant(15)),
            std::numeric_limits<double>::infinity());
  for (int i = 0; i < 64; ++i) coefficients[i] = 3000;
  EXPECT_EQ(InverseTransformReach(coefficients, InterQuant(15)),
            std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace vorn
