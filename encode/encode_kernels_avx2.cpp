// AVX2 variants of the encoder kernels: the forward transform and quantising on four lanes of
// doubles with the plain routines' order of products and sums (no fused multiply-add), so they
// give the same doubles; the decoder's inverse transform, shared with the decoder's AVX2 kernels;
// masked counts.
#include "encode/encode_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include "video/inverse_transform_avx2.h"

namespace vorn {

namespace {

void ForwardTransformAvx2(const int32_t values[64], const TransformBasis& basis, double out[64]) {
  // rows[r][h]: frequencies 4h..4h + 3 of row r.
  // The inner loops are written out (unrolled): no loop counting between the products.
  __m256d rows[8][2];
  for (int r = 0; r < 8; ++r) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
#pragma GCC unroll 8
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
#pragma GCC unroll 8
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
#pragma GCC unroll 8
  for (int k = 0; k < 64; k += 8) {
    const __m128i packed = _mm_packs_epi32(QuantiseFour(spectrum + k, to_level + k, o),
                                           QuantiseFour(spectrum + k + 4, to_level + k + 4, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
  }
}

// The trial bound's sums, four entries a step (each lane keeps the partial sums of one k mod 4).
void TrialBoundAvx2(const double spectrum[64], const int16_t levels[64],
                    const QuantiseWeights& weights, double sums[3]) {
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d miss = _mm256_setzero_pd(), input = miss, floor = miss;
#pragma GCC unroll 16
  for (int k = 0; k < 64; k += 4) {
    const __m256d magnitude = _mm256_andnot_pd(
        sign_bit,
        _mm256_mul_pd(_mm256_loadu_pd(spectrum + k), _mm256_loadu_pd(weights.to_level + k)));
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + k));
    const __m256d level = _mm256_cvtepi32_pd(_mm_abs_epi32(_mm_cvtepi16_epi32(four)));
    const __m256d distance = _mm256_sub_pd(magnitude, level);
    miss = _mm256_add_pd(
        miss, _mm256_mul_pd(_mm256_mul_pd(distance, distance), _mm256_loadu_pd(weights.miss + k)));
    input = _mm256_add_pd(input, _mm256_mul_pd(level, _mm256_loadu_pd(weights.input + k)));
    floor = _mm256_add_pd(
        floor, _mm256_mul_pd(_mm256_min_pd(level, one), _mm256_loadu_pd(weights.floor + k)));
  }
  auto total = [](__m256d v) {
    const __m128d both =
        _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));  // (0 + 2, 1 + 3)
    return _mm_cvtsd_f64(_mm_add_sd(both, _mm_unpackhi_pd(both, both)));
  };
  sums[0] = total(miss);
  sums[1] = total(input);
  sums[2] = total(floor);
}

// The decoder's inverse transform, its values kept whole (not cut to 8 bits).
void InverseTransformAvx2(const int16_t coefficients[64], const uint32_t matrix[64],
                          int32_t out[64]) {
  __m256i v[8];
  inverse_transform_avx2::InverseTransformRows(coefficients, matrix, v);
  for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), v[r]);
}

// Masked counts, a group of four words to a register: each byte's set bits from a table of the
// sixteen nibbles, summed over each word's bytes; two groups' sums then share the words of one
// register (the first group's in the low halves) and are added across it together.
void MaskedCountsAvx2(const uint64_t (*masks)[4], int count, const uint64_t far[4], int32_t out[]) {
  const __m256i far_words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far));
  const __m256i nibble_bits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                               1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  auto word_sums = [&](int i) {
    const __m256i x =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks[i])), far_words);
    const __m256i bytes = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(x, low_nibbles)),
        _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(_mm256_srli_epi16(x, 4), low_nibbles)));
    return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  };
  auto across = [](__m256i words) {
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    return _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
  };
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m256i both = _mm256_or_si256(word_sums(i), _mm256_slli_epi64(word_sums(i + 1), 32));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), across(both));
  }
  if (i < count) out[i] = _mm_cvtsi128_si32(across(word_sums(i)));
}

