/*
 * Checks InverseRealTransform, CosineTransform and both complex FFT directions against direct
 * double-precision sums of their definitions. Errors are measured relative to the root-mean-square
 * size of the exact result and must stay below a bound that grows with log2 of the length. Areas
 * holds the index words and tables the transforms build when first called; the tests also run
 * smaller lengths on areas built for 4096 and check that a repeated call leaves the tables
 * unchanged.
 */
#include "audio/audio_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Work areas for transforms of up to 4096 floats.
struct Areas {
  std::vector<uint32_t> index = std::vector<uint32_t>(TransformIndexWords(4096), 0);
  // Tables sized for 4096 floats of kind 1.
  std::vector<float> tables = std::vector<float>(TransformTableFloats(4096, 1), 0.0f);
};

std::vector<double> InverseRealReference(const std::vector<float>& a) {
  const size_t n = a.size();
  std::vector<double> cosines(n), sines(n), out(n);
  for (size_t i = 0; i < n; ++i) {
    cosines[i] = std::cos(2 * kPi * double(i) / double(n));
    sines[i] = std::sin(2 * kPi * double(i) / double(n));
  }
  for (size_t k = 0; k < n; ++k) {
    // The constant term a[0] and the alternating Nyquist term a[1] are both halved.
    double sum = (double(a[0]) + double(a[1]) * (k % 2 ? -1.0 : 1.0)) / 2;
    for (size_t j = 1; j < n / 2; ++j) {
      const size_t phase = (j * k) % n;
      sum += double(a[2 * j]) * cosines[phase] + double(a[2 * j + 1]) * sines[phase];
    }
    out[k] = sum;
  }
  return out;
}

std::vector<double> CosineReference(const std::vector<float>& a) {
  const size_t n = a.size();
  std::vector<double> cosines(4 * n), out(n);
  // cos(pi * i / (2n)) for i below 4n covers one full period, so any product j * (2k + 1) reduces
  // modulo 4n.
  for (size_t i = 0; i < 4 * n; ++i) cosines[i] = std::cos(kPi * double(i) / double(2 * n));
  for (size_t k = 0; k < n; ++k) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) sum += double(a[j]) * cosines[(j * (2 * k + 1)) % (4 * n)];
    out[k] = sum;
  }
  return out;
}

