// SSE2 variants of the encoder kernels. The forward transform and quantising work on two lanes of
// doubles with the plain routines' order of products and sums (no fused multiply-add), so they
// give the same doubles.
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

uint32_t BlockDifferenceSse2(const uint8_t block[64], const uint8_t* other, uint32_t stride,
                             int32_t out[64]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i largest = zero;  // 16-bit magnitudes, at most 255
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
    const __m128i b = Rows(other + size_t{stride} * r, other + size_t{stride} * (r + 1));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    largest = _mm_max_epi16(largest, _mm_max_epi16(low, _mm_sub_epi16(zero, low)));
    largest = _mm_max_epi16(largest, _mm_max_epi16(high, _mm_sub_epi16(zero, high)));
    // Widened to 32 bits with their signs: each 16-bit value into the top half, shifted down.
    __m128i* to = reinterpret_cast<__m128i*>(out + r * 8);
    _mm_storeu_si128(to, _mm_srai_epi32(_mm_unpacklo_epi16(zero, low), 16));
    _mm_storeu_si128(to + 1, _mm_srai_epi32(_mm_unpackhi_epi16(zero, low), 16));
    _mm_storeu_si128(to + 2, _mm_srai_epi32(_mm_unpacklo_epi16(zero, high), 16));
    _mm_storeu_si128(to + 3, _mm_srai_epi32(_mm_unpackhi_epi16(zero, high), 16));
  }
  largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(1, 0, 3, 2)));
  largest = _mm_max_epi16(largest, _mm_shuffle_epi32(largest, _MM_SHUFFLE(2, 3, 0, 1)));
  largest = _mm_max_epi16(largest, _mm_srli_epi32(largest, 16));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(largest) & 0xFFFF);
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

// Two quantised values as 32-bit integers in the low half: the magnitude rounded as the plain
// routine rounds it, its sign put back before the truncation (which goes toward zero, so the
// truncated magnitude comes out negated).
inline __m128i QuantiseTwo(const double* spectrum, const double* to_level, __m128d offset) {
  const __m128d sign_bit = _mm_set1_pd(-0.0);
  const __m128d x = _mm_mul_pd(_mm_loadu_pd(spectrum), _mm_loadu_pd(to_level));
  const __m128d magnitude =
      _mm_min_pd(_mm_add_pd(_mm_andnot_pd(sign_bit, x), offset), _mm_set1_pd(32767.0));
  const __m128d negative = _mm_and_pd(_mm_cmplt_pd(x, _mm_setzero_pd()), sign_bit);
  return _mm_cvttpd_epi32(_mm_or_pd(magnitude, negative));
}

