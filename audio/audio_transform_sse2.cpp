// SSE2 variants of the sound transform's radix-4 stages: four neighbouring butterflies at a time,
// real and imaginary parts in separate registers. Each lane does exactly the operations of the
// plain butterfly, in the same order, so the floats come out identical.
#include "audio/audio_transform.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VORN_TRANSFORM_SSE2 1
#include <emmintrin.h>
#endif

#include "audio/audio_rotations.h"
#include "audio/audio_transform_rest.h"

namespace vorn {

#if VORN_TRANSFORM_SSE2

namespace {

constexpr float kHalfRoot2 = 0.707106781186547524f;

// Rotations of four butterflies, one lane each.
struct Rotations {
  __m128 c1, s1, c3, s3;
};

// Four complex values (eight floats) split into real and imaginary parts.
inline void Load(const float* a, __m128& re, __m128& im) {
  const __m128 lo = _mm_loadu_ps(a), hi = _mm_loadu_ps(a + 4);
  re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

inline void Store(float* a, __m128 re, __m128 im) {
  _mm_storeu_ps(a, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(a + 4, _mm_unpackhi_ps(re, im));
}

inline void Rotate(__m128& re, __m128& im, __m128 c, __m128 s) {
  const __m128 r = _mm_sub_ps(_mm_mul_ps(re, c), _mm_mul_ps(im, s));
  im = _mm_add_ps(_mm_mul_ps(re, s), _mm_mul_ps(im, c));
  re = r;
}

inline __m128 Negate(__m128 v) {
  return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// Rotations of butterflies p ... p+3 from any rotation rule, lane by lane.
template <typename Rule>
inline Rotations Gather(uint32_t p, Rule rule) {
  alignas(16) float r[4][4];
  for (uint32_t i = 0; i < 4; ++i) {
    const Rotation one = rule(p + i);
    r[0][i] = one.c1;
    r[1][i] = one.s1;
    r[2][i] = one.c3;
    r[3][i] = one.s3;
  }
  return {_mm_load_ps(r[0]), _mm_load_ps(r[1]), _mm_load_ps(r[2]), _mm_load_ps(r[3])};
}

// Four table entries of four floats (c1, s1, c3, s3) from t, one per lane.
inline Rotations Entries(const float* t) {
  __m128 c1 = _mm_loadu_ps(t), s1 = _mm_loadu_ps(t + 4);
  __m128 c3 = _mm_loadu_ps(t + 8), s3 = _mm_loadu_ps(t + 12);
  _MM_TRANSPOSE4_PS(c1, s1, c3, s3);
  return {c1, s1, c3, s3};
}

inline __m128 Reverse(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Entries q ... q-3 (descending), mirrored.
inline Rotations MirroredEntries(const float* t) {
  const Rotations r = Entries(t);
  return {Reverse(r.s1), Reverse(r.c1), Negate(Reverse(r.s3)), Negate(Reverse(r.c3))};
}

// Four complex values, one per lane.
struct Complex4 {
  __m128 re, im;
};

// The arithmetic of the plain ButterflyA on four lanes, in registers: x0 ... x3 in, each output
// in the place of the input it replaces.
template <bool kConjugate>
inline void ButterflyAMath(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3,
                           const Rotations& w) {
  if constexpr (kConjugate) {
    x0.im = Negate(x0.im);
    x1.im = Negate(x1.im);
    x2.im = Negate(x2.im);
    x3.im = Negate(x3.im);
  }
  const __m128 ar = _mm_add_ps(x0.re, x2.re), ai = _mm_add_ps(x0.im, x2.im);
  const __m128 br = _mm_add_ps(x1.re, x3.re), bi = _mm_add_ps(x1.im, x3.im);
  const __m128 cr = _mm_sub_ps(x0.re, x2.re), ci = _mm_sub_ps(x0.im, x2.im);
  const __m128 dr = _mm_sub_ps(x3.im, x1.im), di = _mm_sub_ps(x1.re, x3.re);
  x0 = {_mm_add_ps(ar, br), _mm_add_ps(ai, bi)};
  x1 = {_mm_sub_ps(ar, br), _mm_sub_ps(ai, bi)};
  __m128 er = _mm_add_ps(cr, dr), ei = _mm_add_ps(ci, di);
  Rotate(er, ei, w.c1, w.s1);
  x2 = {er, ei};
  __m128 fr = _mm_sub_ps(cr, dr), fi = _mm_sub_ps(ci, di);
  Rotate(fr, fi, w.c3, w.s3);
  x3 = {fr, fi};
}

// The arithmetic of the plain ButterflyB on four lanes.
inline void ButterflyBMath(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3,
                           const Rotations& w) {
  const __m128 h = _mm_set1_ps(kHalfRoot2), minus_h = _mm_set1_ps(-kHalfRoot2);
  const __m128 ar = _mm_sub_ps(x0.re, x2.im), ai = _mm_add_ps(x0.im, x2.re);
  const __m128 cr = _mm_add_ps(x0.re, x2.im), ci = _mm_sub_ps(x0.im, x2.re);
  const __m128 er = _mm_sub_ps(x1.re, x3.im), ei = _mm_add_ps(x1.im, x3.re);
  const __m128 fr = _mm_add_ps(x1.re, x3.im), fi = _mm_sub_ps(x1.im, x3.re);
  const __m128 br = _mm_mul_ps(h, _mm_sub_ps(er, ei)), bi = _mm_mul_ps(h, _mm_add_ps(er, ei));
  const __m128 dr = _mm_mul_ps(minus_h, _mm_add_ps(fr, fi));
  const __m128 di = _mm_mul_ps(h, _mm_sub_ps(fr, fi));
  __m128 yr = _mm_add_ps(ar, br), yi = _mm_add_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  x0 = {yr, yi};
  yr = _mm_sub_ps(ar, br);
  yi = _mm_sub_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  x1 = {yr, yi};
  yr = _mm_add_ps(cr, dr);
  yi = _mm_add_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  x2 = {yr, yi};
  yr = _mm_sub_ps(cr, dr);
  yi = _mm_sub_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  x3 = {yr, yi};
}

// ButterflyA of the plain stages for four butterflies at a, a+2, a+4, a+6.
inline Complex4 Load(const float* a) {
  Complex4 x;
  Load(a, x.re, x.im);
  return x;
}

// The stages keep their own butterflies, which store each output as soon as it is computed.
// ButterflyA of the plain stages for four butterflies at a, a+2, a+4, a+6.
template <bool kConjugate>
inline void ButterflyA(float* a, size_t q, const Rotations& w) {
  __m128 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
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
  const __m128 ar = _mm_add_ps(x0r, x2r), ai = _mm_add_ps(x0i, x2i);
  const __m128 br = _mm_add_ps(x1r, x3r), bi = _mm_add_ps(x1i, x3i);
  const __m128 cr = _mm_sub_ps(x0r, x2r), ci = _mm_sub_ps(x0i, x2i);
  const __m128 dr = _mm_sub_ps(x3i, x1i), di = _mm_sub_ps(x1r, x3r);
  Store(a, _mm_add_ps(ar, br), _mm_add_ps(ai, bi));
  Store(a + q, _mm_sub_ps(ar, br), _mm_sub_ps(ai, bi));
  __m128 er = _mm_add_ps(cr, dr), ei = _mm_add_ps(ci, di);
  Rotate(er, ei, w.c1, w.s1);
  Store(a + 2 * q, er, ei);
  __m128 fr = _mm_sub_ps(cr, dr), fi = _mm_sub_ps(ci, di);
  Rotate(fr, fi, w.c3, w.s3);
  Store(a + 3 * q, fr, fi);
}

// ButterflyB of the plain stages for four butterflies.
inline void ButterflyB(float* a, size_t q, const Rotations& w) {
  __m128 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
  Load(a, x0r, x0i);
  Load(a + q, x1r, x1i);
  Load(a + 2 * q, x2r, x2i);
  Load(a + 3 * q, x3r, x3i);
  const __m128 h = _mm_set1_ps(kHalfRoot2), minus_h = _mm_set1_ps(-kHalfRoot2);
  const __m128 ar = _mm_sub_ps(x0r, x2i), ai = _mm_add_ps(x0i, x2r);
  const __m128 cr = _mm_add_ps(x0r, x2i), ci = _mm_sub_ps(x0i, x2r);
  const __m128 er = _mm_sub_ps(x1r, x3i), ei = _mm_add_ps(x1i, x3r);
  const __m128 fr = _mm_add_ps(x1r, x3i), fi = _mm_sub_ps(x1i, x3r);
  const __m128 br = _mm_mul_ps(h, _mm_sub_ps(er, ei)), bi = _mm_mul_ps(h, _mm_add_ps(er, ei));
  const __m128 dr = _mm_mul_ps(minus_h, _mm_add_ps(fr, fi));
  const __m128 di = _mm_mul_ps(h, _mm_sub_ps(fr, fi));
  __m128 yr = _mm_add_ps(ar, br), yi = _mm_add_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  Store(a, yr, yi);
  yr = _mm_sub_ps(ar, br);
  yi = _mm_sub_ps(ai, bi);
  Rotate(yr, yi, w.c1, w.s1);
  Store(a + q, yr, yi);
  yr = _mm_add_ps(cr, dr);
  yi = _mm_add_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  Store(a + 2 * q, yr, yi);
  yr = _mm_sub_ps(cr, dr);
  yi = _mm_sub_ps(ci, di);
  Rotate(yr, yi, w.c3, w.s3);
  Store(a + 3 * q, yr, yi);
}

// Rotations of a first stage for q, q+1, q+2, q+3 from q-1 or q even (no special entry among
// the even ones it reads): the table's even entries, the odd ones bisected as in TopRotation.
inline Rotations TopEntriesFromEven(const float* t, uint32_t q) {
  const __m128 scale = _mm_setr_ps(t[2], t[2], t[3], t[3]);
  const __m128 e0 = _mm_loadu_ps(t + 2 * q), e2 = _mm_loadu_ps(t + 2 * q + 4);
  const __m128 e4 = _mm_loadu_ps(t + 2 * q + 8);
  __m128 r0 = e0, r1 = _mm_mul_ps(scale, _mm_add_ps(e0, e2)), r2 = e2;
  __m128 r3 = _mm_mul_ps(scale, _mm_add_ps(e2, e4));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return {r0, r1, r2, r3};
}

inline Rotations TopEntriesFromOdd(const float* t, uint32_t q) {
  const __m128 scale = _mm_setr_ps(t[2], t[2], t[3], t[3]);
  const __m128 e0 = _mm_loadu_ps(t + 2 * (q - 1)), e2 = _mm_loadu_ps(t + 2 * (q + 1));
  const __m128 e4 = _mm_loadu_ps(t + 2 * (q + 3));
  __m128 r0 = _mm_mul_ps(scale, _mm_add_ps(e0, e2)), r1 = e2;
  __m128 r2 = _mm_mul_ps(scale, _mm_add_ps(e2, e4)), r3 = e4;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return {r0, r1, r2, r3};
}

// The groups of four next to butterfly 0, the eighth turn and the end use the special entries
// and take their rotations one by one.
template <bool kConjugate>
void FirstStage(uint32_t n, float* a, const float* t) {
  const uint32_t m = n / 2, quarter = m / 4, eighth = m / 8;
  const auto rule = [&](uint32_t i) { return FirstStageRotation(t, m, i); };
  for (uint32_t p = 0; p < quarter; p += 4) {
    Rotations w;
    if (p != 0 && p + 4 < eighth) {
      w = TopEntriesFromEven(t, p);
    } else if (p > eighth && p + 4 < quarter) {
      const Rotations r = TopEntriesFromOdd(t, quarter - p - 3);
      w = {Reverse(r.s1), Reverse(r.c1), Negate(Reverse(r.s3)), Negate(Reverse(r.c3))};
    } else {
      w = Gather(p, rule);
    }
    ButterflyA<kConjugate>(a + 2 * p, n / 4, w);
  }
}

void FirstStagePlusSse2(uint32_t n, float* a, const float* t) {
  FirstStage<false>(n, a, t);
}

void FirstStageMinusSse2(uint32_t n, float* a, const float* t) {
  FirstStage<true>(n, a, t);
}

// Lane 0 of four rotations replaced by one rotation.
inline Rotations WithFirst(const Rotations& r, const Rotation& first) {
  return {_mm_move_ss(r.c1, _mm_set_ss(first.c1)), _mm_move_ss(r.s1, _mm_set_ss(first.s1)),
          _mm_move_ss(r.c3, _mm_set_ss(first.c3)), _mm_move_ss(r.s3, _mm_set_ss(first.s3))};
}

inline __m128 ShiftUp(__m128 v) {
  return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4));
}

// Rotations straight from the table, the second half mirrored; butterfly 0 and the eighth-turn
// butterfly (the first lanes of their groups) take their special rotations.
void MiddleStageASse2(uint32_t s, float* a, const float* t) {
  const uint32_t eighth = s / 16, quarter = s / 8;
  ButterflyA<false>(a, s / 4, WithFirst(Entries(t), kNoRotation));
  for (uint32_t p = 4; p < eighth; p += 4) ButterflyA<false>(a + 2 * p, s / 4, Entries(t + 4 * p));
  // Butterflies eighth + 1 ... eighth + 3 mirror entries eighth - 1 ... eighth - 3, which sit in
  // lanes 1-3 of the mirrored group eighth - 4 ... eighth - 1 moved up by one lane.
  const Rotations m = MirroredEntries(t + 4 * (eighth - 4));
  const Rotation turn{t[1], t[1], -t[1], t[1]};
  ButterflyA<false>(a + 2 * eighth, s / 4,
                    WithFirst({ShiftUp(m.c1), ShiftUp(m.s1), ShiftUp(m.c3), ShiftUp(m.s3)}, turn));
  for (uint32_t p = eighth + 4; p < quarter; p += 4) {
    ButterflyA<false>(a + 2 * p, s / 4, MirroredEntries(t + 4 * (quarter - p - 3)));
  }
}

void MiddleStageBSse2(uint32_t s, float* a, const float* t) {
  const uint32_t quarter = s / 8;
  ButterflyB(a, s / 4, WithFirst(Entries(t), kNoRotation));
  for (uint32_t p = 4; p < quarter; p += 4) ButterflyB(a + 2 * p, s / 4, Entries(t + 4 * p));
}

// RealPostMinus / RealPostPlus: four steps at a time, j = 2i ... 2i+6 going up and k = n - j
// going down, the rest one by one.
template <bool kPlus>
void RealPost(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = 2 * nc / m, steps = m / 2;  // steps i = 1 ... steps - 1
  const __m128 half = _mm_set1_ps(0.5f);
  uint32_t i = 1;
  for (; i + 4 <= steps; i += 4) {
    const uint32_t kk = i * ks;
    const __m128 wr = _mm_sub_ps(
        half, _mm_setr_ps(c[nc - kk], c[nc - kk - ks], c[nc - kk - 2 * ks], c[nc - kk - 3 * ks]));
    const __m128 wi = _mm_setr_ps(c[kk], c[kk + ks], c[kk + 2 * ks], c[kk + 3 * ks]);
    float* low = a + 2 * i;
    float* high = a + n - 2 * i - 6;  // k of the fourth step
    __m128 jr, ji, kr, ki;
    Load(low, jr, ji);
    Load(high, kr, ki);
    kr = Reverse(kr);
    ki = Reverse(ki);
    const __m128 xr = _mm_sub_ps(jr, kr), xi = _mm_add_ps(ji, ki);
    __m128 yr, yi;
    if constexpr (kPlus) {
      yr = _mm_sub_ps(_mm_mul_ps(wr, xr), _mm_mul_ps(wi, xi));
      yi = _mm_add_ps(_mm_mul_ps(wr, xi), _mm_mul_ps(wi, xr));
    } else {
      yr = _mm_add_ps(_mm_mul_ps(wr, xr), _mm_mul_ps(wi, xi));
      yi = _mm_sub_ps(_mm_mul_ps(wr, xi), _mm_mul_ps(wi, xr));
    }
    Store(low, _mm_sub_ps(jr, yr), _mm_sub_ps(ji, yi));
    Store(high, Reverse(_mm_add_ps(kr, yr)), Reverse(_mm_sub_ps(ki, yi)));
  }
  RealPostRest<kPlus>(i, steps, n, a, nc, c, ks);
}

void RealPostMinusSse2(uint32_t n, float* a, uint32_t nc, const float* c) {
  RealPost<false>(n, a, nc, c);
}

void RealPostPlusSse2(uint32_t n, float* a, uint32_t nc, const float* c) {
  RealPost<true>(n, a, nc, c);
}

// CosinePre: four steps at a time, j going up and k = n - j going down, the rest one by one.
void CosinePreSse2(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = nc / n;
  uint32_t j = 1;
  for (; j + 4 <= m; j += 4) {
    const uint32_t kk = j * ks;
    __m128 up, down;
    if (ks == 1) {  // a table of exactly n entries: neighbouring entries
      up = _mm_loadu_ps(c + kk);
      down = Reverse(_mm_loadu_ps(c + nc - kk - 3));
    } else {
      up = _mm_setr_ps(c[kk], c[kk + ks], c[kk + 2 * ks], c[kk + 3 * ks]);
      down = _mm_setr_ps(c[nc - kk], c[nc - kk - ks], c[nc - kk - 2 * ks], c[nc - kk - 3 * ks]);
    }
    const __m128 wr = _mm_sub_ps(up, down), wi = _mm_add_ps(up, down);
    float* high = a + n - j - 3;
    const __m128 xj = _mm_loadu_ps(a + j), xk = Reverse(_mm_loadu_ps(high));
    _mm_storeu_ps(a + j, _mm_add_ps(_mm_mul_ps(wr, xj), _mm_mul_ps(wi, xk)));
    _mm_storeu_ps(high, Reverse(_mm_sub_ps(_mm_mul_ps(wi, xj), _mm_mul_ps(wr, xk))));
  }
  CosinePreRest(j, n, a, nc, c, ks);
}

// CosinePost: four floats at a time, each vector's results stored one place down, over floats its
// predecessor has already read.
void CosinePostSse2(uint32_t n, float* a) {
  const float x = a[0], y = a[1];
  a[0] = x + y;
  const __m128 negate_first = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  uint32_t j = 2;
  for (; j + 4 <= n; j += 4) {
    // Difference and sum of the first pair, then of the second: x - y is x + (-y).
    const __m128 v = _mm_loadu_ps(a + j);
    const __m128 even = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 odd = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
    _mm_storeu_ps(a + j - 1, _mm_add_ps(even, _mm_xor_ps(odd, negate_first)));
  }
  CosinePostRest(j, n, a);
  a[n - 1] = x - y;
}

// ---- The fixed kernels.

inline __m128 LaneMask(bool l0, bool l1, bool l2, bool l3) {
  return _mm_castsi128_ps(_mm_setr_epi32(-int(l0), -int(l1), -int(l2), -int(l3)));
}

inline __m128 Select(__m128 mask, __m128 if_set, __m128 if_clear) {
  return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, if_clear));
}

inline Rotations Lanes(const Rotation& r0, const Rotation& r1, const Rotation& r2,
                       const Rotation& r3) {
  return {_mm_setr_ps(r0.c1, r1.c1, r2.c1, r3.c1), _mm_setr_ps(r0.s1, r1.s1, r2.s1, r3.s1),
          _mm_setr_ps(r0.c3, r1.c3, r2.c3, r3.c3), _mm_setr_ps(r0.s3, r1.s3, r2.s3, r3.s3)};
}

// The kernels' rotations, fetched on first use (no vector code runs at start-up).
struct KernelTable {
  Rotation r16[4], r32[4];
};

const KernelTable& Kernels() {
  static const KernelTable table = [] {
    KernelTable t{};
    for (uint32_t p = 0; p < 4; ++p) {
      t.r16[p] = KernelRotation(16, p);
      t.r32[p] = KernelRotation(32, p);
    }
    return t;
  }();
  return table;
}

// Points 2i and 2i+1 of two 8-point kernels: lanes K 2i, K 2i+1, K' 2i, K' 2i+1.
inline Complex4 LoadPair(const float* k, const float* k2) {
  const __m128 u = _mm_loadu_ps(k), v = _mm_loadu_ps(k2);
  return {_mm_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline Complex4 Select(__m128 mask, const Complex4& if_set, const Complex4& if_clear) {
  return {Select(mask, if_set.re, if_clear.re), Select(mask, if_set.im, if_clear.im)};
}

// The 2-point blocks of two kernels over lanes (0, 1) and (2, 3) of x, typed B (x0 + i x1,
// x0 - i x1) when kFirstB / kSecondB, else A (x0 + x1, x0 - x1), stored at k and k2. e0 holds x0
// of both kernels as re, re, im, im; s and d the two outputs in the same arrangement.
template <bool kFirstB, bool kSecondB>
inline void Dft2Pair(const Complex4& x, float* k, float* k2) {
  const __m128 e0 = _mm_shuffle_ps(x.re, x.im, _MM_SHUFFLE(2, 0, 2, 0));
  __m128 s_a = e0, d_a = e0, s_b = e0, d_b = e0;
  if constexpr (!kFirstB || !kSecondB) {
    const __m128 e1 = _mm_shuffle_ps(x.re, x.im, _MM_SHUFFLE(3, 1, 3, 1));
    s_a = _mm_add_ps(e0, e1);
    d_a = _mm_sub_ps(e0, e1);
  }
  if constexpr (kFirstB || kSecondB) {
    const __m128 e1 = _mm_shuffle_ps(x.im, x.re, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 sum = _mm_add_ps(e0, e1), difference = _mm_sub_ps(e0, e1);
    s_b = _mm_shuffle_ps(difference, sum, _MM_SHUFFLE(3, 2, 1, 0));
    d_b = _mm_shuffle_ps(sum, difference, _MM_SHUFFLE(3, 2, 1, 0));
  }
  __m128 s = s_a, d = d_a;
  if constexpr (kFirstB && kSecondB) {
    s = s_b;
    d = d_b;
  } else if constexpr (kFirstB || kSecondB) {
    const __m128 b = LaneMask(kFirstB, kSecondB, kFirstB, kSecondB);
    s = Select(b, s_b, s_a);
    d = Select(b, d_b, d_a);
  }
  const __m128 lo = _mm_unpacklo_ps(s, d), hi = _mm_unpackhi_ps(s, d);
  _mm_storeu_ps(k, _mm_unpacklo_ps(lo, hi));
  _mm_storeu_ps(k2, _mm_unpackhi_ps(lo, hi));
}

// Two 8-point kernels at once, K at k and K' at k2 (type B when kFirstB / kSecondB). The first
// layer's two butterflies of each kernel (over the points 0, 2, 4, 6 and 1, 3, 5, 7) go to the
// lanes K 0, K 1, K' 0, K' 1, so register i holds points 2i and 2i+1 of both kernels; the
// 2-point blocks of the second layer then pair the lanes of one register.
template <bool kFirstB, bool kSecondB>
void Kernel8Pair(float* k, float* k2) {
  Complex4 x0 = LoadPair(k, k2), x1 = LoadPair(k + 4, k2 + 4);
  Complex4 x2 = LoadPair(k + 8, k2 + 8), x3 = LoadPair(k + 12, k2 + 12);
  const Rotation eighth{kHalfRoot2, kHalfRoot2, -kHalfRoot2, kHalfRoot2};
  if constexpr (!kFirstB && !kSecondB) {
    ButterflyAMath<false>(x0, x1, x2, x3, Lanes(kNoRotation, eighth, kNoRotation, eighth));
  } else {
    const Rotation b1 = Kernels().r16[1];
    if constexpr (kFirstB && kSecondB) {
      ButterflyBMath(x0, x1, x2, x3, Lanes(kNoRotation, b1, kNoRotation, b1));
    } else {
      Complex4 y0 = x0, y1 = x1, y2 = x2, y3 = x3;
      ButterflyAMath<false>(x0, x1, x2, x3, Lanes(kNoRotation, eighth, kNoRotation, eighth));
      ButterflyBMath(y0, y1, y2, y3, Lanes(kNoRotation, b1, kNoRotation, b1));
      const __m128 b = LaneMask(kFirstB, kFirstB, kSecondB, kSecondB);
      x0 = Select(b, y0, x0);
      x1 = Select(b, y1, x1);
      x2 = Select(b, y2, x2);
      x3 = Select(b, y3, x3);
    }
  }
  Dft2Pair<false, false>(x0, k, k2);
  Dft2Pair<true, true>(x1, k + 4, k2 + 4);
  Dft2Pair<false, false>(x2, k + 8, k2 + 8);
  Dft2Pair<kFirstB, kSecondB>(x3, k + 12, k2 + 12);
}

void KernelGroup8Sse2(float* a, bool after_b) {
  Kernel8Pair<false, false>(a, a + 32);
  if (after_b) {
    Kernel8Pair<true, true>(a + 16, a + 48);
  } else {
    Kernel8Pair<true, false>(a + 16, a + 48);
  }
}

inline void Transpose(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3) {
  _MM_TRANSPOSE4_PS(x0.re, x1.re, x2.re, x3.re);
  _MM_TRANSPOSE4_PS(x0.im, x1.im, x2.im, x3.im);
}

// The second layer of a 16-point kernel: four 4-point blocks without rotations, one per lane,
// typed A, B, A, A (kB: A, B, A, B). A B lane multiplies x2 and x3 by i on the way in, which
// makes the sums and differences the same operations as an A lane's, and then turns the odd
// outputs by e^(i pi/4) and e^(3i pi/4); an A lane turns them by 1 and i. The turns are written so
// that the A lanes compute exactly Dft4A's values: x - (+0) and x * 1 are x, x * -1 is -x.
template <bool kB>
inline void Dft4Lanes(Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3) {
  const __m128 b = LaneMask(false, true, false, kB);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 b_sign = _mm_and_ps(b, sign);
  const __m128 h = _mm_setr_ps(1.0f, kHalfRoot2, 1.0f, kB ? kHalfRoot2 : 1.0f);
  const __m128 minus_h = _mm_setr_ps(-1.0f, -kHalfRoot2, -1.0f, kB ? -kHalfRoot2 : -1.0f);
  // u = x2 and v = x3 in the A lanes, i x2 and i x3 in the B lanes.
  const __m128 ur = _mm_xor_ps(_mm_or_ps(_mm_and_ps(b, x2.im), _mm_andnot_ps(b, x2.re)), b_sign);
  const __m128 ui = _mm_or_ps(_mm_and_ps(b, x2.re), _mm_andnot_ps(b, x2.im));
  const __m128 vr = _mm_xor_ps(_mm_or_ps(_mm_and_ps(b, x3.im), _mm_andnot_ps(b, x3.re)), b_sign);
  const __m128 vi = _mm_or_ps(_mm_and_ps(b, x3.re), _mm_andnot_ps(b, x3.im));
  const __m128 ar = _mm_add_ps(x0.re, ur), ai = _mm_add_ps(x0.im, ui);
  const __m128 cr = _mm_sub_ps(x0.re, ur), ci = _mm_sub_ps(x0.im, ui);
  const __m128 er = _mm_add_ps(x1.re, vr), ei = _mm_add_ps(x1.im, vi);
  const __m128 fr = _mm_sub_ps(x1.re, vr), fi = _mm_sub_ps(x1.im, vi);
  // b = e turned (A: e; B: h (er - ei), h (ei + er)), d = f turned (A: -fi, fr; B: -h (fi + fr),
  // h (fr - fi)).
  const __m128 br = _mm_mul_ps(_mm_sub_ps(er, _mm_and_ps(b, ei)), h);
  const __m128 bi = _mm_mul_ps(_mm_sub_ps(ei, _mm_and_ps(b, _mm_xor_ps(er, sign))), h);
  const __m128 dr = _mm_mul_ps(_mm_sub_ps(fi, _mm_and_ps(b, _mm_xor_ps(fr, sign))), minus_h);
  const __m128 di = _mm_mul_ps(_mm_sub_ps(fr, _mm_and_ps(b, fi)), h);
  x0 = {_mm_add_ps(ar, br), _mm_add_ps(ai, bi)};
  x1 = {_mm_sub_ps(ar, br), _mm_sub_ps(ai, bi)};
  x2 = {_mm_add_ps(cr, dr), _mm_add_ps(ci, di)};
  x3 = {_mm_sub_ps(cr, dr), _mm_sub_ps(ci, di)};
}

// Stores four registers holding point p of the four quarters (lane q) in place: point p of
// quarter q goes to a + 8q + 2p. Real and imaginary parts are paired first, then the 64-bit points
// of neighbouring p are paired.
inline void StoreQuarters(float* a, const Complex4& y0, const Complex4& y1, const Complex4& y2,
                          const Complex4& y3) {
  const __m128d l0 = _mm_castps_pd(_mm_unpacklo_ps(y0.re, y0.im));
  const __m128d h0 = _mm_castps_pd(_mm_unpackhi_ps(y0.re, y0.im));
  const __m128d l1 = _mm_castps_pd(_mm_unpacklo_ps(y1.re, y1.im));
  const __m128d h1 = _mm_castps_pd(_mm_unpackhi_ps(y1.re, y1.im));
  const __m128d l2 = _mm_castps_pd(_mm_unpacklo_ps(y2.re, y2.im));
  const __m128d h2 = _mm_castps_pd(_mm_unpackhi_ps(y2.re, y2.im));
  const __m128d l3 = _mm_castps_pd(_mm_unpacklo_ps(y3.re, y3.im));
  const __m128d h3 = _mm_castps_pd(_mm_unpackhi_ps(y3.re, y3.im));
  _mm_storeu_pd(reinterpret_cast<double*>(a), _mm_unpacklo_pd(l0, l1));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 4), _mm_unpacklo_pd(l2, l3));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 8), _mm_unpackhi_pd(l0, l1));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 12), _mm_unpackhi_pd(l2, l3));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 16), _mm_unpacklo_pd(h0, h1));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 20), _mm_unpacklo_pd(h2, h3));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 24), _mm_unpackhi_pd(h0, h1));
  _mm_storeu_pd(reinterpret_cast<double*>(a + 28), _mm_unpackhi_pd(h2, h3));
}

