// AVX2 variants of the sound transform's radix-4 stages and of the steps around the FFT: eight
// butterflies (or eight floats) at a time. Each lane does exactly the operations of the plain
// routine, in the same order and without fused multiply-adds, so the floats come out identical.
//
// Complex values are split into real and imaginary parts by in-lane shuffles, which leave the
// eight points of a register in the order 0, 1, 4, 5 (low half) and 2, 3, 6, 7 (high half); the
// rotations are put in the same order, and the stores undo it.
#include "audio/audio_transform.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VORN_TRANSFORM_AVX2 1
#include <immintrin.h>
#endif

#include "audio/audio_rotations.h"
#include "audio/audio_transform_rest.h"

namespace vorn {

#if VORN_TRANSFORM_AVX2

namespace {

constexpr float kHalfRoot2 = 0.707106781186547524f;

// The register position of butterfly (or point) i of a group of eight.
constexpr uint32_t kPosition[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// Rotations of eight butterflies, in register order.
struct Rotations {
  __m256 c1, s1, c3, s3;
};

// Eight complex values (sixteen floats) split into real and imaginary parts.
inline void Load(const float* a, __m256& re, __m256& im) {
  const __m256 lo = _mm256_loadu_ps(a), hi = _mm256_loadu_ps(a + 8);
  re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

inline void Store(float* a, __m256 re, __m256 im) {
  _mm256_storeu_ps(a, _mm256_unpacklo_ps(re, im));
  _mm256_storeu_ps(a + 8, _mm256_unpackhi_ps(re, im));
}

inline void Rotate(__m256& re, __m256& im, __m256 c, __m256 s) {
  const __m256 r = _mm256_sub_ps(_mm256_mul_ps(re, c), _mm256_mul_ps(im, s));
  im = _mm256_add_ps(_mm256_mul_ps(re, s), _mm256_mul_ps(im, c));
  re = r;
}

inline __m256 Negate(__m256 v) {
  return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f));
}

// Four floats at low in the low half, four at high in the high half.
inline __m256 Pair(const float* low, const float* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// A 4 x 4 transpose in each half.
inline void Transpose(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Rotations from four rows of (c1, s1, c3, s3) pairs: row 0 holds butterflies 0 and 2, row 1
// butterflies 1 and 3, row 2 butterflies 4 and 6, row 3 butterflies 5 and 7.
inline Rotations FromRows(__m256 r0, __m256 r1, __m256 r2, __m256 r3) {
  Transpose(r0, r1, r2, r3);
  return {r0, r1, r2, r3};
}

// Eight table entries of four floats (c1, s1, c3, s3) from t, one per butterfly.
inline Rotations Entries(const float* t) {
  return FromRows(Pair(t, t + 8), Pair(t + 4, t + 12), Pair(t + 16, t + 24), Pair(t + 20, t + 28));
}

inline Rotations Mirror(const Rotations& r) {
  return {r.s1, r.c1, Negate(r.s3), Negate(r.c3)};
}

// Butterfly i takes entry q - i, mirrored.
inline Rotations MirroredEntries(const float* t, uint32_t q) {
  const auto e = [&](uint32_t i) { return t + 4 * (q - i); };
  return Mirror(FromRows(Pair(e(0), e(2)), Pair(e(1), e(3)), Pair(e(4), e(6)), Pair(e(5), e(7))));
}

// Butterfly 0 given its own rotation.
inline Rotations WithFirst(const Rotations& r, const Rotation& first) {
  return {_mm256_blend_ps(r.c1, _mm256_set1_ps(first.c1), 1),
          _mm256_blend_ps(r.s1, _mm256_set1_ps(first.s1), 1),
          _mm256_blend_ps(r.c3, _mm256_set1_ps(first.c3), 1),
          _mm256_blend_ps(r.s3, _mm256_set1_ps(first.s3), 1)};
}

// Rotations of butterflies p ... p+7 from any rotation rule, one by one.
template <typename Rule>
inline Rotations Gather(uint32_t p, Rule rule) {
  alignas(32) float r[4][8];
  for (uint32_t i = 0; i < 8; ++i) {
    const Rotation one = rule(p + i);
    r[0][kPosition[i]] = one.c1;
    r[1][kPosition[i]] = one.s1;
    r[2][kPosition[i]] = one.c3;
    r[3][kPosition[i]] = one.s3;
  }
  return {_mm256_load_ps(r[0]), _mm256_load_ps(r[1]), _mm256_load_ps(r[2]), _mm256_load_ps(r[3])};
}

// ButterflyA of the plain stages for eight butterflies at a, a+2, ..., a+14.
template <bool kConjugate>
inline void ButterflyA(float* a, size_t q, const Rotations& w) {
  __m256 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
  Load(a, x0r, x0i);
  Load(a + q, x1r, x1i);
  Load(a + 2 * q, x2r, x2i);
  Load(a + 3 * q, x3r, x3i);
  if constexpr (kConjugate) {
    x0i = Negate(x0i);
    x1i = Negate(x1i);
    x2i = Negate(x2i);
    x3i = Negate(x3i);
  }
  const __m256 ar = _mm256_add_ps(x0r, x2r), ai = _mm256_add_ps(x0i, x2i);
  const __m256 br = _mm256_add_ps(x1r, x3r), bi = _mm256_add_ps(x1i, x3i);
  const __m256 cr = _mm256_sub_ps(x0r, x2r), ci = _mm256_sub_ps(x0i, x2i);
  const __m256 dr = _mm256_sub_ps(x3i, x1i), di = _mm256_sub_ps(x1r, x3r);
  Store(a, _mm256_add_ps(ar, br), _mm256_add_ps(ai, bi));
  Store(a + q, _mm256_sub_ps(ar, br), _mm256_sub_ps(ai, bi));
  __m256 er = _mm256_add_ps(cr, dr), ei = _mm256_add_ps(ci, di);
  Rotate(er, ei, w.c1, w.s1);
  Store(a + 2 * q, er, ei);
  __m256 fr = _mm256_sub_ps(cr, dr), fi = _mm256_sub_ps(ci, di);
  Rotate(fr, fi, w.c3, w.s3);
  Store(a + 3 * q, fr, fi);
}

// ButterflyB of the plain stages for eight butterflies.
inline void ButterflyB(float* a, size_t q, const Rotations& w) {
  __m256 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
  Load(a, x0r, x0i);
  Load(a + q, x1r, x1i);
  Load(a + 2 * q, x2r, x2i);
  Load(a + 3 * q, x3r, x3i);
  const __m256 h = _mm256_set1_ps(kHalfRoot2), minus_h = _mm256_set1_ps(-kHalfRoot2);
  const __m256 ar = _mm256_sub_ps(x0r, x2i), ai = _mm256_add_ps(x0i, x2r);
  const __m256 cr = _mm256_add_ps(x0r, x2i), ci = _mm256_sub_ps(x0i, x2r);
  const __m256 er = _mm256_sub_ps(x1r, x3i), ei = _mm256_add_ps(x1i, x3r);
  const __m256 fr = _mm256_add_ps(x1r, x3i), fi = _mm256_sub_ps(x1i, x3r);
  const __m256 br = _mm256_mul_ps(h, _mm256_sub_ps(er, ei));
  const __m256 bi = _mm256_mul_ps(h, _mm256_add_ps(er, ei));
  const __m256 dr = _mm256_mul_ps(minus_h, _mm256_add_ps(fr, fi));
  const __m256 di = _mm256_mul_ps(h, _mm256_sub_ps(fr, fi));
  __m256 yr = _mm256_add_ps(ar, br), yi = _mm256_add_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  Store(a, yr, yi);
  yr = _mm256_sub_ps(ar, br);
  yi = _mm256_sub_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  Store(a + q, yr, yi);
  yr = _mm256_add_ps(cr, dr);
  yi = _mm256_add_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  Store(a + 2 * q, yr, yi);
  yr = _mm256_sub_ps(cr, dr);
  yi = _mm256_sub_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  Store(a + 3 * q, yr, yi);
}

// First-stage rotations of q ... q+7 for an even q with no special entry among the even ones read
// (q > 0, q + 8 < m/8): the table's even entries, the odd ones bisected as in TopRotation. The
// even entries sit four floats apart, so entries q and q+2 are one 256-bit load.
inline Rotations TopEntriesFromEven(const float* t, uint32_t q) {
  const __m256 scale = _mm256_setr_ps(t[2], t[2], t[3], t[3], t[2], t[2], t[3], t[3]);
  const float* e = t + 2 * q;
  const __m256 e0 = _mm256_loadu_ps(e), e2 = _mm256_loadu_ps(e + 4);
  const __m256 e4 = _mm256_loadu_ps(e + 8), e6 = _mm256_loadu_ps(e + 12);
  return FromRows(e0, _mm256_mul_ps(scale, _mm256_add_ps(e0, e2)), e4,
                  _mm256_mul_ps(scale, _mm256_add_ps(e4, e6)));
}

// Butterfly i of a group whose top rotations run down from q (even) to q - 7: the rotation for
// q - i, mirrored. The even entries are the table's, the odd ones bisected.
inline Rotations TopEntriesMirrored(const float* t, uint32_t q) {
  const __m256 scale = _mm256_setr_ps(t[2], t[2], t[3], t[3], t[2], t[2], t[3], t[3]);
  // x(k): entries q - k (low half) and q - k - 2 (high half), k even.
  const auto x = [&](uint32_t k) { return Pair(t + 2 * (q - k), t + 2 * (q - k - 2)); };
  const __m256 x0 = x(0), x2 = x(2), x4 = x(4), x6 = x(6);
  return Mirror(FromRows(x0, _mm256_mul_ps(scale, _mm256_add_ps(x2, x0)), x4,
                         _mm256_mul_ps(scale, _mm256_add_ps(x6, x4))));
}

template <bool kConjugate>
void FirstStage(uint32_t n, float* a, const float* t) {
  const uint32_t m = n / 2, quarter = m / 4, eighth = m / 8;
  const auto rule = [&](uint32_t i) { return FirstStageRotation(t, m, i); };
  for (uint32_t p = 0; p < quarter; p += 8) {
    Rotations w;
    if (p != 0 && p + 8 < eighth) {
      w = TopEntriesFromEven(t, p);
    } else if (p > eighth && p + 8 < quarter) {
      w = TopEntriesMirrored(t, quarter - p);
    } else {
      w = Gather(p, rule);
    }
    ButterflyA<kConjugate>(a + 2 * p, n / 4, w);
  }
}

void FirstStagePlusAvx2(uint32_t n, float* a, const float* t) {
  FirstStage<false>(n, a, t);
}

void FirstStageMinusAvx2(uint32_t n, float* a, const float* t) {
  FirstStage<true>(n, a, t);
}

// Rotations straight from the table, the second half mirrored; butterfly 0 and the eighth-turn
// butterfly take their special rotations.
void MiddleStageAAvx2(uint32_t s, float* a, const float* t) {
  const uint32_t eighth = s / 16, quarter = s / 8;
  const size_t q = s / 4;
  const Rotation turn{t[1], t[1], -t[1], t[1]};
  if (eighth < 8) {
    // One group (s = 64): butterfly 0, entries 1 ... 3, the eighth turn, entries 3 ... 1
    // mirrored. Rows of four floats: entries e0 and e2, e1 and e3, then the mirrored ones (e3,
    // replaced by the turn, and e2; e3 and e1), turned to (s1, c1, -s3, -c3) in place.
    const __m256 flip = _mm256_setr_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f);
    const auto mirrored = [&](__m256 row) {
      return _mm256_xor_ps(_mm256_permute_ps(row, _MM_SHUFFLE(2, 3, 0, 1)), flip);
    };
    const Rotations r = FromRows(Pair(t, t + 8), Pair(t + 4, t + 12), mirrored(Pair(t + 12, t + 8)),
                                 mirrored(Pair(t + 12, t + 4)));
    // Butterfly 0 sits in register position 0, butterfly 4 in position 2.
    const auto special = [](__m256 v, float first, float fourth) {
      return _mm256_blend_ps(v, _mm256_setr_ps(first, 0.0f, fourth, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f),
                             0x05);
    };
    ButterflyA<false>(
        a, q,
        {special(r.c1, kNoRotation.c1, turn.c1), special(r.s1, kNoRotation.s1, turn.s1),
         special(r.c3, kNoRotation.c3, turn.c3), special(r.s3, kNoRotation.s3, turn.s3)});
    return;
  }
  ButterflyA<false>(a, q, WithFirst(Entries(t), kNoRotation));
  for (uint32_t p = 8; p < eighth; p += 8) ButterflyA<false>(a + 2 * p, q, Entries(t + 4 * p));
  // Entry eighth is read but replaced by the eighth turn.
  ButterflyA<false>(a + 2 * eighth, q, WithFirst(MirroredEntries(t, eighth), turn));
  for (uint32_t p = eighth + 8; p < quarter; p += 8) {
    ButterflyA<false>(a + 2 * p, q, MirroredEntries(t, quarter - p));
  }
}

void MiddleStageBAvx2(uint32_t s, float* a, const float* t) {
  const uint32_t quarter = s / 8;
  const size_t q = s / 4;
  ButterflyB(a, q, WithFirst(Entries(t), kNoRotation));
  for (uint32_t p = 8; p < quarter; p += 8) ButterflyB(a + 2 * p, q, Entries(t + 4 * p));
}

// The eight floats of v in reverse order.
inline __m256 Reverse(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// RealPostMinus / RealPostPlus: eight steps at a time, j = 2i ... 2i+14 going up and k = n - j
// going down, the rest one by one. The points going down, loaded from the eighth step's k up,
// come out of the split in the reverse of the register order of the ones going up.
template <bool kPlus>
void RealPost(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = 2 * nc / m, steps = m / 2;  // steps i = 1 ... steps - 1
  const __m256 half = _mm256_set1_ps(0.5f);
  // Register order from natural order and from reversed natural order.
  const __m256i natural = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i reversed = _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0);
  uint32_t i = 1;
  for (; i + 8 <= steps; i += 8) {
    const uint32_t kk = i * ks;
    __m256 up, down;  // c[kk + l ks] and c[nc - kk - l ks] of step i + l
    if (ks == 1) {
      up = _mm256_permutevar8x32_ps(_mm256_loadu_ps(c + kk), natural);
      down = _mm256_permutevar8x32_ps(_mm256_loadu_ps(c + nc - kk - 7), reversed);
    } else {
      const auto u = [&](uint32_t l) { return c[kk + l * ks]; };
      const auto d = [&](uint32_t l) { return c[nc - kk - l * ks]; };
      up = _mm256_setr_ps(u(0), u(1), u(4), u(5), u(2), u(3), u(6), u(7));
      down = _mm256_setr_ps(d(0), d(1), d(4), d(5), d(2), d(3), d(6), d(7));
    }
    const __m256 wr = _mm256_sub_ps(half, down), wi = up;
    float* low = a + 2 * i;
    float* high = a + n - 2 * i - 14;  // k of the eighth step
    __m256 jr, ji, kr, ki;
    Load(low, jr, ji);
    Load(high, kr, ki);
    kr = Reverse(kr);
    ki = Reverse(ki);
    const __m256 xr = _mm256_sub_ps(jr, kr), xi = _mm256_add_ps(ji, ki);
    __m256 yr, yi;
    if constexpr (kPlus) {
      yr = _mm256_sub_ps(_mm256_mul_ps(wr, xr), _mm256_mul_ps(wi, xi));
      yi = _mm256_add_ps(_mm256_mul_ps(wr, xi), _mm256_mul_ps(wi, xr));
    } else {
      yr = _mm256_add_ps(_mm256_mul_ps(wr, xr), _mm256_mul_ps(wi, xi));
      yi = _mm256_sub_ps(_mm256_mul_ps(wr, xi), _mm256_mul_ps(wi, xr));
    }
    Store(low, _mm256_sub_ps(jr, yr), _mm256_sub_ps(ji, yi));
    Store(high, Reverse(_mm256_add_ps(kr, yr)), Reverse(_mm256_sub_ps(ki, yi)));
  }
  RealPostRest<kPlus>(i, steps, n, a, nc, c, ks);
}

void RealPostMinusAvx2(uint32_t n, float* a, uint32_t nc, const float* c) {
  RealPost<false>(n, a, nc, c);
}

void RealPostPlusAvx2(uint32_t n, float* a, uint32_t nc, const float* c) {
  RealPost<true>(n, a, nc, c);
}

// CosinePre: eight steps at a time in natural order, j going up and k = n - j going down, the
// rest one by one.
void CosinePreAvx2(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = nc / n;
  uint32_t j = 1;
  for (; j + 8 <= m; j += 8) {
    const uint32_t kk = j * ks;
    __m256 up, down;
    if (ks == 1) {  // a table of exactly n entries: neighbouring entries
      up = _mm256_loadu_ps(c + kk);
      down = Reverse(_mm256_loadu_ps(c + nc - kk - 7));
    } else {
      const auto u = [&](uint32_t l) { return c[kk + l * ks]; };
      const auto d = [&](uint32_t l) { return c[nc - kk - l * ks]; };
      up = _mm256_setr_ps(u(0), u(1), u(2), u(3), u(4), u(5), u(6), u(7));
      down = _mm256_setr_ps(d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7));
    }
    const __m256 wr = _mm256_sub_ps(up, down), wi = _mm256_add_ps(up, down);
    float* high = a + n - j - 7;
    const __m256 xj = _mm256_loadu_ps(a + j), xk = Reverse(_mm256_loadu_ps(high));
    _mm256_storeu_ps(a + j, _mm256_add_ps(_mm256_mul_ps(wr, xj), _mm256_mul_ps(wi, xk)));
    _mm256_storeu_ps(high, Reverse(_mm256_sub_ps(_mm256_mul_ps(wi, xj), _mm256_mul_ps(wr, xk))));
  }
  CosinePreRest(j, n, a, nc, c, ks);
}

// CosinePost: eight floats at a time, each vector's results stored one place down, over floats
// its predecessor has already read.
void CosinePostAvx2(uint32_t n, float* a) {
  const float x = a[0], y = a[1];
  a[0] = x + y;
  const __m256 negate_first = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
  uint32_t j = 2;
  for (; j + 8 <= n; j += 8) {
    // Difference and sum of each pair: x - y is x + (-y).
    const __m256 v = _mm256_loadu_ps(a + j);
    const __m256 even = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256 odd = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
    _mm256_storeu_ps(a + j - 1, _mm256_add_ps(even, _mm256_xor_ps(odd, negate_first)));
  }
  CosinePostRest(j, n, a);
  a[n - 1] = x - y;
}

// ---- The 16-point kernels, two at a time: one kernel in each half of every register, each
// half doing what one register does in the SSE2 kernel.

// Four complex values at k in the low half and four at k2 in the high half.
struct Complex8 {
  __m256 re, im;
};

inline Complex8 LoadTwo(const float* k, const float* k2) {
  const __m256 lo = Pair(k, k2), hi = Pair(k + 4, k2 + 4);
  return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The arithmetic of the plain ButterflyA, x0 ... x3 in registers, each output in the place of
// the input it replaces.
inline void ButterflyAMath(Complex8& x0, Complex8& x1, Complex8& x2, Complex8& x3,
                           const Rotations& w) {
  const __m256 ar = _mm256_add_ps(x0.re, x2.re), ai = _mm256_add_ps(x0.im, x2.im);
  const __m256 br = _mm256_add_ps(x1.re, x3.re), bi = _mm256_add_ps(x1.im, x3.im);
  const __m256 cr = _mm256_sub_ps(x0.re, x2.re), ci = _mm256_sub_ps(x0.im, x2.im);
  const __m256 dr = _mm256_sub_ps(x3.im, x1.im), di = _mm256_sub_ps(x1.re, x3.re);
  x0 = {_mm256_add_ps(ar, br), _mm256_add_ps(ai, bi)};
  x1 = {_mm256_sub_ps(ar, br), _mm256_sub_ps(ai, bi)};
  __m256 er = _mm256_add_ps(cr, dr), ei = _mm256_add_ps(ci, di);
  Rotate(er, ei, w.c1, w.s1);
  x2 = {er, ei};
  __m256 fr = _mm256_sub_ps(cr, dr), fi = _mm256_sub_ps(ci, di);
  Rotate(fr, fi, w.c3, w.s3);
  x3 = {fr, fi};
}

// The arithmetic of the plain ButterflyB.
inline void ButterflyBMath(Complex8& x0, Complex8& x1, Complex8& x2, Complex8& x3,
                           const Rotations& w) {
  const __m256 h = _mm256_set1_ps(kHalfRoot2), minus_h = _mm256_set1_ps(-kHalfRoot2);
  const __m256 ar = _mm256_sub_ps(x0.re, x2.im), ai = _mm256_add_ps(x0.im, x2.re);
  const __m256 cr = _mm256_add_ps(x0.re, x2.im), ci = _mm256_sub_ps(x0.im, x2.re);
  const __m256 er = _mm256_sub_ps(x1.re, x3.im), ei = _mm256_add_ps(x1.im, x3.re);
  const __m256 fr = _mm256_add_ps(x1.re, x3.im), fi = _mm256_sub_ps(x1.im, x3.re);
  const __m256 br = _mm256_mul_ps(h, _mm256_sub_ps(er, ei));
  const __m256 bi = _mm256_mul_ps(h, _mm256_add_ps(er, ei));
  const __m256 dr = _mm256_mul_ps(minus_h, _mm256_add_ps(fr, fi));
  const __m256 di = _mm256_mul_ps(h, _mm256_sub_ps(fr, fi));
  __m256 yr = _mm256_add_ps(ar, br), yi = _mm256_add_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  x0 = {yr, yi};
  yr = _mm256_sub_ps(ar, br);
  yi = _mm256_sub_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  x1 = {yr, yi};
  yr = _mm256_add_ps(cr, dr);
  yi = _mm256_add_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  x2 = {yr, yi};
  yr = _mm256_sub_ps(cr, dr);
  yi = _mm256_sub_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  x3 = {yr, yi};
}

// The first layer's rotations of the 16-point kernels, w_16^p (A) and w_32^p (B) for p = 0 ... 3
// in the four lanes of each half: c1, s1, c3, s3 of the A kernels, then of the B kernels. Fetched
// on first use (no vector code runs at start-up).
struct KernelRows {
  alignas(32) float row[8][8];
  // The 8-point B kernels' first layer, butterflies 0 and 1 (w_16^0 and w_16^1) in lanes 0, 2
  // and 1, 3 of each half.
  alignas(32) float row8[4][8];
};

const KernelRows& KernelRotations() {
  static const KernelRows rows = [] {
    KernelRows k{};
    for (uint32_t type = 0; type < 2; ++type) {
      for (uint32_t p = 0; p < 4; ++p) {
        const Rotation r = KernelRotation(type ? 32 : 16, p);
        const float parts[4] = {r.c1, r.s1, r.c3, r.s3};
        for (uint32_t part = 0; part < 4; ++part) {
          k.row[4 * type + part][p] = k.row[4 * type + part][p + 4] = parts[part];
          if (type == 0 && p < 2) {
            for (uint32_t lane = p; lane < 8; lane += 2) k.row8[part][lane] = parts[part];
          }
        }
      }
    }
    return k;
  }();
  return rows;
}

inline __m256 LaneMask(bool l0, bool l1, bool l2, bool l3) {
  return _mm256_castsi256_ps(_mm256_setr_epi32(-int(l0), -int(l1), -int(l2), -int(l3), -int(l0),
                                               -int(l1), -int(l2), -int(l3)));
}

// The second layer of a 16-point kernel: four 4-point blocks without rotations, one per lane,
// typed A, B, A, A (kB: A, B, A, B). A B lane multiplies x2 and x3 by i on the way in and then
// turns the odd outputs by e^(i pi/4) and e^(3i pi/4); an A lane turns them by 1 and i, written
// so that it computes exactly the plain block's values.
template <bool kB>
inline void Dft4Lanes(Complex8& x0, Complex8& x1, Complex8& x2, Complex8& x3) {
  const __m256 b = LaneMask(false, true, false, kB);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 b_sign = _mm256_and_ps(b, sign);
  const float hb = kB ? kHalfRoot2 : 1.0f;
  const __m256 h = _mm256_setr_ps(1.0f, kHalfRoot2, 1.0f, hb, 1.0f, kHalfRoot2, 1.0f, hb);
  const __m256 minus_h =
      _mm256_setr_ps(-1.0f, -kHalfRoot2, -1.0f, -hb, -1.0f, -kHalfRoot2, -1.0f, -hb);
  const __m256 ur = _mm256_xor_ps(_mm256_blendv_ps(x2.re, x2.im, b), b_sign);
  const __m256 ui = _mm256_blendv_ps(x2.im, x2.re, b);
  const __m256 vr = _mm256_xor_ps(_mm256_blendv_ps(x3.re, x3.im, b), b_sign);
  const __m256 vi = _mm256_blendv_ps(x3.im, x3.re, b);
  const __m256 ar = _mm256_add_ps(x0.re, ur), ai = _mm256_add_ps(x0.im, ui);
  const __m256 cr = _mm256_sub_ps(x0.re, ur), ci = _mm256_sub_ps(x0.im, ui);
  const __m256 er = _mm256_add_ps(x1.re, vr), ei = _mm256_add_ps(x1.im, vi);
  const __m256 fr = _mm256_sub_ps(x1.re, vr), fi = _mm256_sub_ps(x1.im, vi);
  const __m256 br = _mm256_mul_ps(_mm256_sub_ps(er, _mm256_and_ps(b, ei)), h);
  const __m256 bi = _mm256_mul_ps(_mm256_sub_ps(ei, _mm256_and_ps(b, _mm256_xor_ps(er, sign))), h);
  const __m256 dr =
      _mm256_mul_ps(_mm256_sub_ps(fi, _mm256_and_ps(b, _mm256_xor_ps(fr, sign))), minus_h);
  const __m256 di = _mm256_mul_ps(_mm256_sub_ps(fr, _mm256_and_ps(b, fi)), h);
  x0 = {_mm256_add_ps(ar, br), _mm256_add_ps(ai, bi)};
  x1 = {_mm256_sub_ps(ar, br), _mm256_sub_ps(ai, bi)};
  x2 = {_mm256_add_ps(cr, dr), _mm256_add_ps(ci, di)};
  x3 = {_mm256_sub_ps(cr, dr), _mm256_sub_ps(ci, di)};
}

inline void StoreTwo(float* k, float* k2, __m256d v) {
  _mm_storeu_pd(reinterpret_cast<double*>(k), _mm256_castpd256_pd128(v));
  _mm_storeu_pd(reinterpret_cast<double*>(k2), _mm256_extractf128_pd(v, 1));
}

// Stores four registers holding point p of the four quarters (lane q) of both kernels in place:
// point p of quarter q goes to k + 8q + 2p (k2 for the high halves).
inline void StoreQuarters(float* k, float* k2, const Complex8& y0, const Complex8& y1,
                          const Complex8& y2, const Complex8& y3) {
  const __m256d l0 = _mm256_castps_pd(_mm256_unpacklo_ps(y0.re, y0.im));
  const __m256d h0 = _mm256_castps_pd(_mm256_unpackhi_ps(y0.re, y0.im));
  const __m256d l1 = _mm256_castps_pd(_mm256_unpacklo_ps(y1.re, y1.im));
  const __m256d h1 = _mm256_castps_pd(_mm256_unpackhi_ps(y1.re, y1.im));
  const __m256d l2 = _mm256_castps_pd(_mm256_unpacklo_ps(y2.re, y2.im));
  const __m256d h2 = _mm256_castps_pd(_mm256_unpackhi_ps(y2.re, y2.im));
  const __m256d l3 = _mm256_castps_pd(_mm256_unpacklo_ps(y3.re, y3.im));
  const __m256d h3 = _mm256_castps_pd(_mm256_unpackhi_ps(y3.re, y3.im));
  StoreTwo(k, k2, _mm256_unpacklo_pd(l0, l1));
  StoreTwo(k + 4, k2 + 4, _mm256_unpacklo_pd(l2, l3));
  StoreTwo(k + 8, k2 + 8, _mm256_unpackhi_pd(l0, l1));
  StoreTwo(k + 12, k2 + 12, _mm256_unpackhi_pd(l2, l3));
  StoreTwo(k + 16, k2 + 16, _mm256_unpacklo_pd(h0, h1));
  StoreTwo(k + 20, k2 + 20, _mm256_unpacklo_pd(h2, h3));
  StoreTwo(k + 24, k2 + 24, _mm256_unpackhi_pd(h0, h1));
  StoreTwo(k + 28, k2 + 28, _mm256_unpackhi_pd(h2, h3));
}

// Two 16-point kernels of one type at k and k2 (k2 == k does one, stored twice with the same
// values): the first layer's four butterflies are the lanes of each half; after a transpose the
// second layer's 4-point blocks are.
template <bool kB>
inline void Kernel16Two(float* k, float* k2, const KernelRows& rows) {
  Complex8 x0 = LoadTwo(k, k2), x1 = LoadTwo(k + 8, k2 + 8);
  Complex8 x2 = LoadTwo(k + 16, k2 + 16), x3 = LoadTwo(k + 24, k2 + 24);
  const float(*r)[8] = rows.row + (kB ? 4 : 0);
  const Rotations w{_mm256_load_ps(r[0]), _mm256_load_ps(r[1]), _mm256_load_ps(r[2]),
                    _mm256_load_ps(r[3])};
  if constexpr (kB) {
    ButterflyBMath(x0, x1, x2, x3, w);
  } else {
    ButterflyAMath(x0, x1, x2, x3, w);
  }
  Transpose(x0.re, x1.re, x2.re, x3.re);
  Transpose(x0.im, x1.im, x2.im, x3.im);
  Dft4Lanes<kB>(x0, x1, x2, x3);
  StoreQuarters(k, k2, x0, x1, x2, x3);
}

// Quarters A, B, A, A (after_b: A, B, A, B): the A kernels in pairs, a B kernel alone unless
// there are two.
void KernelGroup16Avx2(float* a, bool after_b) {
  const KernelRows& rows = KernelRotations();
  Kernel16Two<false>(a, a + 64, rows);
  if (after_b) {
    Kernel16Two<true>(a + 32, a + 96, rows);
  } else {
    Kernel16Two<true>(a + 32, a + 32, rows);
    Kernel16Two<false>(a + 96, a + 96, rows);
  }
}

// ---- The 8-point kernels, all four of a group at a time: kernels K0 and K1 in the low half of
// every register, K2 and K3 in the high half, each half laid out as one register of the SSE2
// kernels (lanes K 2i, K 2i+1, K' 2i, K' 2i+1).

// The 2-point blocks over lanes (0, 1) and (2, 3) of each half, typed B (x0 + i x1, x0 - i x1)
// where b is set (lanes in the order re K, re K', im K, im K' of each half), else A (x0 + x1,
// x0 - x1); the results of K0 ... K3 are stored at k0 ... k3.
template <bool kAnyA, bool kAnyB>
inline void Dft2Quad(const Complex8& x, __m256 b, float* k0, float* k1, float* k2, float* k3) {
  const __m256 e0 = _mm256_shuffle_ps(x.re, x.im, _MM_SHUFFLE(2, 0, 2, 0));
  __m256 s_a = e0, d_a = e0, s_b = e0, d_b = e0;
  if constexpr (kAnyA) {
    const __m256 e1 = _mm256_shuffle_ps(x.re, x.im, _MM_SHUFFLE(3, 1, 3, 1));
    s_a = _mm256_add_ps(e0, e1);
    d_a = _mm256_sub_ps(e0, e1);
  }
  if constexpr (kAnyB) {
    const __m256 e1 = _mm256_shuffle_ps(x.im, x.re, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 sum = _mm256_add_ps(e0, e1), difference = _mm256_sub_ps(e0, e1);
    s_b = _mm256_shuffle_ps(difference, sum, _MM_SHUFFLE(3, 2, 1, 0));
    d_b = _mm256_shuffle_ps(sum, difference, _MM_SHUFFLE(3, 2, 1, 0));
  }
  __m256 s = kAnyB ? s_b : s_a, d = kAnyB ? d_b : d_a;
  if constexpr (kAnyA && kAnyB) {
    s = _mm256_blendv_ps(s_a, s_b, b);
    d = _mm256_blendv_ps(d_a, d_b, b);
  }
  const __m256 lo = _mm256_unpacklo_ps(s, d), hi = _mm256_unpackhi_ps(s, d);
  const __m256 first = _mm256_unpacklo_ps(lo, hi), second = _mm256_unpackhi_ps(lo, hi);
  _mm_storeu_ps(k0, _mm256_castps256_ps128(first));
  _mm_storeu_ps(k2, _mm256_extractf128_ps(first, 1));
  _mm_storeu_ps(k1, _mm256_castps256_ps128(second));
  _mm_storeu_ps(k3, _mm256_extractf128_ps(second, 1));
}

inline Complex8 Select(__m256 mask, const Complex8& if_set, const Complex8& if_clear) {
  return {_mm256_blendv_ps(if_clear.re, if_set.re, mask),
          _mm256_blendv_ps(if_clear.im, if_set.im, mask)};
}

// Quarters A, B, A, A (kAfterB: A, B, A, B) of 16 floats each: K0 = a, K1 = a + 32, K2 = a + 16,
// K3 = a + 48. The first layer is computed as both butterfly types, each lane keeping its own.
template <bool kAfterB>
void KernelGroup8Quad(float* a, const KernelRows& rows) {
  float* const k0 = a;
  float* const k1 = a + 32;
  float* const k2 = a + 16;
  float* const k3 = a + 48;
  const auto load = [&](uint32_t at) {
    const __m256 u = Pair(k0 + at, k2 + at), v = Pair(k1 + at, k3 + at);
    return Complex8{_mm256_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0)),
                    _mm256_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1))};
  };
  Complex8 x0 = load(0), x1 = load(4), x2 = load(8), x3 = load(12);
  Complex8 y0 = x0, y1 = x1, y2 = x2, y3 = x3;
  const float h = kHalfRoot2;
  ButterflyAMath(x0, x1, x2, x3,
                 {_mm256_setr_ps(1.0f, h, 1.0f, h, 1.0f, h, 1.0f, h),
                  _mm256_setr_ps(0.0f, h, 0.0f, h, 0.0f, h, 0.0f, h),
                  _mm256_setr_ps(1.0f, -h, 1.0f, -h, 1.0f, -h, 1.0f, -h),
                  _mm256_setr_ps(0.0f, h, 0.0f, h, 0.0f, h, 0.0f, h)});
  ButterflyBMath(y0, y1, y2, y3,
                 {_mm256_load_ps(rows.row8[0]), _mm256_load_ps(rows.row8[1]),
                  _mm256_load_ps(rows.row8[2]), _mm256_load_ps(rows.row8[3])});
  // B kernels: K2 (lanes 4, 5) and, after a B stage, K3 (lanes 6, 7).
  const __m256 b = _mm256_castsi256_ps(
      _mm256_setr_epi32(0, 0, 0, 0, -1, -1, kAfterB ? -1 : 0, kAfterB ? -1 : 0));
  x0 = Select(b, y0, x0);
  x1 = Select(b, y1, x1);
  x2 = Select(b, y2, x2);
  x3 = Select(b, y3, x3);
  // The 2-point blocks: A, B, A in every kernel, then the kernel's own type.
  const __m256 none = _mm256_setzero_ps();
  Dft2Quad<true, false>(x0, none, k0, k1, k2, k3);
  Dft2Quad<false, true>(x1, none, k0 + 4, k1 + 4, k2 + 4, k3 + 4);
  Dft2Quad<true, false>(x2, none, k0 + 8, k1 + 8, k2 + 8, k3 + 8);
  const __m256 last_b = _mm256_castsi256_ps(
      _mm256_setr_epi32(0, 0, 0, 0, -1, kAfterB ? -1 : 0, -1, kAfterB ? -1 : 0));
  Dft2Quad<true, true>(x3, last_b, k0 + 12, k1 + 12, k2 + 12, k3 + 12);
}

