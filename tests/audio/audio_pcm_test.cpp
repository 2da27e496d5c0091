/*
 * Tests conversion of float samples to 16-bit PCM and the crossfade of a block's head with the
 * saved tail. Each operation has a plain and an SSE2 variant, and the two must give the same
 * samples.
 */
#include "audio/audio_pcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vorn {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(AudioPcm, SampleRoundsTiesToEvenAndClips) {
  struct Case {
    float value;
    int16_t want;
  };
  const Case cases[] = {
      {0.5f, 0},           {1.5f, 2},         {2.5f, 2},         {-0.5f, 0},
      {-1.5f, -2},         {-2.5f, -2},       {0.49999997f, 0},  {32766.5f, 32766},
      {32767.49f, 32767},  {32767.5f, 32767}, {40000.0f, 32767}, {-32768.5f, -32768},
      {-40000.0f, -32768}, {3.0e9f, 32767},   {1.0e30f, 32767},  {-3.0e9f, -32768},
      {kInf, 32767},       {-kInf, -32768},   {kNaN, 0},         {-kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcmSample(c.value, 1.0f), c.want) << c.value;
    int16_t plain, wide[8];
    const float eight[8] = {c.value, c.value, c.value, c.value, c.value, c.value, c.value, c.value};
    ConvertToPcmPlain(eight, nullptr, 1, 1.0f, &plain);
    // Eight equal values so the SSE2 variant works on a full group.
    ConvertToPcmSse2(eight, nullptr, 8, 1.0f, wide);
    EXPECT_EQ(plain, c.want) << c.value;
    for (int16_t w : wide) EXPECT_EQ(w, c.want) << c.value;
  }
}

// Random values, special values and every tail length: the wide conversion gives the plain
// variant's samples, one channel or two interleaved.
TEST(AudioPcm, WideConversionMatchesPlain) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> loud(-60000.0f, 60000.0f);
  const float specials[] = {kInf, -kInf, kNaN, 4.0e9f, -4.0e9f, 1.0e38f, 0.5f, -0.5f, 32767.5f};
  // Counts 0 to 39 cover every remainder of a group of 8 several times.
  for (uint32_t count = 0; count < 40; ++count) {
    std::vector<float> first(count), second(count);
    for (uint32_t i = 0; i < count; ++i) {
      first[i] = rng() % 4 == 0 ? specials[rng() % 9] : loud(rng);
      second[i] = rng() % 2 ? std::nearbyint(loud(rng)) + 0.5f : loud(rng);
    }
    const float scale = 0.6f + float(rng() % 100) / 100.0f;
    for (const float* other :
         {static_cast<const float*>(nullptr), static_cast<const float*>(second.data())}) {
      const size_t samples = other ? 2 * count : count;
      // One extra element preset to 7, so a write past the last sample shows in the comparison.
      std::vector<int16_t> plain(samples + 1, 7), wide(samples + 1, 7);
      ConvertToPcmPlain(first.data(), other, count, scale, plain.data());
      ConvertToPcmSse2(first.data(), other, count, scale, wide.data());
      EXPECT_EQ(plain, wide) << count << (other ? " interleaved" : " single");
    }
  }
}

TEST(AudioPcm, WideCrossfadeMatchesPlain) {
  std::mt19937 rng(10);
  for (uint32_t shift = 5; shift <= 8; ++shift) {
    // The full power-of-two length and 13, which leaves a remainder.
    for (uint32_t count : {1u << shift, 13u}) {
      std::vector<int16_t> fresh(count), saved(count);
      for (uint32_t k = 0; k < count; ++k) {
        fresh[k] = int16_t(rng());
        saved[k] = int16_t(rng());
      }
      // The extremes make the difference 65535 in size, beyond 16 bits.
      fresh[0] = 32767;  // the extremes as well
      saved[0] = -32768;
      if (count > 9) {
        fresh[9] = -32768;
        saved[9] = 32767;
      }
      std::vector<int16_t> plain = fresh, wide = fresh;
      CrossfadePlain(plain.data(), saved.data(), count, shift);
      CrossfadeSse2(wide.data(), saved.data(), count, shift);
      EXPECT_EQ(plain, wide) << shift << " " << count;
      EXPECT_EQ(plain[0], saved[0]);
      for (uint32_t k = 0; k < count; ++k) {
        // The new sample's weight is k / 2^shift; at k = 0 the result is the saved sample.
        const int32_t want = saved[k] + ((int32_t(k) * (fresh[k] - saved[k])) >> shift);
        EXPECT_EQ(plain[k], want) << k;
      }
    }
  }
}

}  // namespace
}  // namespace vorn