// One 16-point kernel: the first layer's four butterflies are the four lanes; after a transpose
// the second layer's 4-point blocks (over points 4L ... 4L+3) are the lanes.
template <bool kB>
inline void Kernel16(float* a, const KernelTable& t) {
  Complex4 x0 = Load(a), x1 = Load(a + 8), x2 = Load(a + 16), x3 = Load(a + 24);
  if constexpr (kB) {
    ButterflyBMath(x0, x1, x2, x3, Lanes(t.r32[0], t.r32[1], t.r32[2], t.r32[3]));
  } else {
    ButterflyAMath<false>(x0, x1, x2, x3, Lanes(t.r16[0], t.r16[1], t.r16[2], t.r16[3]));
  }
  Transpose(x0, x1, x2, x3);
  Dft4Lanes<kB>(x0, x1, x2, x3);
  StoreQuarters(a, x0, x1, x2, x3);
}

void KernelGroup16Sse2(float* a, bool after_b) {
  const KernelTable& t = Kernels();
  Kernel16<false>(a, t);
  Kernel16<true>(a + 32, t);
  Kernel16<false>(a + 64, t);
  if (after_b) {
    Kernel16<true>(a + 96, t);
  } else {
    Kernel16<false>(a + 96, t);
  }
}

// ---- Bit-reversal permutation.