void QuantiseSse2(const double spectrum[64], const double to_level[64], double offset,
                  int16_t out[64]) {
  const __m128d o = _mm_set1_pd(offset);
  for (int k = 0; k < 64; k += 8) {
    const __m128i a = _mm_unpacklo_epi64(QuantiseTwo(spectrum + k, to_level + k, o),
                                         QuantiseTwo(spectrum + k + 2, to_level + k + 2, o));
    const __m128i b = _mm_unpacklo_epi64(QuantiseTwo(spectrum + k + 4, to_level + k + 4, o),
                                         QuantiseTwo(spectrum + k + 6, to_level + k + 6, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
  }
}

// The trial bound's sums, four entries a step in two registers (entries k, k + 1 and k + 2,
// k + 3), so that each register lane keeps the partial sums of one k mod 4.
void TrialBoundSse2(const double spectrum[64], const int16_t levels[64],
                    const QuantiseWeights& weights, double sums[3]) {
  const __m128d sign_bit = _mm_set1_pd(-0.0);
  const __m128d one = _mm_set1_pd(1.0);
  __m128d miss[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d input[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d floor[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
#pragma GCC unroll 16
  for (int k = 0; k < 64; k += 4) {
    // Four levels' magnitudes as 32-bit values (sign-extended, then made positive).
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + k));
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
    const __m128i sign = _mm_srai_epi32(wide, 31);
    const __m128i whole = _mm_sub_epi32(_mm_xor_si128(wide, sign), sign);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const int at = k + 2 * h;
      const __m128d magnitude = _mm_andnot_pd(
          sign_bit, _mm_mul_pd(_mm_loadu_pd(spectrum + at), _mm_loadu_pd(weights.to_level + at)));
      const __m128d level = _mm_cvtepi32_pd(h == 0 ? whole : _mm_unpackhi_epi64(whole, whole));
      const __m128d distance = _mm_sub_pd(magnitude, level);
      miss[h] = _mm_add_pd(
          miss[h], _mm_mul_pd(_mm_mul_pd(distance, distance), _mm_loadu_pd(weights.miss + at)));
      input[h] = _mm_add_pd(input[h], _mm_mul_pd(level, _mm_loadu_pd(weights.input + at)));
      floor[h] = _mm_add_pd(floor[h],
                            _mm_mul_pd(_mm_min_pd(level, one), _mm_loadu_pd(weights.floor + at)));
    }
  }
  auto total = [](const __m128d* pair) {
    const __m128d both = _mm_add_pd(pair[0], pair[1]);  // (0 + 2, 1 + 3)
    return _mm_cvtsd_f64(_mm_add_sd(both, _mm_unpackhi_pd(both, both)));
  };
  sums[0] = total(miss);
  sums[1] = total(input);
  sums[2] = total(floor);
}

// Magnitudes of eight 16-bit values as unsigned 16-bit values (-32768 gives 32768).
inline __m128i Magnitudes(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

uint32_t CoefficientPlanesSse2(const int16_t raster[64], int32_t planes[16]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i* in = reinterpret_cast<const __m128i*>(raster);
  // The DC lane of the first row counts as 0.
  const __m128i first =
      _mm_and_si128(_mm_loadu_si128(in), _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
  __m128i zeros = zero;  // per byte lane, the count of zero values seen there
#pragma GCC unroll 4
  for (int pair = 0; pair < 4; ++pair) {
    const __m128i top = pair == 0 ? first : _mm_loadu_si128(in + 2 * pair);
    const __m128i bottom = _mm_loadu_si128(in + 2 * pair + 1);
    zeros = _mm_sub_epi8(
        zeros, _mm_packs_epi16(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(bottom, zero)));
    // Each 32-bit lane's low half: the OR of its two columns in both rows.
    const __m128i rows = _mm_or_si128(Magnitudes(top), Magnitudes(bottom));
    const __m128i square =
        _mm_and_si128(_mm_or_si128(rows, _mm_srli_epi32(rows, 16)), _mm_set1_epi32(0xFFFF));
    // The top plane from the exponent of the value as a float (exact below 2^24): 127 + plane,
    // and 0 for no bits, which gives -1.
    const __m128i exponent = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(square)), 23);
    const __m128i none = _mm_cmpeq_epi32(exponent, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + 4 * pair),
                     _mm_or_si128(_mm_sub_epi32(exponent, _mm_set1_epi32(127)), none));
  }
  const __m128i sums = _mm_sad_epu8(zeros, zero);
  return 64 - static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                    _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

// Bytes d..d + 15 of the block whose 16-byte parts are `part`, starting in part k (zeros past the
// end).
template <int kShift>
inline __m128i Shifted(const __m128i part[4], int k) {
  const __m128i low = _mm_srli_si128(part[k], kShift);
  return k == 3 ? low : _mm_or_si128(low, _mm_slli_si128(part[k + 1], 16 - kShift));
}

template <int kShift>
inline uint64_t FarBits(const __m128i part[4], __m128i tolerance) {
  uint64_t near = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i other = Shifted<kShift>(part, k);
    const __m128i distance =
        _mm_or_si128(_mm_subs_epu8(part[k], other), _mm_subs_epu8(other, part[k]));
    const __m128i within = _mm_cmpeq_epi8(_mm_subs_epu8(distance, tolerance), _mm_setzero_si128());
    near |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(within))) << (16 * k);
  }
  // Pairs whose second pixel lies past the block do not count.
  return ~near & (~uint64_t{0} >> kShift);
}

void FarPairsSse2(const uint8_t block[64], int tolerance, uint64_t far[4]) {
  __m128i part[4];
  for (int k = 0; k < 4; ++k)
    part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + k);
  const __m128i t = _mm_set1_epi8(static_cast<char>(tolerance));
  far[0] = FarBits<1>(part, t);
  far[1] = FarBits<8>(part, t);
  far[2] = FarBits<9>(part, t);
  far[3] = FarBits<7>(part, t);
}

