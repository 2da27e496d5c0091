#pragma once
#include <cstdint>

namespace vorn {

// Inverse transforms of the sound decoder, in single precision and in place on n floats (n a power
// of two). Both rest on one split-radix complex FFT of n/2 points that runs on the same array
// (real and imaginary parts interleaved).
//
// Work areas, kept by the caller between calls:
//   index  - word 0: twiddle entries built so far (nw, 0 = none), word 1: cosine entries built so
//            far (nc), then work space for the bit-reversal permutation: at least sqrt(n/2) words
//            (TransformIndexWords gives a sufficient size).
//   tables - the twiddle table w[0 .. nw-1] directly followed by the cosine table c[0 .. nc-1]:
//            n/2 floats for InverseRealTransform, 5n/4 for CosineTransform (TransformTableFloats).
// The tables are built on the first call and whenever a larger n is asked for; nothing is scaled.

// The radix-4 stages of the complex FFT, the bulk of its work: a table of them, the plain
// routines or vector variants that give the very same floats (chosen with the other sound
// kernels, audio/audio_pcm.h).
//   first_plus / first_minus (n, a, t): the first stage over all n floats, with the twiddle
//     sub-table t = w + nw - n/4; the minus one conjugates its input on the way in.
//   middle_a (s, a, t): an A-type stage over s floats (s >= 64), t = w + nw - s/2.
//   middle_b (s, a, t): a B-type stage over s floats (s >= 64), t = w + nw - s.
// And the steps around the FFT that use the cosine table c of nc entries (n > 4):
//   real_post_minus / real_post_plus (n, a, nc, c): the real-to-complex unfolding of the real
//     and the cosine transform; cosine_pre (n, a, nc, c): the cosine transform's pre-rotation.
//   cosine_post (n, a): the cosine transform's final butterflies (n >= 4).
// The fixed kernels that finish the four quarters of a middle stage of 64 or 128 floats:
//   group8 (a, after_b): 8-point kernels on the 16-float quarters of a[0 .. 63], typed A, B, A, A
//     after an A-type stage and A, B, A, B after a B-type stage; group16 the same with 16-point
//     kernels on the 32-float quarters of a[0 .. 127].
// And the final permutation of the complex FFT over n floats (n/2 points, n >= 4):
//   bit_reverse (n, work, a); bit_reverse_conjugate also negates every imaginary part. work is
//     the index area's work space.
using TransformStageFn = void (*)(uint32_t size, float* a, const float* t);
using TransformStepFn = void (*)(uint32_t n, float* a, uint32_t nc, const float* c);
using TransformFinishFn = void (*)(uint32_t n, float* a);
using TransformGroupFn = void (*)(float* a, bool after_b);
using TransformPermuteFn = void (*)(uint32_t n, uint32_t* work, float* a);
struct TransformStages {
  TransformStageFn first_plus = nullptr;
  TransformStageFn first_minus = nullptr;
  TransformStageFn middle_a = nullptr;
  TransformStageFn middle_b = nullptr;
  TransformStepFn real_post_minus = nullptr;
  TransformStepFn real_post_plus = nullptr;
  TransformStepFn cosine_pre = nullptr;
  TransformFinishFn cosine_post = nullptr;
  TransformGroupFn group8 = nullptr;
  TransformGroupFn group16 = nullptr;
  TransformPermuteFn bit_reverse = nullptr;
  TransformPermuteFn bit_reverse_conjugate = nullptr;
};
const TransformStages& PlainTransformStages();
// Replaces the stages this build has SSE2 variants of (audio_transform_sse2.cpp).
void InitTransformStagesSse2(TransformStages& stages);
// Replaces the stages this build has AVX2 variants of (audio_transform_avx2.cpp).
void InitTransformStagesAvx2(TransformStages& stages);

// Words of the index area sufficient for transforms of up to n floats.
uint32_t TransformIndexWords(uint32_t n);
// Floats of the table area for transforms of up to n floats of the given kind (0: real, 1: cosine).
uint32_t TransformTableFloats(uint32_t n, uint32_t kind);

// Kind 0. Input: R[0] in a[0], R[n/2] in a[1], R[j] and I[j] in a[2j], a[2j+1] for 0 < j < n/2.
// Output, 0 <= k < n: (R[0] + R[n/2] cos(pi k)) / 2 + sum_{j=1}^{n/2-1} R[j] cos(2 pi j k / n) +
// I[j] sin(2 pi j k / n).
void InverseRealTransform(uint32_t n, float* a, uint32_t* index, float* tables,
                          const TransformStages& stages = PlainTransformStages());

// Kind 1 (DCT-III). Output, 0 <= k < n: sum_{j=0}^{n-1} a[j] cos(pi j (k + 1/2) / n).
void CosineTransform(uint32_t n, float* a, uint32_t* index, float* tables,
                     const TransformStages& stages = PlainTransformStages());

// Table builders (the transforms call them as needed).
void BuildTwiddleTable(uint32_t nw, float* w);
void BuildCosineTable(uint32_t nc, float* c);

// Complex FFT of n/2 points held as n floats, output in natural order; the twiddle table must
// hold nw >= n/4 entries (built by BuildTwiddleTable when n > 11).
// Plus:  X[k] = sum_j x[j] e^(+2 pi i j k / (n/2)).  Minus: the same with e^(-2 pi i j k / (n/2)).
void ComplexFftPlus(uint32_t n, float* a, uint32_t* work, uint32_t nw, const float* w,
                    const TransformStages& stages = PlainTransformStages());
void ComplexFftMinus(uint32_t n, float* a, uint32_t* work, uint32_t nw, const float* w,
                     const TransformStages& stages = PlainTransformStages());

}  // namespace vorn