// The low `count` bits of x in reverse order.
inline uint32_t ReverseBits(uint32_t x, uint32_t count) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < count; ++i, x >>= 1) r = (r << 1) | (x & 1);
  return r;
}

// Four rows of four points, two registers per row.
struct Tile {
  __m128d r0a, r0b, r1a, r1b, r2a, r2b, r3a, r3b;
};

inline __m128d LoadPoints(const float* a) {
  return _mm_castps_pd(_mm_loadu_ps(a));
}

inline Tile LoadTile(const float* a, size_t row) {
  return {LoadPoints(a),           LoadPoints(a + 4),          LoadPoints(a + row),
          LoadPoints(a + row + 4), LoadPoints(a + 2 * row),    LoadPoints(a + 2 * row + 4),
          LoadPoints(a + 3 * row), LoadPoints(a + 3 * row + 4)};
}

inline void StorePoints(float* a, __m128d points, __m128 sign) {
  _mm_storeu_ps(a, _mm_xor_ps(_mm_castpd_ps(points), sign));
}

// Stores the tile transposed, rows and columns 1 and 2 exchanged, each imaginary part xor sign.
inline void StoreTile(float* a, size_t row, const Tile& t, __m128 sign) {
  StorePoints(a, _mm_unpacklo_pd(t.r0a, t.r2a), sign);
  StorePoints(a + 4, _mm_unpacklo_pd(t.r1a, t.r3a), sign);
  StorePoints(a + row, _mm_unpacklo_pd(t.r0b, t.r2b), sign);
  StorePoints(a + row + 4, _mm_unpacklo_pd(t.r1b, t.r3b), sign);
  StorePoints(a + 2 * row, _mm_unpackhi_pd(t.r0a, t.r2a), sign);
  StorePoints(a + 2 * row + 4, _mm_unpackhi_pd(t.r1a, t.r3a), sign);
  StorePoints(a + 3 * row, _mm_unpackhi_pd(t.r0b, t.r2b), sign);
  StorePoints(a + 3 * row + 4, _mm_unpackhi_pd(t.r1b, t.r3b), sign);
}