// The sums of the bytes of a register, as one number.
inline uint32_t ByteSum(__m128i sums) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

inline void LoadBlock(const uint8_t block[64], __m128i part[4]) {
  for (int k = 0; k < 4; ++k)
    part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + k);
}

void BlockRangeSse2(const uint8_t block[64], uint32_t out[3]) {
  __m128i part[4];
  LoadBlock(block, part);
  const __m128i zero = _mm_setzero_si128();
  __m128i low = _mm_min_epu8(_mm_min_epu8(part[0], part[1]), _mm_min_epu8(part[2], part[3]));
  __m128i high = _mm_max_epu8(_mm_max_epu8(part[0], part[1]), _mm_max_epu8(part[2], part[3]));
  const __m128i sums =
      _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(part[0], zero), _mm_sad_epu8(part[1], zero)),
                    _mm_add_epi64(_mm_sad_epu8(part[2], zero), _mm_sad_epu8(part[3], zero)));
  // Fold the upper half of the bytes still in play onto the lower half: 8, 4, 2, then 1.
  low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
  high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
  low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
  high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
  low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
  high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
  low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
  high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
  out[0] = ByteSum(sums);
  out[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(low) & 0xFF);
  out[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(high) & 0xFF);
}

void PatternSplitSse2(const uint8_t block[64], int threshold, uint32_t out[2]) {
  __m128i part[4];
  LoadBlock(block, part);
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
  __m128i sums = zero, counts = zero;
  for (const __m128i& v : part) {
    const __m128i at_least = _mm_cmpeq_epi8(_mm_max_epu8(v, t), v);  // v >= threshold
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, at_least), zero));
    counts = _mm_sub_epi8(counts, at_least);
  }
  out[0] = ByteSum(sums);
  out[1] = ByteSum(_mm_sad_epu8(counts, zero));
}

uint64_t PatternChoiceSse2(const uint8_t block[64], int a, int b) {
  __m128i part[4];
  LoadBlock(block, part);
  const __m128i ca = _mm_set1_epi8(static_cast<char>(a)), cb = _mm_set1_epi8(static_cast<char>(b));
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = part[k];
    const __m128i to_a = _mm_or_si128(_mm_subs_epu8(v, ca), _mm_subs_epu8(ca, v));
    const __m128i to_b = _mm_or_si128(_mm_subs_epu8(v, cb), _mm_subs_epu8(cb, v));
    // to_b < to_a where to_a - to_b (saturated) is not zero.
    const __m128i not_nearer = _mm_cmpeq_epi8(_mm_subs_epu8(to_a, to_b), _mm_setzero_si128());
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(~_mm_movemask_epi8(not_nearer) & 0xFFFF))
            << (16 * k);
  }
  return mask;
}

// Two words of masked bits at a time: the bytes' set bits by halving steps, the two registers'
// nibble counts added (at most 8 each), then bytes and the sums of bytes.
void MaskedCountsSse2(const uint64_t (*masks)[4], int count, const uint64_t far[4], int32_t out[]) {
  const __m128i far_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far));
  const __m128i far_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + 2));
  const __m128i ones = _mm_set1_epi8(0x55), twos = _mm_set1_epi8(0x33);
  const __m128i nibbles = _mm_set1_epi8(0x0F);
  auto nibble_counts = [&](__m128i x) {
    x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), ones));
    return _mm_add_epi8(_mm_and_si128(x, twos), _mm_and_si128(_mm_srli_epi16(x, 2), twos));
  };
  for (int i = 0; i < count; ++i) {
    const __m128i low =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[i])), far_low);
    const __m128i high =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[i] + 2)), far_high);
    const __m128i both = _mm_add_epi8(nibble_counts(low), nibble_counts(high));
    const __m128i bytes =
        _mm_add_epi8(_mm_and_si128(both, nibbles), _mm_and_si128(_mm_srli_epi16(both, 4), nibbles));
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    out[i] = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
}

// The sum of the 16-bit lanes of a register.
inline uint32_t WordSum(__m128i v) {
  __m128i sums = _mm_madd_epi16(v, _mm_set1_epi16(1));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
}

