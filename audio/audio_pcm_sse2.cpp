// SSE2 variants of the PCM conversion and the crossfade, 8 samples at a time, and of the
// coefficient scaling, 4 at a time.
#include "audio/audio_pcm.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
// Defined only where the compiler targets SSE2; otherwise the Sse2 functions below forward to the
// plain ones and InitAudioKernelsSse2 leaves the table as it is.
#define VORN_PCM_SSE2 1
#include <emmintrin.h>
#endif

namespace vorn {

#if VORN_PCM_SSE2

namespace {

// Four samples as 32-bit integers: scaled, NaN cleared, clamped to the 16-bit range, then rounded
// by the processor's default rounding (to nearest, ties to even) exactly like PcmSample.
inline __m128i ConvertFour(__m128 s, __m128 scale) {
  __m128 v = _mm_mul_ps(s, scale);
  // The ordered compare is all ones in lanes that are not NaN and zero in NaN lanes, so the AND
  // turns a NaN into 0, as PcmSample does.
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  v = _mm_max_ps(v, _mm_set1_ps(-32768.0f));
  v = _mm_min_ps(v, _mm_set1_ps(32767.0f));
  // The value is already inside the 16-bit range, so the later signed pack never has to saturate
  // it.
  return _mm_cvtps_epi32(v);
}

}  // namespace

void ConvertToPcmSse2(const float* first, const float* second, uint32_t count, float scale,
                      int16_t* out) {
  const __m128 factor = _mm_set1_ps(scale);
  uint32_t k = 0;
  if (second) {
    // Four frames per pass: unpacklo gives first[k], second[k], first[k+1], second[k+1] and
    // unpackhi the next two, so the pack stores eight interleaved samples at out + 2k. The plain
    // routine takes the fewer than four frames left.
    for (; k + 4 <= count; k += 4) {
      const __m128 a = _mm_loadu_ps(first + k), b = _mm_loadu_ps(second + k);
      const __m128i low = ConvertFour(_mm_unpacklo_ps(a, b), factor);
      const __m128i high = ConvertFour(_mm_unpackhi_ps(a, b), factor);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(low, high));
    }
    ConvertToPcmPlain(first + k, second + k, count - k, scale, out + 2 * k);
  } else {
    for (; k + 8 <= count; k += 8) {
      const __m128i low = ConvertFour(_mm_loadu_ps(first + k), factor);
      const __m128i high = ConvertFour(_mm_loadu_ps(first + k + 4), factor);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(low, high));
    }
    ConvertToPcmPlain(first + k, nullptr, count - k, scale, out + k);
  }
}

void ScaleCoefficientsSse2(float* a, uint32_t count, float scale) {
  const __m128 factor = _mm_set1_ps(scale);
  const __m128i magnitude_bits = _mm_set1_epi32(0x7FFFFFFF);
  uint32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    // The floats are loaded as integers because each entry still holds the sign and magnitude bits
    // the decoding stored. The andnot keeps only bit 31, and the XOR applies it just as the plain
    // routine does.
    const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128 magnitude =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(held, magnitude_bits)), factor);
    const __m128 sign = _mm_castsi128_ps(_mm_andnot_si128(magnitude_bits, held));
    _mm_storeu_ps(a + k, _mm_xor_ps(magnitude, sign));
  }
  ScaleCoefficientsPlain(a + k, count - k, scale);
}

void CrossfadeSse2(int16_t* samples, const int16_t* saved, uint32_t count, uint32_t shift) {
  // k * (new - old) as k * new + (-k) * old with 16-bit multiply-adds: new and old interleaved
  // against the weights (k, -k); exact in 32 bits for k < 2^15.
  __m128i weights_low = _mm_setr_epi16(0, 0, 1, -1, 2, -2, 3, -3);
  __m128i weights_high = _mm_setr_epi16(4, -4, 5, -5, 6, -6, 7, -7);
  // Each pass adds 8 to the k weights and -8 to the -k weights. Example: on the second pass
  // weights_low is (8, -8, 9, -9, 10, -10, 11, -11).
  const __m128i step = _mm_setr_epi16(8, -8, 8, -8, 8, -8, 8, -8);
  const __m128i count_shift = _mm_cvtsi32_si128(static_cast<int>(shift));
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saved + k));
    // The unpack pairs fresh[i] with old[i], so each 32-bit lane of the multiply-add holds k *
    // fresh - k * old.
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(fresh, old), weights_low);
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(fresh, old), weights_high);
    // An arithmetic shift, matching the plain >> on negative differences.
    low = _mm_sra_epi32(low, count_shift);
    high = _mm_sra_epi32(high, count_shift);
    // Unpacking old with itself and shifting right by 16 sign-extends each saved sample to 32
    // bits.
    low = _mm_add_epi32(low, _mm_srai_epi32(_mm_unpacklo_epi16(old, old), 16));
    high = _mm_add_epi32(high, _mm_srai_epi32(_mm_unpackhi_epi16(old, old), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + k), _mm_packs_epi32(low, high));
    weights_low = _mm_add_epi16(weights_low, step);
    weights_high = _mm_add_epi16(weights_high, step);
  }
  // The last count % 8 samples use the plain formula, with k carrying on from where the vector
  // loop stopped.
  for (; k < count; ++k) {
    const int32_t old_sample = saved[k];
    const int32_t weighted = static_cast<int32_t>(k) * (samples[k] - old_sample);
    samples[k] = static_cast<int16_t>(old_sample + (weighted >> shift));
  }
}

void InitAudioKernelsSse2(AudioKernels& kernels) {
  kernels.convert = ConvertToPcmSse2;
  kernels.crossfade = CrossfadeSse2;
  kernels.scale_coefficients = ScaleCoefficientsSse2;
  InitTransformStagesSse2(kernels.transform);
}

bool PcmSse2Built() {
  return true;
}

#else

void ConvertToPcmSse2(const float* first, const float* second, uint32_t count, float scale,
                      int16_t* out) {
  ConvertToPcmPlain(first, second, count, scale, out);
}

void ScaleCoefficientsSse2(float* a, uint32_t count, float scale) {
  ScaleCoefficientsPlain(a, count, scale);
}

void CrossfadeSse2(int16_t* samples, const int16_t* saved, uint32_t count, uint32_t shift) {
  CrossfadePlain(samples, saved, count, shift);
}

void InitAudioKernelsSse2(AudioKernels&) {}

bool PcmSse2Built() {
  return false;
}

#endif

}  // namespace vorn