void KernelGroup8Avx2(float* a, bool after_b) {
  const KernelRows& rows = KernelRotations();
  after_b ? KernelGroup8Quad<true>(a, rows) : KernelGroup8Quad<false>(a, rows);
}

// ---- Bit-reversal permutation.

// Four rows of four points (64 bits each), one register per row.
struct Tile {
  __m256d r0, r1, r2, r3;
};

inline Tile LoadTile(const float* a, size_t row) {
  return {_mm256_loadu_pd(reinterpret_cast<const double*>(a)),
          _mm256_loadu_pd(reinterpret_cast<const double*>(a + row)),
          _mm256_loadu_pd(reinterpret_cast<const double*>(a + 2 * row)),
          _mm256_loadu_pd(reinterpret_cast<const double*>(a + 3 * row))};
}

inline void StorePoints(float* a, __m256d points, __m256 sign) {
  _mm256_storeu_ps(a, _mm256_xor_ps(_mm256_castpd_ps(points), sign));
}

// Stores the tile transposed, rows and columns 1 and 2 exchanged, each imaginary part xor sign:
// row i of the result is column reverse(i) of the tile, its points from rows 0, 2, 1, 3.
inline void StoreTile(float* a, size_t row, const Tile& t, __m256 sign) {
  const __m256d low02 = _mm256_unpacklo_pd(t.r0, t.r2), low13 = _mm256_unpacklo_pd(t.r1, t.r3);
  const __m256d high02 = _mm256_unpackhi_pd(t.r0, t.r2), high13 = _mm256_unpackhi_pd(t.r1, t.r3);
  StorePoints(a, _mm256_permute2f128_pd(low02, low13, 0x20), sign);
  StorePoints(a + row, _mm256_permute2f128_pd(low02, low13, 0x31), sign);
  StorePoints(a + 2 * row, _mm256_permute2f128_pd(high02, high13, 0x20), sign);
  StorePoints(a + 3 * row, _mm256_permute2f128_pd(high02, high13, 0x31), sign);
}

