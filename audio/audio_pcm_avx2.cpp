// AVX2 variants of the PCM conversion and the coefficient scaling, eight values at a time, and
// the entry point that puts the AVX2 transform stages in the sound kernel table.
#include "audio/audio_pcm.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VORN_PCM_AVX2 1
#include <immintrin.h>
#endif

namespace vorn {

#if VORN_PCM_AVX2

namespace {

// Eight samples as 32-bit integers: scaled, NaN cleared, clamped to the 16-bit range, then
// rounded by the processor's default rounding (to nearest, ties to even) exactly like PcmSample.
inline __m256i ConvertEight(__m256 s, __m256 scale) {
  __m256 v = _mm256_mul_ps(s, scale);
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
  v = _mm256_max_ps(v, _mm256_set1_ps(-32768.0f));
  v = _mm256_min_ps(v, _mm256_set1_ps(32767.0f));
  return _mm256_cvtps_epi32(v);
}

void ConvertToPcmAvx2(const float* first, const float* second, uint32_t count, float scale,
                      int16_t* out) {
  const __m256 factor = _mm256_set1_ps(scale);
  uint32_t k = 0;
  if (second) {
    // The in-lane interleaves give samples 0-3 and 8-11 in the first register, 4-7 and 12-15 in
    // the second; the in-lane pack puts them in order.
    for (; k + 8 <= count; k += 8) {
      const __m256 a = _mm256_loadu_ps(first + k), b = _mm256_loadu_ps(second + k);
      const __m256i low = ConvertEight(_mm256_unpacklo_ps(a, b), factor);
      const __m256i high = ConvertEight(_mm256_unpackhi_ps(a, b), factor);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_packs_epi32(low, high));
    }
    ConvertToPcmPlain(first + k, second + k, count - k, scale, out + 2 * k);
  } else {
    for (; k + 16 <= count; k += 16) {
      const __m256i low = ConvertEight(_mm256_loadu_ps(first + k), factor);
      const __m256i high = ConvertEight(_mm256_loadu_ps(first + k + 8), factor);
      const __m256i packed =
          _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), _MM_SHUFFLE(3, 1, 2, 0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), packed);
    }
    ConvertToPcmPlain(first + k, nullptr, count - k, scale, out + k);
  }
}

void ScaleCoefficientsAvx2(float* a, uint32_t count, float scale) {
  const __m256 factor = _mm256_set1_ps(scale);
  const __m256i magnitude_bits = _mm256_set1_epi32(0x7FFFFFFF);
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i held = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    const __m256 magnitude =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(held, magnitude_bits)), factor);
    const __m256 sign = _mm256_castsi256_ps(_mm256_andnot_si256(magnitude_bits, held));
    _mm256_storeu_ps(a + k, _mm256_xor_ps(magnitude, sign));
  }
  ScaleCoefficientsPlain(a + k, count - k, scale);
}

}  // namespace

void InitAudioKernelsAvx2(AudioKernels& kernels) {
  kernels.convert = ConvertToPcmAvx2;
  kernels.scale_coefficients = ScaleCoefficientsAvx2;
  InitTransformStagesAvx2(kernels.transform);
}

#else

void InitAudioKernelsAvx2(AudioKernels&) {}

#endif

}  // namespace vorn
