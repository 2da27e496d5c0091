// SSE2 variants of the encoder kernels. The forward transform works on two lanes of doubles with
// the plain routine's order of products and sums (no fused multiply-add), so it gives the same
// doubles.
#include "encode/encode_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <emmintrin.h>

#include <cstring>

namespace vorn {

namespace {

// Two 8-byte rows as one register.
inline __m128i Rows(const uint8_t* first, const uint8_t* second) {
  uint64_t a, b;
  std::memcpy(&a, first, 8);
  std::memcpy(&b, second, 8);
  return _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
}

uint32_t BlockSadSse2(const uint8_t block[64], const uint8_t* other, uint32_t stride) {
  __m128i sum = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
    const __m128i b = Rows(other + size_t{stride} * r, other + size_t{stride} * (r + 1));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) +
                               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
}

uint32_t BlockSseSse2(const uint8_t a[64], const uint8_t b[64]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(low, low));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(high, high));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

void ForwardTransformSse2(const int32_t values[64], const TransformBasis& basis, double out[64]) {
  __m128d rows[8][4];
  for (int r = 0; r < 8; ++r) {
    for (int v = 0; v < 4; ++v) rows[r][v] = _mm_setzero_pd();
    for (int j = 0; j < 8; ++j) {
      const __m128d x = _mm_set1_pd(static_cast<double>(values[r * 8 + j]));
      for (int v = 0; v < 4; ++v) {
        rows[r][v] = _mm_add_pd(rows[r][v], _mm_mul_pd(x, _mm_loadu_pd(&basis.t[j][2 * v])));
      }
    }
  }
  for (int u = 0; u < 8; ++u) {
    __m128d sum[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int r = 0; r < 8; ++r) {
      const __m128d weight = _mm_set1_pd(basis.w[u][r]);
      for (int v = 0; v < 4; ++v) sum[v] = _mm_add_pd(sum[v], _mm_mul_pd(rows[r][v], weight));
    }
    for (int v = 0; v < 4; ++v) _mm_storeu_pd(out + u * 8 + 2 * v, sum[v]);
  }
}

}  // namespace

void InitEncodeKernelsSse2(EncodeKernels& kernels) {
  kernels.block_sad = BlockSadSse2;
  kernels.block_sse = BlockSseSse2;
  kernels.forward_transform = ForwardTransformSse2;
}

}  // namespace vorn

#else

namespace vorn {
void InitEncodeKernelsSse2(EncodeKernels&) {}
}  // namespace vorn

#endif
