#pragma once
// The steps the vector variants of the real-to-complex unfolding and the cosine butterflies leave
// over after their last whole register, done one by one. Shared by the SSE2 and AVX2 files with
// internal linkage on purpose: each file compiles its own copy with its own instruction set, so
// the linker can never pick a copy built for newer processors for older ones.
#include <cstdint>

namespace vorn {
namespace {

// Steps i .. steps - 1 of RealPostMinus (kPlus false) or RealPostPlus: j = 2i going up, k = n - j
// going down, the rotation from the cosine table c of nc entries at kk = i * ks.
template <bool kPlus>
inline void RealPostRest(uint32_t i, uint32_t steps, uint32_t n, float* a, uint32_t nc,
                         const float* c, uint32_t ks) {
  for (; i < steps; ++i) {
    const uint32_t j = 2 * i, k = n - j, kk = i * ks;
    const float wr = 0.5f - c[nc - kk], wi = c[kk];
    const float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    const float yr = kPlus ? wr * xr - wi * xi : wr * xr + wi * xi;
    const float yi = kPlus ? wr * xi + wi * xr : wr * xi - wi * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

// Steps j .. m - 1 of CosinePre (m = n / 2), then the middle point.
inline void CosinePreRest(uint32_t j, uint32_t n, float* a, uint32_t nc, const float* c,
                          uint32_t ks) {
  const uint32_t m = n / 2;
  for (; j < m; ++j) {
    const uint32_t k = n - j, kk = j * ks;
    const float wr = c[kk] - c[nc - kk], wi = c[kk] + c[nc - kk];
    const float xj = a[j], xk = a[k];
    a[j] = wr * xj + wi * xk;
    a[k] = wi * xj - wr * xk;
  }
  a[m] *= c[0];
}

// The pairs from j on of CosinePost, each becoming its difference and sum one place down.
inline void CosinePostRest(uint32_t j, uint32_t n, float* a) {
  for (; j < n; j += 2) {
    a[j - 1] = a[j] - a[j + 1];
    a[j] += a[j + 1];
  }
}

}  // namespace
}  // namespace vorn