// Point indices split as (a, m, b): a the top two bits, b the bottom two. The 16 points of one m
// (a tile of four rows a of four neighbouring points b) go to the tile of the reversed m, point
// (a, b) to (reverse(b), reverse(a)). Tiles are swapped in pairs, or transposed in place when m
// is its own reverse.
template <bool kConjugate>
void BitReversal(uint32_t n, uint32_t* work, float* a) {
  const uint32_t points = n / 2;
  if (points < 16) {
    const TransformStages& plain = PlainTransformStages();
    (kConjugate ? plain.bit_reverse_conjugate : plain.bit_reverse)(n, work, a);
    return;
  }
  uint32_t bits = 0;
  while ((1u << bits) < points) ++bits;
  const uint32_t middle_bits = bits - 4;
  const size_t row = size_t{2} << (bits - 2);  // floats from one row of a tile to the next
  const __m256 sign = kConjugate
                          ? _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f)
                          : _mm256_setzero_ps();
  // reversed follows m, counting with its bits in reverse order.
  const uint32_t top = middle_bits ? 1u << (middle_bits - 1) : 0;
  uint32_t reversed = 0;
  for (uint32_t m = 0; m < (1u << middle_bits); ++m) {
    if (m != 0) {
      uint32_t bit = top;
      for (; reversed & bit; bit >>= 1) reversed ^= bit;
      reversed |= bit;
    }
    if (reversed < m) continue;
    float* tile = a + 8 * size_t{m};
    float* other = a + 8 * size_t{reversed};
    const Tile s = LoadTile(tile, row);
    if (reversed == m) {
      StoreTile(tile, row, s, sign);
    } else {
      const Tile o = LoadTile(other, row);
      StoreTile(other, row, s, sign);
      StoreTile(tile, row, o, sign);
    }
  }
}

void BitReverseAvx2(uint32_t n, uint32_t* work, float* a) {
  BitReversal<false>(n, work, a);
}

void BitReverseConjugateAvx2(uint32_t n, uint32_t* work, float* a) {
  BitReversal<true>(n, work, a);
}

}  // namespace

void InitTransformStagesAvx2(TransformStages& stages) {
  stages.first_plus = FirstStagePlusAvx2;
  stages.first_minus = FirstStageMinusAvx2;
  stages.middle_a = MiddleStageAAvx2;
  stages.middle_b = MiddleStageBAvx2;
  stages.real_post_minus = RealPostMinusAvx2;
  stages.real_post_plus = RealPostPlusAvx2;
  stages.cosine_pre = CosinePreAvx2;
  stages.cosine_post = CosinePostAvx2;
  stages.group8 = KernelGroup8Avx2;
  stages.group16 = KernelGroup16Avx2;
  stages.bit_reverse = BitReverseAvx2;
  stages.bit_reverse_conjugate = BitReverseConjugateAvx2;
}

#else

void InitTransformStagesAvx2(TransformStages&) {}

#endif

}  // namespace vorn
