// AVX2 variants of the inverse transforms: one 256-bit register holds a whole row (or, after a
// transpose, a whole column) of 32-bit values, and the multiplies are native 32-bit low-half
// multiplies, so every lane wraps exactly like the plain routine.
#include "video/video_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include <cstddef>

namespace vorn {

namespace {

inline __m256i Mul(__m256i x, int32_t k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 11);
}

// The one-dimensional transform on eight lanes at once: s[i] holds input i of each lane.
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
  const __m256i low_byte = _mm256_set1_epi32(0xFF);
  for (__m256i& x : v)
    x = _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(x, round), 8), low_byte);
  Transpose8(v);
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

// Rows of 8 to 24 bytes as two overlapping 8- or 16-byte moves, longer rows 32 bytes at a time
// with the last 32 bytes of the row moved once more (overlapping what came before).
void CopyRowsAvx2(const uint8_t* source, uint8_t* destination, uint32_t stride, uint32_t width) {
  if (width < 32) {
    const uint32_t half = width >= 16 ? 16 : 8;
    for (uint32_t r = 0; r < 8; ++r) {
      const uint8_t* from = source + size_t{r} * stride;
      uint8_t* to = destination + size_t{r} * stride;
      if (half == 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + width - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + width - 16), b);
      } else {
        const __m128i a = LoadRow(from);
        const __m128i b = LoadRow(from + width - 8);
        StoreRow(to, a);
        StoreRow(to + width - 8, b);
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
