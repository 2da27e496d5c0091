#pragma once
#include <cstdint>

#include "audio/audio_transform.h"

namespace vorn {

// Conversion of transform output to 16-bit PCM and the crossfade that joins blocks, each in a
// plain variant and a wide (SSE2) variant. All variants give identical samples for every input.

// One sample: s * scale, rounded to the nearest integer (ties to even) and clipped to
// -32768 ... 32767. The product is clamped before rounding, so values beyond any integer range
// (and infinities) clip like any other; a NaN gives 0.
inline int16_t PcmSample(float s, float scale) {
  float v = s * scale;
  if (!(v == v)) v = 0.0f;
  if (v < -32768.0f) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  // Adding and removing 1.5 * 2^23 rounds to an integer, ties to even, for |v| < 2^22.
  constexpr float kRound = 12582912.0f;
  const float rounded = (v + kRound) - kRound;
  return static_cast<int16_t>(rounded);
}

// Converts `count` floats of `first` into `count` samples; with `second` set, interleaves the two
// channels instead (first[k], second[k] for k < count: 2 * count samples).
using ConvertToPcmFn = void (*)(const float* first, const float* second, uint32_t count,
                                float scale, int16_t* out);
void ConvertToPcmPlain(const float* first, const float* second, uint32_t count, float scale,
                       int16_t* out);
void ConvertToPcmSse2(const float* first, const float* second, uint32_t count, float scale,
                      int16_t* out);

// Turns `count` coefficients held as integers into floats, in place: each 32-bit entry holds a
// sign (bit 31) and a magnitude (bits 0-30); the float is magnitude * scale with its sign bit
// flipped when the sign is set.
using ScaleCoefficientsFn = void (*)(float* a, uint32_t count, float scale);
void ScaleCoefficientsPlain(float* a, uint32_t count, float scale);
void ScaleCoefficientsSse2(float* a, uint32_t count, float scale);

// Crossfades the first `count` samples with the saved tail of the previous block:
// samples[k] = saved[k] + ((k * (samples[k] - saved[k])) >> shift), an arithmetic shift; count is
// at most 2^shift (and at most 32768), so the result lies between the two.
using CrossfadeFn = void (*)(int16_t* samples, const int16_t* saved, uint32_t count,
                             uint32_t shift);
void CrossfadePlain(int16_t* samples, const int16_t* saved, uint32_t count, uint32_t shift);
void CrossfadeSse2(int16_t* samples, const int16_t* saved, uint32_t count, uint32_t shift);

// True when the SSE2 variants are real vector code in this build (else they forward to the plain
// ones).
bool PcmSse2Built();

// The sound kernel group: PCM conversion, crossfade, coefficient scaling and the transform's
// stages.
struct AudioKernels {
  ConvertToPcmFn convert = nullptr;
  CrossfadeFn crossfade = nullptr;
  ScaleCoefficientsFn scale_coefficients = nullptr;
  TransformStages transform;
};

// Fills `kernels` with the plain routines, then with the vector variants the feature word
// (base/cpu.h) allows: SSE2 when its SSE2 bit is set and this build has them, then AVX2 when its
// AVX2 bit is set as well.
void InitAudioKernels(AudioKernels& kernels, uint32_t features);
// Replaces the entries this build has SSE2 variants of.
void InitAudioKernelsSse2(AudioKernels& kernels);
// Replaces the entries this build has AVX2 variants of (after the SSE2 ones).
void InitAudioKernelsAvx2(AudioKernels& kernels);
// The table the sound decoder uses, filled once from ProcessorFeatures().
const AudioKernels& ActiveAudioKernels();

}  // namespace vorn
