// Split-radix complex FFT and the real and cosine transforms built on it.
//
// The complex FFT runs decimation in frequency, in place, leaving its output in bit-reversed
// order for a final permutation. Every block of M complex points is one of two types:
//   A: computes Y[k] = sum_n x[n] w_M^(n k)          (a plain DFT),
//   B: computes Y[k] = sum_n x[n] w_2M^(n (2k + 1))  (odd frequencies: the block's input still
//      carries a rotation by w_2M^n that the stage above left pending),
// with w_M = e^(+2 pi i / M). A radix-4 stage splits a block into four quarters of M/4 points,
// holding output residues 0, 2, 1, 3 (mod 4) in that order: an A block gives quarters A, B, A, A
// (the second quarter's rotation is left to the B quarter), a B block gives A, B, A, B. The stages
// work in the plus direction; the minus direction conjugates the input in its first stage and the
// output in its final permutation.
#include "audio/audio_transform.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "audio/audio_rotations.h"

namespace vorn {
namespace {

// The angle unit of the tables: pi/4 rounded to single precision (bits 0x3F490FDB).
constexpr float kQuarterPi = 0.785398185253143310546875f;
// cos(pi/4), the rotation by an eighth turn.
constexpr float kHalfRoot2 = 0.707106781186547524f;

using Wide = long double;

inline void Rotate(float& re, float& im, float c, float s) {
  const float r = re * c - im * s;
  im = re * s + im * c;
  re = r;
}

// One radix-4 butterfly of an A-type stage over x0..x3 at a, a+q, a+2q, a+3q (q in floats).
// kConjugate conjugates the input on the way in (first stage of the minus direction).
template <bool kConjugate>
inline void ButterflyA(float* a, size_t q, const Rotation& w) {
  float x0r = a[0], x0i = a[1], x1r = a[q], x1i = a[q + 1];
  float x2r = a[2 * q], x2i = a[2 * q + 1], x3r = a[3 * q], x3i = a[3 * q + 1];
  if constexpr (kConjugate) {
    x0i = -x0i;
    x1i = -x1i;
    x2i = -x2i;
    x3i = -x3i;
  }
  const float ar = x0r + x2r, ai = x0i + x2i;
  const float br = x1r + x3r, bi = x1i + x3i;
  const float cr = x0r - x2r, ci = x0i - x2i;
  const float dr = x3i - x1i, di = x1r - x3r;  // i (x1 - x3)
  a[0] = ar + br;
  a[1] = ai + bi;
  a[q] = ar - br;
  a[q + 1] = ai - bi;
  float er = cr + dr, ei = ci + di;
  Rotate(er, ei, w.c1, w.s1);
  a[2 * q] = er;
  a[2 * q + 1] = ei;
  float fr = cr - dr, fi = ci - di;
  Rotate(fr, fi, w.c3, w.s3);
  a[3 * q] = fr;
  a[3 * q + 1] = fi;
}

// One radix-4 butterfly of a B-type stage: the eighth-turn rotations of the odd frequencies, then
// w^p on the first two quarters and w^3p on the last two.
inline void ButterflyB(float* a, size_t q, const Rotation& w) {
  const float x0r = a[0], x0i = a[1], x1r = a[q], x1i = a[q + 1];
  const float x2r = a[2 * q], x2i = a[2 * q + 1], x3r = a[3 * q], x3i = a[3 * q + 1];
  const float ar = x0r - x2i, ai = x0i + x2r;                             // x0 + i x2
  const float cr = x0r + x2i, ci = x0i - x2r;                             // x0 - i x2
  const float er = x1r - x3i, ei = x1i + x3r;                             // x1 + i x3
  const float fr = x1r + x3i, fi = x1i - x3r;                             // x1 - i x3
  const float br = kHalfRoot2 * (er - ei), bi = kHalfRoot2 * (er + ei);   // e^(i pi/4) e
  const float dr = -kHalfRoot2 * (fr + fi), di = kHalfRoot2 * (fr - fi);  // e^(3i pi/4) f
  float yr = ar + br, yi = ai + bi;
  Rotate(yr, yi, w.c1, w.s1);
  a[0] = yr;
  a[1] = yi;
  yr = ar - br;
  yi = ai - bi;
  Rotate(yr, yi, w.c1, w.s1);
  a[q] = yr;
  a[q + 1] = yi;
  yr = cr + dr;
  yi = ci + di;
  Rotate(yr, yi, w.c3, w.s3);
  a[2 * q] = yr;
  a[2 * q + 1] = yi;
  yr = cr - dr;
  yi = ci - di;
  Rotate(yr, yi, w.c3, w.s3);
  a[3 * q] = yr;
  a[3 * q + 1] = yi;
}

// Rotations for the fixed kernels: w_16^p and w_32^p, p = 0..3.
struct KernelRotations {
  Rotation r16[4];
  Rotation r32[4];
};

const KernelRotations kKernel = [] {
  KernelRotations k{};
  for (uint32_t p = 0; p < 4; ++p) {
    k.r16[p] = KernelRotation(16, p);
    k.r32[p] = KernelRotation(32, p);
  }
  return k;
}();

// 2-point blocks (x1 two floats after x0).
inline void Dft2A(float* a) {
  const float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  a[0] = x0r + x1r;
  a[1] = x0i + x1i;
  a[2] = x0r - x1r;
  a[3] = x0i - x1i;
}
inline void Dft2B(float* a) {  // x0 + i x1, x0 - i x1
  const float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  a[0] = x0r - x1i;
  a[1] = x0i + x1r;
  a[2] = x0r + x1i;
  a[3] = x0i - x1r;
}

void Kernel8A(float* a) {
  ButterflyA<false>(a, 4, kNoRotation);
  ButterflyA<false>(a + 2, 4, {kHalfRoot2, kHalfRoot2, -kHalfRoot2, kHalfRoot2});
  Dft2A(a);
  Dft2B(a + 4);
  Dft2A(a + 8);
  Dft2A(a + 12);
}

void Kernel8B(float* a) {
  ButterflyB(a, 4, kNoRotation);
  ButterflyB(a + 2, 4, kKernel.r16[1]);
  Dft2A(a);
  Dft2B(a + 4);
  Dft2A(a + 8);
  Dft2B(a + 12);
}

// 4-point blocks (points two floats apart), the last layer of the 16-point kernels. Their
// butterflies have no rotation to apply, so none is multiplied in: A gives x0 + x2 +- (x1 + x3)
// and x0 - x2 -+ i (x1 - x3); B is the B-type butterfly without its final rotations.
inline void Dft4A(float* a) {
  const float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  const float x2r = a[4], x2i = a[5], x3r = a[6], x3i = a[7];
  const float ar = x0r + x2r, ai = x0i + x2i, cr = x0r - x2r, ci = x0i - x2i;
  const float er = x1r + x3r, ei = x1i + x3i, fr = x1r - x3r, fi = x1i - x3i;
  a[0] = ar + er;
  a[1] = ai + ei;
  a[2] = ar - er;
  a[3] = ai - ei;
  a[4] = cr - fi;
  a[5] = ci + fr;
  a[6] = cr + fi;
  a[7] = ci - fr;
}
inline void Dft4B(float* a) {
  const float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  const float x2r = a[4], x2i = a[5], x3r = a[6], x3i = a[7];
  const float ar = x0r - x2i, ai = x0i + x2r, cr = x0r + x2i, ci = x0i - x2r;
  const float er = x1r - x3i, ei = x1i + x3r, fr = x1r + x3i, fi = x1i - x3r;
  const float br = kHalfRoot2 * (er - ei), bi = kHalfRoot2 * (er + ei);
  const float dr = -kHalfRoot2 * (fr + fi), di = kHalfRoot2 * (fr - fi);
  a[0] = ar + br;
  a[1] = ai + bi;
  a[2] = ar - br;
  a[3] = ai - bi;
  a[4] = cr + dr;
  a[5] = ci + di;
  a[6] = cr - dr;
  a[7] = ci - di;
}

void Kernel16A(float* a) {
  for (int p = 0; p < 4; ++p) ButterflyA<false>(a + 2 * p, 8, kKernel.r16[p]);
  Dft4A(a);
  Dft4B(a + 8);
  Dft4A(a + 16);
  Dft4A(a + 24);
}

void Kernel16B(float* a) {
  for (int p = 0; p < 4; ++p) ButterflyB(a + 2 * p, 8, kKernel.r32[p]);
  Dft4A(a);
  Dft4B(a + 8);
  Dft4A(a + 16);
  Dft4B(a + 24);
}

// The four quarters of a middle stage, typed A, B, A, A after an A stage and A, B, A, B after a
// B stage.
void KernelGroup16(float* a, bool after_b) {
  Kernel16A(a);
  Kernel16B(a + 32);
  Kernel16A(a + 64);
  after_b ? Kernel16B(a + 96) : Kernel16A(a + 96);
}

void KernelGroup8(float* a, bool after_b) {
  Kernel8A(a);
  Kernel8B(a + 16);
  Kernel8A(a + 32);
  after_b ? Kernel8B(a + 48) : Kernel8A(a + 48);
}

template <bool kConjugate>
void FirstStage(uint32_t n, float* a, const float* t) {
  const uint32_t m = n / 2, quarter = m / 4;
  for (uint32_t p = 0; p < quarter; ++p) {
    ButterflyA<kConjugate>(a + 2 * p, n / 4, FirstStageRotation(t, m, p));
  }
}

void FirstStagePlus(uint32_t n, float* a, const float* t) {
  FirstStage<false>(n, a, t);
}
void FirstStageMinus(uint32_t n, float* a, const float* t) {
  FirstStage<true>(n, a, t);
}

// A-type stage over s floats; t is the table for 2s floats.
void MiddleStageA(uint32_t s, float* a, const float* t) {
  for (uint32_t p = 0; p < s / 8; ++p)
    ButterflyA<false>(a + 2 * p, s / 4, MiddleRotationA(t, s, p));
}

// B-type stage over s floats; t is the table for 4s floats.
void MiddleStageB(uint32_t s, float* a, const float* t) {
  for (uint32_t p = 0; p < s / 8; ++p) ButterflyB(a + 2 * p, s / 4, MiddleRotationB(t, p));
}

// The twiddle table and the stages that use it.
struct Plan {
  uint32_t nw;
  const float* w;
  const TransformStages& stages;
};

inline void StageA(uint32_t l, float* a, const Plan& plan) {
  plan.stages.middle_a(l, a, plan.w + plan.nw - l / 2);
}
inline void StageB(uint32_t l, float* a, const Plan& plan) {
  plan.stages.middle_b(l, a, plan.w + plan.nw - l);
}

// The four quarters of a middle stage of l floats: 16-point kernels when l = 128, else 8-point.
inline void KernelGroup(uint32_t l, float* a, bool after_b, const Plan& plan) {
  (l == 128 ? plan.stages.group16 : plan.stages.group8)(a, after_b);
}

// Completion of a 64- or 128-float array after its first stage.
void SmallTransform(uint32_t n, float* a, const Plan& plan) {
  KernelGroup(n, a, false, plan);
}

// Completes an A block of s <= 512 floats whose own stage is done.
void LeafPassA(uint32_t s, float* a, const Plan& plan) {
  uint32_t l = s / 4;
  while (l > 128) {
    for (uint32_t k = l; k < s; k *= 4) {
      for (uint32_t j = k - l; j < s; j += 4 * k) {
        StageA(l, a + j, plan);
        StageB(l, a + k + j, plan);
        StageA(l, a + 2 * k + j, plan);
      }
    }
    StageA(l, a + s - l, plan);
    l /= 4;
  }
  for (uint32_t k = l; k < s; k *= 4) {
    for (uint32_t j = k - l; j < s; j += 4 * k) {
      StageA(l, a + j, plan);
      KernelGroup(l, a + j, false, plan);
      StageB(l, a + k + j, plan);
      KernelGroup(l, a + k + j, true, plan);
      StageA(l, a + 2 * k + j, plan);
      KernelGroup(l, a + 2 * k + j, false, plan);
    }
  }
  StageA(l, a + s - l, plan);
  KernelGroup(l, a + s - l, false, plan);
}

// Completes a B block of s <= 512 floats whose own stage is done.
void LeafPassB(uint32_t s, float* a, const Plan& plan) {
  const uint32_t h = s / 2;
  uint32_t l = s / 4;
  while (l > 128) {
    for (uint32_t k = l; k < h; k *= 4) {
      for (uint32_t j = k - l; j < h; j += 2 * k) {
        StageA(l, a + j, plan);
        StageA(l, a + h + j, plan);
      }
      for (uint32_t j = 2 * k - l; j < h; j += 4 * k) {
        StageB(l, a + j, plan);
        StageB(l, a + h + j, plan);
      }
    }
    l /= 4;
  }
  for (uint32_t k = l; k < h; k *= 4) {
    for (uint32_t j = k - l; j < h; j += 2 * k) {
      StageA(l, a + j, plan);
      KernelGroup(l, a + j, false, plan);
      StageA(l, a + h + j, plan);
      KernelGroup(l, a + h + j, false, plan);
    }
    for (uint32_t j = 2 * k - l; j < h; j += 4 * k) {
      StageB(l, a + j, plan);
      KernelGroup(l, a + j, true, plan);
      StageB(l, a + h + j, plan);
      KernelGroup(l, a + h + j, true, plan);
    }
  }
}

void QuarterSplitB(uint32_t s, float* a, const Plan& plan);

void QuarterSplitA(uint32_t s, float* a, const Plan& plan) {
  StageA(s, a, plan);
  if (s <= 512) {
    LeafPassA(s, a, plan);
    return;
  }
  const uint32_t q = s / 4;
  QuarterSplitA(q, a, plan);
  QuarterSplitB(q, a + q, plan);
  QuarterSplitA(q, a + 2 * q, plan);
  QuarterSplitA(q, a + 3 * q, plan);
}

void QuarterSplitB(uint32_t s, float* a, const Plan& plan) {
  StageB(s, a, plan);
  if (s <= 512) {
    LeafPassB(s, a, plan);
    return;
  }
  const uint32_t q = s / 4;
  QuarterSplitA(q, a, plan);
  QuarterSplitB(q, a + q, plan);
  QuarterSplitA(q, a + 2 * q, plan);
  QuarterSplitB(q, a + 3 * q, plan);
}

// Everything after the first stage of an n > 32 transform: the quarters A, B, A, A.
void FinishStages(uint32_t n, float* a, const Plan& plan) {
  if (n <= 128) {
    SmallTransform(n, a, plan);
  } else if (n <= 512) {
    LeafPassA(n, a, plan);
  } else {
    const uint32_t q = n / 4;
    QuarterSplitA(q, a, plan);
    QuarterSplitB(q, a + q, plan);
    QuarterSplitA(q, a + 2 * q, plan);
    QuarterSplitA(q, a + 3 * q, plan);
  }
}

// Bit-reversal permutation of the n/2 complex points. The work space holds the reversal of the
// low half of the index bits (at most sqrt(n/2) words); the high half is reversed through it.
template <bool kConjugate>
void BitReversal(uint32_t n, uint32_t* work, float* a) {
  const uint32_t points = n / 2;
  uint32_t bits = 0;
  while ((1u << bits) < points) ++bits;
  const uint32_t low = bits / 2, high = bits - low;  // high == low or low + 1
  work[0] = 0;
  for (uint32_t x = 1; x < (1u << low); ++x) {
    work[x] = (work[x >> 1] >> 1) | ((x & 1) << (low - 1));
  }
  // Each point is moved as one 64-bit word (real and imaginary part), without a branch: both
  // words are stored back, swapped when i < j, else as they were (the pair was swapped when its
  // smaller index came by). Point i is final then and is conjugated.
  for (uint32_t top = 0; top < (1u << low); ++top) {
    const uint32_t reversed_top = work[top];
    for (uint32_t bottom = 0; bottom < (1u << high); ++bottom) {
      const uint32_t i = (top << high) | bottom;
      const uint32_t reversed_bottom =
          high == low ? work[bottom] : ((bottom & 1) << low) | work[bottom >> 1];
      const uint32_t j = (reversed_bottom << low) | reversed_top;
      uint64_t x, y;
      std::memcpy(&x, a + 2 * i, 8);
      std::memcpy(&y, a + 2 * j, 8);
      const bool swap = i < j;
      const uint64_t to_j = swap ? x : y, to_i = swap ? y : x;
      std::memcpy(a + 2 * j, &to_j, 8);
      std::memcpy(a + 2 * i, &to_i, 8);
      if constexpr (kConjugate) a[2 * i + 1] = -a[2 * i + 1];
    }
  }
}

void BitReverse(uint32_t n, uint32_t* work, float* a) {
  BitReversal<false>(n, work, a);
}
void BitReverseConjugate(uint32_t n, uint32_t* work, float* a) {
  BitReversal<true>(n, work, a);
}

void Conjugate(uint32_t n, float* a) {
  for (uint32_t j = 1; j < n; j += 2) a[j] = -a[j];
}

// Four points in natural order, direction sign +1 or -1.
void Dft4(float* a, float sign) {
  const float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3];
  const float x2r = a[4], x2i = a[5], x3r = a[6], x3i = a[7];
  const float ar = x0r + x2r, ai = x0i + x2i, br = x1r + x3r, bi = x1i + x3i;
  const float cr = x0r - x2r, ci = x0i - x2i;
  const float dr = sign * (x3i - x1i), di = sign * (x1r - x3r);  // sign * i (x1 - x3)
  a[0] = ar + br;
  a[1] = ai + bi;
  a[2] = cr + dr;
  a[3] = ci + di;
  a[4] = ar - br;
  a[5] = ai - bi;
  a[6] = cr - dr;
  a[7] = ci - di;
}

// In the minus direction the transform is conj(plus(conj(x))): the first stage conjugates its
// input, the final permutation its output.
template <bool kMinus>
void ComplexFft(uint32_t n, float* a, uint32_t* work, uint32_t nw, const float* w,
                const TransformStages& stages) {
  if (n > 32) {
    (kMinus ? stages.first_minus : stages.first_plus)(n, a, w + nw - n / 4);
    FinishStages(n, a, {nw, w, stages});
  } else if (n == 32 || n == 16) {
    if (kMinus) Conjugate(n, a);
    n == 32 ? Kernel16A(a) : Kernel8A(a);
  } else if (n == 8) {
    Dft4(a, kMinus ? -1.0f : 1.0f);
    return;
  } else {
    if (n == 4) Dft2A(a);
    return;
  }
  (kMinus ? stages.bit_reverse_conjugate : stages.bit_reverse)(n, work, a);
}

void RealPostMinus(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = 2 * nc / m;
  uint32_t kk = 0;
  for (uint32_t j = 2; j < m; j += 2) {
    const uint32_t k = n - j;
    kk += ks;
    const float wr = 0.5f - c[nc - kk], wi = c[kk];
    const float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const float yr = wr * xr + wi * xi, yi = wr * xi - wi * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

void RealPostPlus(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = 2 * nc / m;
  uint32_t kk = 0;
  for (uint32_t j = 2; j < m; j += 2) {
    const uint32_t k = n - j;
    kk += ks;
    const float wr = 0.5f - c[nc - kk], wi = c[kk];
    const float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const float yr = wr * xr - wi * xi, yi = wr * xi + wi * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

void CosinePre(uint32_t n, float* a, uint32_t nc, const float* c) {
  const uint32_t m = n / 2, ks = nc / n;
  uint32_t kk = 0;
  for (uint32_t j = 1; j < m; ++j) {
    const uint32_t k = n - j;
    kk += ks;
    const float wr = c[kk] - c[nc - kk], wi = c[kk] + c[nc - kk];
    const float xj = a[j], xk = a[k];
    a[j] = wr * xj + wi * xk;
    a[k] = wi * xj - wr * xk;
  }
  a[m] *= c[0];
}

// The cosine transform's final butterflies: each pair (a[j], a[j+1]) becomes its difference and
// sum one place down; the first pair's sum goes first, its difference last.
void CosinePost(uint32_t n, float* a) {
  const float x = a[0], y = a[1];
  a[0] = x + y;
  for (uint32_t j = 2; j < n; j += 2) {
    a[j - 1] = a[j] - a[j + 1];
    a[j] += a[j + 1];
  }
  a[n - 1] = x - y;
}

// Makes sure the twiddle table covers n; a rebuilt twiddle table invalidates the cosine table
// behind it.
void PrepareTwiddles(uint32_t n, uint32_t* index, float* tables) {
  if (n > 4 * index[0]) {
    index[0] = n / 4;
    index[1] = 1;
    if (n > 11) BuildTwiddleTable(n / 4, tables);
  }
}

}  // namespace

Rotation KernelRotation(uint32_t n, uint32_t p) {
  const Wide t = 2 * std::acos(Wide(-1)) * p / n;
  return {float(std::cos(t)), float(std::sin(t)), float(std::cos(3 * t)), float(std::sin(3 * t))};
}

uint32_t TransformIndexWords(uint32_t n) {
  uint32_t words = 1;
  while (words * words < n / 2) words *= 2;
  return 2 + words;
}

uint32_t TransformTableFloats(uint32_t n, uint32_t kind) {
  return kind == 0 ? n / 2 : n / 4 + n;
}

void BuildTwiddleTable(uint32_t nw, float* w) {
  const uint32_t nwh = nw / 2;
  if (nwh == 0) {
    if (nw) w[0] = 1.0f;
    return;
  }
  const Wide delta = Wide(kQuarterPi) / nwh;
  w[0] = 1.0f;
  w[1] = float(std::cos(delta * nwh));
  if (nwh >= 4) {
    w[2] = float(Wide(0.5) / std::cos(delta * 2));
    w[3] = float(Wide(0.5) / std::cos(delta * 6));
  }
  for (uint32_t j = 4; j < nwh; j += 4) {
    w[j] = float(std::cos(delta * j));
    w[j + 1] = float(std::sin(delta * j));
    w[j + 2] = float(std::cos(3 * delta * j));
    w[j + 3] = float(std::sin(3 * delta * j));
  }
  // Sub-tables for the smaller stages, each the same layout for half the size.
  uint32_t nw0 = 0, h = nwh;
  while (h > 2) {
    const uint32_t nw1 = nw0 + h;
    h /= 2;
    w[nw1] = 1.0f;
    w[nw1 + 1] = w[1];
    if (h >= 4) {
      w[nw1 + 2] = float(Wide(0.5) / w[nw0 + 4]);
      w[nw1 + 3] = float(Wide(0.5) / w[nw0 + 6]);
    }
    for (uint32_t j = 4; j < h; j += 4) {
      w[nw1 + j] = w[nw0 + 2 * j];
      w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
      w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
      w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
    }
    nw0 = nw1;
  }
}

void BuildCosineTable(uint32_t nc, float* c) {
  const uint32_t nch = nc / 2;
  if (nch == 0) return;
  const Wide delta = Wide(kQuarterPi) / nch;
  c[0] = float(std::cos(delta * nch));
  c[nch] = float(Wide(0.5) * c[0]);
  for (uint32_t j = 1; j < nch; ++j) {
    c[j] = float(Wide(0.5) * std::cos(delta * j));
    c[nc - j] = float(Wide(0.5) * std::sin(delta * j));
  }
}

void ComplexFftPlus(uint32_t n, float* a, uint32_t* work, uint32_t nw, const float* w,
                    const TransformStages& stages) {
  ComplexFft<false>(n, a, work, nw, w, stages);
}

void ComplexFftMinus(uint32_t n, float* a, uint32_t* work, uint32_t nw, const float* w,
                     const TransformStages& stages) {
  ComplexFft<true>(n, a, work, nw, w, stages);
}

const TransformStages& PlainTransformStages() {
  static const TransformStages stages{FirstStagePlus, FirstStageMinus, MiddleStageA,
                                      MiddleStageB,   RealPostMinus,   RealPostPlus,
                                      CosinePre,      CosinePost,      KernelGroup8,
                                      KernelGroup16,  BitReverse,      BitReverseConjugate};
  return stages;
}

void InverseRealTransform(uint32_t n, float* a, uint32_t* index, float* tables,
                          const TransformStages& stages) {
  if (n < 2) return;
  PrepareTwiddles(n, index, tables);
  const uint32_t nw = index[0];
  if (n > 4 * index[1] && n > 7) {
    index[1] = n / 4;
    BuildCosineTable(n / 4, tables + nw);
  }
  const float t = (a[0] - a[1]) * 0.5f;
  a[1] = t;
  a[0] -= t;
  if (n > 4) stages.real_post_minus(n, a, index[1], tables + nw);
  if (n >= 4) ComplexFftMinus(n, a, index + 2, nw, tables, stages);
}

void CosineTransform(uint32_t n, float* a, uint32_t* index, float* tables,
                     const TransformStages& stages) {
  if (n < 2) return;
  PrepareTwiddles(n, index, tables);
  const uint32_t nw = index[0];
  if (n > index[1]) {
    index[1] = n;
    BuildCosineTable(n, tables + nw);
  }
  const uint32_t nc = index[1];
  const float* c = tables + nw;
  stages.cosine_pre(n, a, nc, c);
  ComplexFftPlus(n, a, index + 2, nw, tables, stages);
  if (n > 4) stages.real_post_plus(n, a, nc, c);
  if (n >= 4) {
    stages.cosine_post(n, a);
  } else {
    const float x = a[0], y = a[1];
    a[0] = x + y;
    a[1] = x - y;
  }
}

}  // namespace vorn
