// AVX2 variants of the encoder kernels: the forward transform and quantising on four lanes of
// doubles with the plain routines' order of products and sums (no fused multiply-add), so they
// give the same doubles; the decoder's inverse transform on eight lanes of 32-bit integers with
// native low-half multiplies, so every lane wraps exactly like the plain routine.
#include "encode/encode_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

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

inline __m256i Mul(__m256i x, int32_t k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 11);
}

// The decoder's one-dimensional transform on eight lanes at once: v[i] holds input i of each lane.
inline void Transform8(__m256i v[8]) {
  const __m256i a0 = _mm256_add_epi32(v[0], v[4]);
  const __m256i a1 = _mm256_sub_epi32(v[0], v[4]);
  const __m256i a2 = _mm256_add_epi32(v[2], v[6]);
  const __m256i a3 = Mul(_mm256_sub_epi32(v[2], v[6]), 2896);
  const __m256i a4 = _mm256_add_epi32(v[5], v[3]);
  const __m256i a5 = _mm256_sub_epi32(v[5], v[3]);
  const __m256i a6 = _mm256_add_epi32(v[1], v[7]);
  const __m256i a7 = _mm256_sub_epi32(v[1], v[7]);
  const __m256i b0 = _mm256_add_epi32(a4, a6);
  const __m256i b1 = Mul(_mm256_add_epi32(a5, a7), 3784);
  const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(Mul(a5, -5352), b0), b1);
  const __m256i b3 = _mm256_sub_epi32(Mul(_mm256_sub_epi32(a6, a4), 2896), b2);
  const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(Mul(a7, 2217), b3), b1);
  const __m256i e0 = _mm256_add_epi32(a0, a2);
  const __m256i e1 = _mm256_sub_epi32(a0, a2);
  const __m256i e2 = _mm256_sub_epi32(_mm256_add_epi32(a1, a3), a2);
  const __m256i e3 = _mm256_add_epi32(_mm256_sub_epi32(a1, a3), a2);
  v[0] = _mm256_add_epi32(e0, b0);
  v[1] = _mm256_add_epi32(e2, b2);
  v[2] = _mm256_add_epi32(e3, b3);
  v[3] = _mm256_sub_epi32(e1, b4);
  v[4] = _mm256_add_epi32(e1, b4);
  v[5] = _mm256_sub_epi32(e3, b3);
  v[6] = _mm256_sub_epi32(e2, b2);
  v[7] = _mm256_sub_epi32(e0, b0);
}

inline void Transpose8(__m256i v[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// Dequantising in the column pass, columns then rows, each lane a column and then a row.
void InverseTransformAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                          int32_t out[64]) {
  __m256i v[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i c = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(matrix + 8 * r));
    v[r] = _mm256_srai_epi32(_mm256_mullo_epi32(c, m), 11);
  }
  Transform8(v);  // columns
  Transpose8(v);
  Transform8(v);  // rows, now one per lane
  const __m256i round = _mm256_set1_epi32(127);
  for (__m256i& x : v) x = _mm256_srai_epi32(_mm256_add_epi32(x, round), 8);
  Transpose8(v);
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
