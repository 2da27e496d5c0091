#pragma once
// The picture inverse transform on 256-bit registers, shared by the decoder's AVX2 kernels and the
// encoder's (which needs the same values before they are cut to 8 bits). One register holds a
// whole row (or, after a transpose, a whole column) of 32-bit values, and the multiplies are
// native 32-bit low-half multiplies, so every lane wraps exactly like the plain routine.
// Include only from files compiled for AVX2.
#include <immintrin.h>

#include <cstdint>

namespace vorn::inverse_transform_avx2 {

inline __m256i Mul(__m256i x, int32_t k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 11);
}

// The one-dimensional transform on eight lanes at once: v[i] holds input i of each lane.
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

// The whole transform: dequantising in the column pass, columns then rows, rounded and shifted
// down by 8. v[r] receives the eight 32-bit values of row r.
inline void InverseTransformRows(const int16_t coefficients[64], const uint32_t matrix[64],
                                 __m256i v[8]) {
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
  for (int r = 0; r < 8; ++r) v[r] = _mm256_srai_epi32(_mm256_add_epi32(v[r], round), 8);
  Transpose8(v);
}

}  // namespace vorn::inverse_transform_avx2