void ResidueStatsSse2(const int32_t difference[64], ResidueStats* out) {
  const __m128i zero = _mm_setzero_si128();
  // Per 16-bit lane the low byte sums set bits (at most 8 values of 8) and the high byte counts
  // values: in `all` the nonzero ones, in below[k] those under 2 << k. squares[k] sums the
  // squares of those (at most 8 of 225 a lane).
  __m128i all = zero;
  __m128i below2 = zero, below4 = zero, below8 = zero, below16 = zero;
  __m128i squares2 = zero, squares4 = zero, squares8 = zero, squares16 = zero;
  const __m128i counted = _mm_set1_epi16(0x100);
  for (int i = 0; i < 64; i += 8) {
    const __m128i* in = reinterpret_cast<const __m128i*>(difference + i);
    const __m128i d = _mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
    const __m128i magnitude = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
    // A sent value stays within 127, or 128 for a negative difference.
    const __m128i sent =
        _mm_min_epi16(magnitude, _mm_sub_epi16(_mm_set1_epi16(127), _mm_cmplt_epi16(d, zero)));
    __m128i bits =
        _mm_sub_epi16(sent, _mm_and_si128(_mm_srli_epi16(sent, 1), _mm_set1_epi16(0x55)));
    bits = _mm_add_epi16(_mm_and_si128(bits, _mm_set1_epi16(0x33)),
                         _mm_and_si128(_mm_srli_epi16(bits, 2), _mm_set1_epi16(0x33)));
    bits = _mm_and_si128(_mm_add_epi16(bits, _mm_srli_epi16(bits, 4)), _mm_set1_epi16(0x0F));
    const __m128i tagged = _mm_or_si128(bits, counted);
    // Squares of magnitudes past 181 do not fit 16 bits, but only those under 16 are summed.
    const __m128i square = _mm_mullo_epi16(magnitude, magnitude);
    all = _mm_add_epi16(all, _mm_andnot_si128(_mm_cmpeq_epi16(magnitude, zero), tagged));
    // Written out per threshold, so that the sums stay in registers.
    auto tally = [&](__m128i& below, __m128i& squares, int16_t threshold) {
      const __m128i under = _mm_cmplt_epi16(magnitude, _mm_set1_epi16(threshold));
      below = _mm_add_epi16(below, _mm_and_si128(tagged, under));
      squares = _mm_add_epi16(squares, _mm_and_si128(square, under));
    };
    tally(below2, squares2, 2);
    tally(below4, squares4, 4);
    tally(below8, squares8, 8);
    tally(below16, squares16, 16);
  }
  const __m128i low_bytes = _mm_set1_epi16(0xFF);
  const uint32_t all_bits = WordSum(_mm_and_si128(all, low_bytes));
  out->at_least[0] = WordSum(_mm_srli_epi16(all, 8));
  out->updates[0] = all_bits;
  out->dropped[0] = 0;
  auto finish = [&](int k, const __m128i& below, const __m128i& squares) {
    out->at_least[k] = 64 - WordSum(_mm_srli_epi16(below, 8));
    out->updates[k] = all_bits - WordSum(_mm_and_si128(below, low_bytes));
    out->dropped[k] = WordSum(squares);
  };
  finish(1, below2, squares2);
  finish(2, below4, squares4);
  finish(3, below8, squares8);
  finish(4, below16, squares16);
}

}  // namespace

void InitEncodeKernelsSse2(EncodeKernels& kernels) {
  kernels.block_sad = BlockSadSse2;
  kernels.block_sse = BlockSseSse2;
  kernels.block_difference = BlockDifferenceSse2;
  kernels.forward_transform = ForwardTransformSse2;
  kernels.quantise = QuantiseSse2;
  kernels.coefficient_planes = CoefficientPlanesSse2;
  kernels.far_pairs = FarPairsSse2;
  kernels.block_range = BlockRangeSse2;
  kernels.pattern_split = PatternSplitSse2;
  kernels.pattern_choice = PatternChoiceSse2;
  kernels.masked_counts = MaskedCountsSse2;
  kernels.residue_stats = ResidueStatsSse2;
  kernels.trial_bound = TrialBoundSse2;
}

}  // namespace vorn

#else

namespace vorn {
void InitEncodeKernelsSse2(EncodeKernels&) {}
}  // namespace vorn

#endif
