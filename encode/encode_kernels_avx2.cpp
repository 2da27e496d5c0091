// AVX2 variants of the encoder kernels: the forward transform and quantising on four lanes of
// doubles with the plain routines' order of products and sums (no fused multiply-add), so they
// give the same doubles; the decoder's inverse transform, shared with the decoder's AVX2 kernels.
#include "encode/encode_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include "video/inverse_transform_avx2.h"

namespace vorn {

namespace {

void ForwardTransformAvx2(const int32_t values[64], const TransformBasis& basis, double out[64]) {
  // rows[r][h]: frequencies 4h..4h + 3 of row r.
  __m256d rows[8][2];
  for (int r = 0; r < 8; ++r) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int j = 0; j < 8; ++j) {
      const __m256d x = _mm256_set1_pd(static_cast<double>(values[r * 8 + j]));
      low = _mm256_add_pd(low, _mm256_mul_pd(x, _mm256_loadu_pd(&basis.t[j][0])));
      high = _mm256_add_pd(high, _mm256_mul_pd(x, _mm256_loadu_pd(&basis.t[j][4])));
    }
    rows[r][0] = low;
    rows[r][1] = high;
  }
  for (int u = 0; u < 8; ++u) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int r = 0; r < 8; ++r) {
      const __m256d weight = _mm256_set1_pd(basis.w[u][r]);
      low = _mm256_add_pd(low, _mm256_mul_pd(rows[r][0], weight));
      high = _mm256_add_pd(high, _mm256_mul_pd(rows[r][1], weight));
    }
    _mm256_storeu_pd(out + u * 8, low);
    _mm256_storeu_pd(out + u * 8 + 4, high);
  }
}

// Four quantised values as 32-bit integers: the magnitude rounded as the plain routine rounds
// it, its sign put back before the truncation (which goes toward zero, so the truncated
// magnitude comes out negated).
inline __m128i QuantiseFour(const double* spectrum, const double* to_level, __m256d offset) {
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d x = _mm256_mul_pd(_mm256_loadu_pd(spectrum), _mm256_loadu_pd(to_level));
  const __m256d magnitude =
      _mm256_min_pd(_mm256_add_pd(_mm256_andnot_pd(sign_bit, x), offset), _mm256_set1_pd(32767.0));
  const __m256d negative =
      _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ), sign_bit);
  return _mm256_cvttpd_epi32(_mm256_or_pd(magnitude, negative));
}

void QuantiseAvx2(const double spectrum[64], const double to_level[64], double offset,
                  int16_t out[64]) {
  const __m256d o = _mm256_set1_pd(offset);
  for (int k = 0; k < 64; k += 8) {
    const __m128i packed = _mm_packs_epi32(QuantiseFour(spectrum + k, to_level + k, o),
                                           QuantiseFour(spectrum + k + 4, to_level + k + 4, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
  }
}

// The decoder's inverse transform, its values kept whole (not cut to 8 bits).
void InverseTransformAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                          int32_t out[64]) {
  __m256i v[8];
  inverse_transform_avx2::InverseTransformRows(coefficients, matrix, v);
  for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), v[r]);
}

}  // namespace

void InitEncodeKernelsAvx2(EncodeKernels& kernels) {
  kernels.forward_transform = ForwardTransformAvx2;
  kernels.quantise = QuantiseAvx2;
  kernels.inverse_transform = InverseTransformAvx2;
}

}  // namespace vorn

#else

namespace vorn {
void InitEncodeKernelsAvx2(EncodeKernels&) {}
}  // namespace vorn

#endif
