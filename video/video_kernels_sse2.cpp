// SSE2 variants of the picture kernels. The inverse transform keeps the plain routine's signed
// 32-bit wrapping arithmetic exactly: every product is the low 32 bits of a 32 x 32-bit multiply,
// shifted arithmetically, so each lane computes what the plain code computes for that row or
// column.
#include "video/video_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <emmintrin.h>

#include <cstddef>

namespace vorn {

namespace {

// Low 32 bits of the lane products a * k, k the same in every lane.
inline __m128i MulLow(__m128i a, __m128i k) {
  const __m128i even = _mm_mul_epu32(a, k);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Low 32 bits of the lane products a * b.
inline __m128i MulLowLanes(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i Mul(__m128i x, int32_t k) {
  return _mm_srai_epi32(MulLow(x, _mm_set1_epi32(k)), 11);
}

// The one-dimensional transform on four lanes at once: s[i] holds input i of each lane.
inline void Transform8(const __m128i s[8], __m128i d[8]) {
  const __m128i a0 = _mm_add_epi32(s[0], s[4]);
  const __m128i a1 = _mm_sub_epi32(s[0], s[4]);
  const __m128i a2 = _mm_add_epi32(s[2], s[6]);
  const __m128i a3 = Mul(_mm_sub_epi32(s[2], s[6]), 2896);
  const __m128i a4 = _mm_add_epi32(s[5], s[3]);
  const __m128i a5 = _mm_sub_epi32(s[5], s[3]);
  const __m128i a6 = _mm_add_epi32(s[1], s[7]);
  const __m128i a7 = _mm_sub_epi32(s[1], s[7]);
  const __m128i b0 = _mm_add_epi32(a4, a6);
  const __m128i b1 = Mul(_mm_add_epi32(a5, a7), 3784);
  const __m128i b2 = _mm_add_epi32(_mm_sub_epi32(Mul(a5, -5352), b0), b1);
  const __m128i b3 = _mm_sub_epi32(Mul(_mm_sub_epi32(a6, a4), 2896), b2);
  const __m128i b4 = _mm_sub_epi32(_mm_add_epi32(Mul(a7, 2217), b3), b1);
  const __m128i e0 = _mm_add_epi32(a0, a2);                     // a0 + a2
  const __m128i e1 = _mm_sub_epi32(a0, a2);                     // a0 - a2
  const __m128i e2 = _mm_sub_epi32(_mm_add_epi32(a1, a3), a2);  // a1 + a3 - a2
  const __m128i e3 = _mm_add_epi32(_mm_sub_epi32(a1, a3), a2);  // a1 - a3 + a2
  d[0] = _mm_add_epi32(e0, b0);
  d[1] = _mm_add_epi32(e2, b2);
  d[2] = _mm_add_epi32(e3, b3);
  d[3] = _mm_sub_epi32(e1, b4);
  d[4] = _mm_add_epi32(e1, b4);
  d[5] = _mm_sub_epi32(e3, b3);
  d[6] = _mm_sub_epi32(e2, b2);
  d[7] = _mm_sub_epi32(e0, b0);
}

inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  const __m128i t1 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t2);
  r1 = _mm_unpackhi_epi64(t0, t2);
  r2 = _mm_unpacklo_epi64(t1, t3);
  r3 = _mm_unpackhi_epi64(t1, t3);
}

// Transposes the 8x8 block held as left[r] (columns 0..3 of row r) and right[r] (columns 4..7).
inline void Transpose8(__m128i left[8], __m128i right[8]) {
  Transpose4(left[0], left[1], left[2], left[3]);
  Transpose4(right[0], right[1], right[2], right[3]);
  Transpose4(left[4], left[5], left[6], left[7]);
  Transpose4(right[4], right[5], right[6], right[7]);
  for (int i = 0; i < 4; ++i) {
    const __m128i swap = right[i];
    right[i] = left[4 + i];
    left[4 + i] = swap;
  }
}

// Whether entries 1..63 are all zero.
inline bool OnlyDc(const int16_t coefficients[64]) {
  const __m128i* c = reinterpret_cast<const __m128i*>(coefficients);
  __m128i any = _mm_and_si128(_mm_loadu_si128(c), _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
  for (int r = 1; r < 8; ++r) any = _mm_or_si128(any, _mm_loadu_si128(c + r));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// The pixel value of a block with only a DC: the column pass leaves s0 in every row of column 0
// and zeros elsewhere, and the row pass gives s0 at every position.
inline uint8_t DcPixel(const int16_t coefficients[64], const uint32_t matrix[64]) {
  const uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(coefficients[0])) * matrix[0];
  const uint32_t s0 = static_cast<uint32_t>(static_cast<int32_t>(product) >> 11);
  return static_cast<uint8_t>(static_cast<int32_t>(s0 + 127) >> 8);
}

// The full transform: rows[r] receives the 8 result bytes of row r (low 8 bits, wrapped) in its
// low 8 bytes.
inline void TransformRows(const int16_t coefficients[64], const uint32_t matrix[64],
                          __m128i rows[8]) {
  __m128i left[8], right[8];
  const __m128i* c = reinterpret_cast<const __m128i*>(coefficients);
  const __m128i* m = reinterpret_cast<const __m128i*>(matrix);
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(c + r);
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(row, row), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(row, row), 16);
    left[r] = _mm_srai_epi32(MulLowLanes(low, _mm_loadu_si128(m + 2 * r)), 11);
    right[r] = _mm_srai_epi32(MulLowLanes(high, _mm_loadu_si128(m + 2 * r + 1)), 11);
  }
  // Columns: lane j of left, lane j of right, over the rows.
  Transform8(left, left);
  Transform8(right, right);
  // Rows: after the transpose left[j] holds column j of rows 0..3 and right[j] of rows 4..7.
  Transpose8(left, right);
  Transform8(left, left);
  Transform8(right, right);
  const __m128i round = _mm_set1_epi32(127);
  for (int j = 0; j < 8; ++j) {
    left[j] = _mm_srai_epi32(_mm_add_epi32(left[j], round), 8);
    right[j] = _mm_srai_epi32(_mm_add_epi32(right[j], round), 8);
  }
  Transpose8(left, right);
  // The low 8 bits of each value: masked, the packs cannot saturate.
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  for (int r = 0; r < 8; ++r) {
    const __m128i words =
        _mm_packs_epi32(_mm_and_si128(left[r], low_byte), _mm_and_si128(right[r], low_byte));
    rows[r] = _mm_packus_epi16(words, words);
  }
}

inline void StoreRow(uint8_t* destination, __m128i row) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), row);
}