// The sum of the 16-bit lanes of a register.
inline uint32_t WordSum(__m256i v) {
  const __m256i pairs = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
  __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
}

// As the SSE2 variant, sixteen differences at a time (their order in the register does not
// matter to the sums; a lane sees 4 values).
void ResidueStatsAvx2(const int32_t difference[64], ResidueStats* out) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i all = zero;
  __m256i below2 = zero, below4 = zero, below8 = zero, below16 = zero;
  __m256i squares2 = zero, squares4 = zero, squares8 = zero, squares16 = zero;
  const __m256i counted = _mm256_set1_epi16(0x100);
  // Set bits from a table of the nibbles' counts (a sent value has 8 bits at most).
  const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                          2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi16(0x0F);
  for (int i = 0; i < 64; i += 16) {
    const __m256i* in = reinterpret_cast<const __m256i*>(difference + i);
    const __m256i d = _mm256_packs_epi32(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1));
    const __m256i magnitude = _mm256_abs_epi16(d);
    // A sent value stays within 127, or 128 for a negative difference.
    const __m256i sent = _mm256_min_epi16(
        magnitude, _mm256_sub_epi16(_mm256_set1_epi16(127), _mm256_cmpgt_epi16(zero, d)));
    const __m256i bits =
        _mm256_add_epi16(_mm256_shuffle_epi8(counts, _mm256_and_si256(sent, low_nibbles)),
                         _mm256_shuffle_epi8(counts, _mm256_srli_epi16(sent, 4)));
    const __m256i tagged = _mm256_or_si256(bits, counted);
    // Squares of magnitudes past 181 do not fit 16 bits, but only those under 16 are summed.
    const __m256i square = _mm256_mullo_epi16(magnitude, magnitude);
    all = _mm256_add_epi16(all, _mm256_andnot_si256(_mm256_cmpeq_epi16(magnitude, zero), tagged));
    // Written out per threshold, so that the sums stay in registers.
    auto tally = [&](__m256i& below, __m256i& squares, int16_t threshold) {
      const __m256i under = _mm256_cmpgt_epi16(_mm256_set1_epi16(threshold), magnitude);
      below = _mm256_add_epi16(below, _mm256_and_si256(tagged, under));
      squares = _mm256_add_epi16(squares, _mm256_and_si256(square, under));
    };
    tally(below2, squares2, 2);
    tally(below4, squares4, 4);
    tally(below8, squares8, 8);
    tally(below16, squares16, 16);
  }
  const __m256i low_bytes = _mm256_set1_epi16(0xFF);
  const uint32_t all_bits = WordSum(_mm256_and_si256(all, low_bytes));
  out->at_least[0] = WordSum(_mm256_srli_epi16(all, 8));
  out->updates[0] = all_bits;
  out->dropped[0] = 0;
  auto finish = [&](int k, const __m256i& below, const __m256i& squares) {
    out->at_least[k] = 64 - WordSum(_mm256_srli_epi16(below, 8));
    out->updates[k] = all_bits - WordSum(_mm256_and_si256(below, low_bytes));
    out->dropped[k] = WordSum(squares);
  };
  finish(1, below2, squares2);
  finish(2, below4, squares4);
  finish(3, below8, squares8);
  finish(4, below16, squares16);
}

}  // namespace

void InitEncodeKernelsAvx2(EncodeKernels& kernels) {
  kernels.forward_transform = ForwardTransformAvx2;
  kernels.quantise = QuantiseAvx2;
  kernels.inverse_transform = InverseTransformAvx2;
  kernels.masked_counts = MaskedCountsAvx2;
  kernels.residue_stats = ResidueStatsAvx2;
  kernels.trial_bound = TrialBoundAvx2;
}

}  // namespace vorn

#else

namespace vorn {
void InitEncodeKernelsAvx2(EncodeKernels&) {}
}  // namespace vorn

#endif
