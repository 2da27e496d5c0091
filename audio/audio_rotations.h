#pragma once
// Rotations of the radix-4 butterflies of the sound transform: where each stage takes them from
// its twiddle table. Shared by the plain stages and their vector variants, which must use the
// very same values; the functions have internal linkage so that each keeps the instruction set
// of its own file.
#include <cstdint>

namespace vorn {

// Rotations by w^p and w^3p of one butterfly.
struct Rotation {
  float c1, s1, c3, s3;
};
inline constexpr Rotation kNoRotation{1.0f, 0.0f, 1.0f, 0.0f};

// The rotations of the fixed kernels' first butterflies, w_n^p: n = 16 for the 16-point A kernels
// and the 8-point B kernels, n = 32 for the 16-point B kernels, p = 0..3. Computed in one place so
// that the plain and the vector kernels use the same floats.
Rotation KernelRotation(uint32_t n, uint32_t p);

// The rotation for p = m/4 - q, m/8 < p < m/4, from the one for q: angles pi/2 - t and 3pi/2 - 3t.
static inline Rotation MirrorRotation(const Rotation& r) {
  return {r.s1, r.c1, -r.s3, -r.c3};
}

// w^q and w^3q of an m-point first stage for an even q, 0 <= q <= m/8, from the table for 2m
// floats.
static inline Rotation EvenTopRotation(const float* t, uint32_t m, uint32_t q) {
  if (q == 0) return kNoRotation;
  if (8 * q == m) return {t[1], t[1], -t[1], t[1]};
  return {t[2 * q], t[2 * q + 1], t[2 * q + 2], t[2 * q + 3]};
}

// Any q, 0 <= q <= m/8: the table holds the even q; an odd q is the bisection of its neighbours,
// scaled by 1/(2 cos(step)).
static inline Rotation TopRotation(const float* t, uint32_t m, uint32_t q) {
  if (q % 2 == 0) return EvenTopRotation(t, m, q);
  const Rotation lo = EvenTopRotation(t, m, q - 1), hi = EvenTopRotation(t, m, q + 1);
  return {t[2] * (lo.c1 + hi.c1), t[2] * (lo.s1 + hi.s1), t[3] * (lo.c3 + hi.c3),
          t[3] * (lo.s3 + hi.s3)};
}

// Butterfly p of an n-float first stage (m = n/2 points, p < m/4); t = the table for 2m floats.
static inline Rotation FirstStageRotation(const float* t, uint32_t m, uint32_t p) {
  return 8 * p <= m ? TopRotation(t, m, p) : MirrorRotation(TopRotation(t, m, m / 4 - p));
}

// Butterfly p of an s-float A-type middle stage (p < s/8); t = the table for 2s floats, whose
// entry 4p holds w_(s/2)^p for p < s/16.
static inline Rotation MiddleRotationA(const float* t, uint32_t s, uint32_t p) {
  const uint32_t eighth = s / 16, quarter = s / 8;
  if (p == 0) return kNoRotation;
  if (p < eighth) return {t[4 * p], t[4 * p + 1], t[4 * p + 2], t[4 * p + 3]};
  if (p == eighth) return {t[1], t[1], -t[1], t[1]};
  const uint32_t q = quarter - p;
  return MirrorRotation({t[4 * q], t[4 * q + 1], t[4 * q + 2], t[4 * q + 3]});
}

// Butterfly p of an s-float B-type middle stage (p < s/8); t = the table for 4s floats, whose
// entry 4p holds w_s^p for p < s/8.
static inline Rotation MiddleRotationB(const float* t, uint32_t p) {
  if (p == 0) return kNoRotation;
  return {t[4 * p], t[4 * p + 1], t[4 * p + 2], t[4 * p + 3]};
}

}  // namespace vorn
