// AVX2 variants of the encoder kernels: the forward transform and quantising on four lanes of
// doubles with the plain routines' order of products and sums (no fused multiply-add), so they
// give the same doubles; the decoder's inverse transform, shared with the decoder's AVX2 kernels;
// masked counts; the stretches of a run order's walk.
#include "encode/encode_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include <utility>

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

// The block's values in walking order, 32 to a register: each position picks its byte from the
// block's 16-byte quarter it lies in (a byte shuffle uses the low four bits of the position).
void OrderValues(const uint8_t block[64], const uint8_t order[64], __m256i values[2]) {
  const __m128i* quarters = reinterpret_cast<const __m128i*>(block);
  __m256i quarter[4];
  for (int q = 0; q < 4; ++q)
    quarter[q] = _mm256_broadcastsi128_si256(_mm_loadu_si128(quarters + q));
  for (int h = 0; h < 2; ++h) {
    const __m256i positions = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + 32 * h));
    __m256i v = _mm256_shuffle_epi8(quarter[0], positions);
    for (int q = 1; q < 4; ++q) {
      const __m256i in_quarter =
          _mm256_cmpgt_epi8(positions, _mm256_set1_epi8(static_cast<char>(16 * q - 1)));
      v = _mm256_blendv_epi8(v, _mm256_shuffle_epi8(quarter[q], positions), in_quarter);
    }
    values[h] = v;
  }
}

// Bytes d..d + 31 of the 64 bytes low:high (and of the 32 after them: `next` holds what follows
// `high`), as two registers.
template <int d>
void Ahead(const __m256i low, const __m256i high, const __m256i next, __m256i out[2]) {
  out[0] = _mm256_alignr_epi8(_mm256_permute2x128_si256(low, high, 0x21), low, d);
  out[1] = _mm256_alignr_epi8(_mm256_permute2x128_si256(high, next, 0x21), high, d);
}

// For every start t, how far ahead the first value out of the tolerance of t's lies within
// kStretchReach (16 where none does): the least of the distances d whose value is far.
template <int d>
void FirstFar(const __m256i values[2], const __m256i top[2], const __m256i bottom[2],
              __m256i distance, __m256i first[2]) {
  __m256i ahead[2];
  Ahead<d>(values[0], values[1], _mm256_setzero_si256(), ahead);
  for (int h = 0; h < 2; ++h) {
    const __m256i near =
        _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_max_epu8(ahead[h], bottom[h]), top[h]), ahead[h]);
    first[h] = _mm256_min_epu8(first[h], _mm256_or_si256(near, distance));
  }
}

template <int... d>
void FirstFarAll(const __m256i values[2], const __m256i top[2], const __m256i bottom[2],
                 __m256i first[2], std::integer_sequence<int, d...>) {
  const __m256i one = _mm256_set1_epi8(1);
  __m256i distance = one;
  ((FirstFar<d + 1>(values, top, bottom, distance, first),
    distance = _mm256_add_epi8(distance, one)),
   ...);
}

template <int d>
void WindowMin(__m256i ends[2]) {
  __m256i ahead[2];
  Ahead<d>(ends[0], ends[1], _mm256_set1_epi8(64), ahead);
  ends[0] = _mm256_min_epu8(ends[0], ahead[0]);
  ends[1] = _mm256_min_epu8(ends[1], ahead[1]);
}