// Point indices split as (a, m, b): a the top two bits, b the bottom two. The 16 points of one m
// (a tile of four rows a of four neighbouring points b) go to the tile of the reversed m, point
// (a, b) to (reverse(b), reverse(a)): a transpose of 64-bit points with the rows and columns 1
// and 2 exchanged. Tiles are swapped in pairs, or transposed in place when m is its own reverse.
template <bool kConjugate>
void BitReversalSse2(uint32_t n, uint32_t* work, float* a) {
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
  const __m128 sign = kConjugate ? _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_setzero_ps();
  for (uint32_t m = 0; m < (1u << middle_bits); ++m) {
    const uint32_t reversed = ReverseBits(m, middle_bits);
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

void BitReverseSse2(uint32_t n, uint32_t* work, float* a) {
  BitReversalSse2<false>(n, work, a);
}

void BitReverseConjugateSse2(uint32_t n, uint32_t* work, float* a) {
  BitReversalSse2<true>(n, work, a);
}

}  // namespace

void InitTransformStagesSse2(TransformStages& stages) {
  stages.first_plus = FirstStagePlusSse2;
  stages.first_minus = FirstStageMinusSse2;
  stages.middle_a = MiddleStageASse2;
  stages.middle_b = MiddleStageBSse2;
  stages.real_post_minus = RealPostMinusSse2;
  stages.real_post_plus = RealPostPlusSse2;
  stages.cosine_pre = CosinePreSse2;
  stages.cosine_post = CosinePostSse2;
  stages.group8 = KernelGroup8Sse2;
  stages.group16 = KernelGroup16Sse2;
  stages.bit_reverse = BitReverseSse2;
  stages.bit_reverse_conjugate = BitReverseConjugateSse2;
}

#else

void InitTransformStagesSse2(TransformStages&) {}

#endif

}  // namespace vorn
