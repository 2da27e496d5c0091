// AVX2 variants of the inverse transforms (the transform itself in video/inverse_transform_avx2.h).
#include "video/video_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include <cstddef>

#include "video/inverse_transform_avx2.h"

namespace vorn {

namespace {

// Whether entries 1..63 are all zero.
inline bool OnlyDc(const int16_t coefficients[64]) {
  const __m256i* c = reinterpret_cast<const __m256i*>(coefficients);
  const __m256i first = _mm256_and_si256(
      _mm256_loadu_si256(c),
      _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i any =
      _mm256_or_si256(_mm256_or_si256(first, _mm256_loadu_si256(c + 1)),
                      _mm256_or_si256(_mm256_loadu_si256(c + 2), _mm256_loadu_si256(c + 3)));
  return _mm256_testz_si256(any, any) != 0;
}

// A block with only a DC has one value everywhere: s0 of column 0 passes both transforms unchanged.
inline uint8_t DcPixel(const int16_t coefficients[64], const uint32_t matrix[64]) {
  const uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(coefficients[0])) * matrix[0];
  const uint32_t s0 = static_cast<uint32_t>(static_cast<int32_t>(product) >> 11);
  return static_cast<uint8_t>(static_cast<int32_t>(s0 + 127) >> 8);
}

// The full transform: rows[r] receives the 8 result bytes of row r (low 8 bits) in its low 8 bytes.
inline void TransformRows(const int16_t coefficients[64], const uint32_t matrix[64],
                          __m128i rows[8]) {
  __m256i v[8];
  inverse_transform_avx2::InverseTransformRows(coefficients, matrix, v);
  const __m256i low_byte = _mm256_set1_epi32(0xFF);
  for (__m256i& x : v) x = _mm256_and_si256(x, low_byte);
  for (int r = 0; r < 8; r += 2) {
    // Words of rows r and r + 1, the halves put in row order, then bytes.
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(v[r], v[r + 1]), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    rows[r] = bytes;
    rows[r + 1] = _mm_unpackhi_epi64(bytes, bytes);
  }
}

inline void StoreRow(uint8_t* destination, __m128i row) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), row);
}

inline __m128i LoadRow(const uint8_t* source) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
}

inline void ResultRows(const int16_t coefficients[64], const uint32_t matrix[64], __m128i rows[8]) {
  if (OnlyDc(coefficients)) {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(DcPixel(coefficients, matrix)));
    for (int r = 0; r < 8; ++r) rows[r] = fill;
  } else {
    TransformRows(coefficients, matrix, rows);
  }
}

void TransformPutAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                      uint8_t* destination, uint32_t stride) {
  __m128i rows[8];
  ResultRows(coefficients, matrix, rows);
  for (uint32_t r = 0; r < 8; ++r) StoreRow(destination + size_t{r} * stride, rows[r]);
}

void TransformPutScaledAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                            uint8_t* destination, uint32_t stride) {
  __m128i rows[8];
  ResultRows(coefficients, matrix, rows);
  for (uint32_t r = 0; r < 8; ++r) {
    const __m128i doubled = _mm_unpacklo_epi8(rows[r], rows[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r} * stride), doubled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t{2 * r + 1} * stride), doubled);
  }
}

void TransformAddAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                      uint8_t* destination, const uint8_t* reference, uint32_t stride) {
  __m128i rows[8];
  ResultRows(coefficients, matrix, rows);
  // Row by row from the top: the reference may overlap the destination.
  for (uint32_t r = 0; r < 8; ++r) {
    const size_t at = size_t{r} * stride;
    StoreRow(destination + at, _mm_add_epi8(LoadRow(reference + at), rows[r]));
  }
}

// Most runs are one or two blocks wide: rows of 8 and 16 bytes take one move each, rows of 24 and
// 32 two overlapping 16-byte moves, the eight rows unrolled. Longer rows go 32 bytes at a time
// with the last 32 bytes of the row moved once more (overlapping what came before).
void CopyRowsAvx2(const uint8_t* source, uint8_t* destination, uint32_t stride, uint32_t width) {
  if (width <= 32) {
    if (width == 8) {
#pragma GCC unroll 8
      for (uint32_t r = 0; r < 8; ++r) {
        StoreRow(destination + size_t{r} * stride, LoadRow(source + size_t{r} * stride));
      }
    } else if (width == 16) {
#pragma GCC unroll 8
      for (uint32_t r = 0; r < 8; ++r) {
        const size_t at = size_t{r} * stride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
      }
    } else {
      const size_t tail = width - 16;
#pragma GCC unroll 8
      for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* from = source + size_t{r} * stride;
        uint8_t* to = destination + size_t{r} * stride;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + tail), b);
      }
    }
    return;
  }
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t* from = source + size_t{r} * stride;
    uint8_t* to = destination + size_t{r} * stride;
    for (uint32_t c = 0; c + 32 < width; c += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + c),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + c)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + width - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + width - 32)));
  }
}

}  // namespace

void InitVideoKernelsAvx2(VideoKernels& kernels) {
  kernels.transform_put = TransformPutAvx2;
  kernels.transform_put_scaled = TransformPutScaledAvx2;
  kernels.transform_add = TransformAddAvx2;
  kernels.copy_rows = CopyRowsAvx2;
}

}  // namespace vorn

#endif