// A stretch from s ends at the first position that lies out of the tolerance of a position up to
// kStretchReach before it, from s on: at the least, over the starts t of the 16 from s, of where
// t's first far value lies (or 16 past t, or the order's end). The ends of every start of an
// order are worked out at once.
void StretchEnds(const uint8_t block[64], const uint8_t order[64], const __m256i tolerances,
                 uint8_t next[64]) {
  __m256i values[2];
  OrderValues(block, order, values);
  const __m256i top[2] = {_mm256_adds_epu8(values[0], tolerances),
                          _mm256_adds_epu8(values[1], tolerances)};
  const __m256i bottom[2] = {_mm256_subs_epu8(values[0], tolerances),
                             _mm256_subs_epu8(values[1], tolerances)};
  __m256i ends[2] = {_mm256_set1_epi8(16), _mm256_set1_epi8(16)};
  // Pairs past the order's end compare with zeros; their ends lie past 63 and are cut to 64.
  FirstFarAll(values, top, bottom, ends, std::make_integer_sequence<int, kStretchReach>());
  const __m256i starts =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i last = _mm256_set1_epi8(64);
  ends[0] = _mm256_min_epu8(_mm256_add_epi8(ends[0], starts), last);
  ends[1] = _mm256_min_epu8(_mm256_add_epi8(ends[1], _mm256_add_epi8(starts, _mm256_set1_epi8(32))),
                            last);
  WindowMin<1>(ends);
  WindowMin<2>(ends);
  WindowMin<4>(ends);
  WindowMin<8>(ends);
  _mm256_store_si256(reinterpret_cast<__m256i*>(next), ends[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(next + 32), ends[1]);
}

// The orders' stretches are stepped through side by side, a step of every order in each round
// (its next end gathered from its row of ends), so that the steps do not wait for each other. A
// row's entry 64 stays at 64: an order that has reached its end stays there.
void RunStretchesAvx2(const uint8_t block[64], const uint8_t* const orders[], int count,
                      int tolerance, int32_t out[]) {
  constexpr int kRow = 96;
  alignas(32) uint8_t next[16 * kRow];
  const __m256i tolerances = _mm256_set1_epi8(static_cast<char>(tolerance));
  for (int k = 0; k < count; ++k) {
    StretchEnds(block, orders[k], tolerances, next + k * kRow);
    _mm256_store_si256(reinterpret_cast<__m256i*>(next + k * kRow + 64), _mm256_set1_epi8(64));
  }
  const __m256i rows =
      _mm256_setr_epi32(0, kRow, 2 * kRow, 3 * kRow, 4 * kRow, 5 * kRow, 6 * kRow, 7 * kRow);
  const __m256i row_block = _mm256_set1_epi32(8 * kRow);
  const __m256i end = _mm256_set1_epi32(64), low_byte = _mm256_set1_epi32(0xFF);
  const int* base = reinterpret_cast<const int*>(next);
  for (int group = 0; group < count; group += 8) {
    // Orders past `count` start at their end.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i at =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(count - group), lanes), end);
    const __m256i offsets =
        _mm256_add_epi32(rows, _mm256_mullo_epi32(_mm256_set1_epi32(group / 8), row_block));
    __m256i stretches = _mm256_setzero_si256();
    while (true) {
      const __m256i live = _mm256_cmpgt_epi32(end, at);
      if (_mm256_testz_si256(live, live)) break;
      stretches = _mm256_sub_epi32(stretches, live);
      // Orders past `count` gather from rows of ends that were never written but do not step.
      const __m256i gathered = _mm256_and_si256(
          _mm256_mask_i32gather_epi32(end, base, _mm256_add_epi32(offsets, at), live, 1), low_byte);
      at = gathered;
    }
    alignas(32) int32_t lane_counts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane_counts), stretches);
    for (int k = group; k < count && k < group + 8; ++k) out[k] = lane_counts[k - group];
  }
}

}  // namespace

void InitEncodeKernelsAvx2(EncodeKernels& kernels) {
  kernels.forward_transform = ForwardTransformAvx2;
  kernels.quantise = QuantiseAvx2;
  kernels.inverse_transform = InverseTransformAvx2;
  kernels.masked_counts = MaskedCountsAvx2;
  kernels.residue_stats = ResidueStatsAvx2;
  kernels.run_stretches = RunStretchesAvx2;
  kernels.trial_bound = TrialBoundAvx2;
}

}  // namespace vorn

#else

namespace vorn {
void InitEncodeKernelsAvx2(EncodeKernels&) {}
}  // namespace vorn

#endif