std::vector<double> ComplexReference(const std::vector<float>& a, int sign) {
  const size_t m = a.size() / 2;
  std::vector<double> out(a.size());
  for (size_t k = 0; k < m; ++k) {
    double re = 0, im = 0;
    for (size_t j = 0; j < m; ++j) {
      // Reducing j * k modulo m keeps the angle small; sign 1 and -1 choose the direction of the
      // exponent.
      const double t = sign * 2 * kPi * double((j * k) % m) / double(m);
      re += a[2 * j] * std::cos(t) - a[2 * j + 1] * std::sin(t);
      im += a[2 * j] * std::sin(t) + a[2 * j + 1] * std::cos(t);
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
  return out;
}

// Largest error relative to the root-mean-square size of the exact result.
double RelativeError(const std::vector<float>& got, const std::vector<double>& want) {
  double worst = 0, energy = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    energy += want[i] * want[i];
  }
  // Example: an exact result of root-mean-square 0.5 and a worst difference of 1e-6 give 2e-6.
  return worst / std::sqrt(energy / double(want.size()));
}

std::vector<float> RandomInput(uint32_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> a(n);
  for (float& x : a) x = value(rng);
  return a;
}

// Single precision over up to 12 radix-2 levels: about a unit of 2^-24 per level, relative to the
// size of the result.
double Tolerance(uint32_t n) {
  // For 4096: 1.5e-7 * 12 + 3e-7 = 2.1e-6.
  return 1.5e-7 * std::log2(double(n)) + 3e-7;
}

// Every power of two from 4 to 4096, in fresh areas (tables built for exactly that length) and in
// areas already built for 4096 (the smaller transforms run on the sub-tables).
TEST(AudioTransform, BothTransformsMatchTheirDefinitions) {
  std::mt19937 rng(7);
  Areas big_real, big_cosine;
  std::vector<float> warm(4096, 0.0f);
  // All-zero transforms of 4096 build the shared tables before any smaller length uses them.
  InverseRealTransform(4096, warm.data(), big_real.index.data(), big_real.tables.data());
  CosineTransform(4096, warm.data(), big_cosine.index.data(), big_cosine.tables.data());
  for (uint32_t n = 4; n <= 4096; n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<float> input = RandomInput(n, rng);
    const std::vector<double> real_want = InverseRealReference(input);
    const std::vector<double> cosine_want = CosineReference(input);
    for (int built_for_4096 = 0; built_for_4096 < 2; ++built_for_4096) {
      Areas fresh_real, fresh_cosine;
      Areas& real_areas = built_for_4096 ? big_real : fresh_real;
      Areas& cosine_areas = built_for_4096 ? big_cosine : fresh_cosine;
      std::vector<float> a = input;
      InverseRealTransform(n, a.data(), real_areas.index.data(), real_areas.tables.data());
      EXPECT_LT(RelativeError(a, real_want), Tolerance(n)) << "real, shared " << built_for_4096;
      a = input;
      CosineTransform(n, a.data(), cosine_areas.index.data(), cosine_areas.tables.data());
      EXPECT_LT(RelativeError(a, cosine_want), Tolerance(n)) << "cosine, shared " << built_for_4096;
    }
  }
}

TEST(AudioTransform, ComplexFftBothDirections) {
  std::mt19937 rng(11);
  Areas areas;
  BuildTwiddleTable(1024, areas.tables.data());
  for (uint32_t n = 4; n <= 4096; n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<float> input = RandomInput(n, rng);
    for (int sign : {1, -1}) {
      std::vector<float> a = input;
      (sign > 0 ? ComplexFftPlus : ComplexFftMinus)(n, a.data(), areas.index.data() + 2, 1024,
                                                    areas.tables.data(), PlainTransformStages());
      EXPECT_LT(RelativeError(a, ComplexReference(input, sign)), Tolerance(n)) << sign;
    }
  }
}

TEST(AudioTransform, SmallCases) {
  Areas areas;
  std::vector<float> a(8, 0.0f);
  a[0] = 2;
  InverseRealTransform(8, a.data(), areas.index.data(), areas.tables.data());
  // Only a[0] = 2 set: every output is 2 / 2 = 1.
  for (float x : a) EXPECT_NEAR(x, 1.0f, 1e-6f);
  a.assign(8, 0.0f);
  a[1] = 2;
  InverseRealTransform(8, a.data(), areas.index.data(), areas.tables.data());
  // Only a[1] = 2 set: outputs alternate between +1 and -1.
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(a[k], k % 2 ? -1.0f : 1.0f, 1e-6f) << k;

  Areas cosine_areas;
  for (uint32_t n : {2u, 4u, 512u}) {
    a.assign(n, 0.0f);
    a[0] = 1;
    CosineTransform(n, a.data(), cosine_areas.index.data(), cosine_areas.tables.data());
    // Only a[0] = 1 set: every output is cos(0) = 1.
    for (uint32_t k = 0; k < n; ++k) EXPECT_NEAR(a[k], 1.0f, 1e-6f) << n << " " << k;
  }
}

// A second call with the same length leaves the tables alone (poisoned tables would show).
TEST(AudioTransform, TablesAreBuiltOnce) {
  Areas areas;
  std::vector<float> a(1024, 0.0f);
  CosineTransform(1024, a.data(), areas.index.data(), areas.tables.data());
  EXPECT_EQ(areas.index[0], 256u);
  EXPECT_EQ(areas.index[1], 1024u);
  const std::vector<float> built = areas.tables;
  // A shorter length on areas built for 1024 must also leave the tables and the two index words
  // alone.
  CosineTransform(512, a.data(), areas.index.data(), areas.tables.data());
  CosineTransform(1024, a.data(), areas.index.data(), areas.tables.data());
  EXPECT_EQ(areas.tables, built);
  EXPECT_EQ(areas.index[0], 256u);
  EXPECT_EQ(areas.index[1], 1024u);
}

}  // namespace
}  // namespace vorn