inline __m128i LoadRow(const uint8_t* source) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
}

void TransformPutSse2(const int16_t coefficients[64], const uint32_t matrix[64],
                      uint8_t* destination, uint32_t stride) {
  if (OnlyDc(coefficients)) {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(DcPixel(coefficients, matrix)));
    for (uint32_t r = 0; r < 8; ++r) StoreRow(destination + size_t{r} * stride, fill);
    return;
  }
  __m128i rows[8];
  TransformRows(coefficients, matrix, rows);
  for (uint32_t r = 0; r < 8; ++r) StoreRow(destination + size_t{r} * stride, rows[r]);
}

void TransformPutScaledSse2(const int16_t coefficients[64], const uint32_t matrix[64],
                            uint8_t* destination, uint32_t stride) {
  __m128i rows[8];
  if (OnlyDc(coefficients)) {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(DcPixel(coefficients, matrix)));
    for (__m128i& row : rows) row = fill;
  } else {
    TransformRows(coefficients, matrix, rows);
  }
  for (uint32_t r = 0; r < 8; ++r) {
    const __m128i doubled = _mm_unpacklo_epi8(rows[r], rows[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r} * stride), doubled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r + 1} * stride), doubled);
  }
}

void TransformAddSse2(const int16_t coefficients[64], const uint32_t matrix[64],
                      uint8_t* destination, const uint8_t* reference, uint32_t stride) {
  __m128i rows[8];
  if (OnlyDc(coefficients)) {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(DcPixel(coefficients, matrix)));
    for (__m128i& row : rows) row = fill;
  } else {
    TransformRows(coefficients, matrix, rows);
  }
  // Row by row from the top: the reference may overlap the destination.
  for (uint32_t r = 0; r < 8; ++r) {
    const size_t at = size_t{r} * stride;
    StoreRow(destination + at, _mm_add_epi8(LoadRow(reference + at), rows[r]));
  }
}

void ResidueAddSse2(const uint8_t residue[64], const uint8_t* reference, uint8_t* destination,
                    uint32_t stride) {
  for (uint32_t r = 0; r < 8; ++r) {
    const size_t at = size_t{r} * stride;
    StoreRow(destination + at, _mm_add_epi8(LoadRow(reference + at), LoadRow(residue + 8 * r)));
  }
}

void PutBlockDoubledSse2(const uint8_t block[64], uint8_t* destination, uint32_t stride) {
  for (uint32_t r = 0; r < 8; ++r) {
    const __m128i row = LoadRow(block + 8 * r);
    const __m128i doubled = _mm_unpacklo_epi8(row, row);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r} * stride), doubled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r + 1} * stride), doubled);
  }
}

// Rows of one block (most runs) take one unrolled 8-byte move each; wider rows go 16 bytes at a
// time and end with an 8-byte move when 8 bytes are left.
void CopyRowsSse2(const uint8_t* source, uint8_t* destination, uint32_t stride, uint32_t width) {
  if (width == 8) {
#pragma GCC unroll 8
    for (uint32_t r = 0; r < 8; ++r) {
      StoreRow(destination + size_t{r} * stride, LoadRow(source + size_t{r} * stride));
    }
    return;
  }
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t* from = source + size_t{r} * stride;
    uint8_t* to = destination + size_t{r} * stride;
    uint32_t c = 0;
    for (; c + 16 <= width; c += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c)));
    }
    if (c < width) StoreRow(to + c, LoadRow(from + c));
  }
}

}  // namespace

void InitVideoKernelsSse2(VideoKernels& kernels) {
  kernels.transform_put = TransformPutSse2;
  kernels.transform_put_scaled = TransformPutScaledSse2;
  kernels.transform_add = TransformAddSse2;
  kernels.residue_add = ResidueAddSse2;
  kernels.put_block_doubled = PutBlockDoubledSse2;
  kernels.copy_rows = CopyRowsSse2;
}

}  // namespace vorn

#endif
