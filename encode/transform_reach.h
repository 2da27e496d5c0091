#pragma once
// How far the decoder's integer inverse transform (video/transform.h) can stray from the exact
// transform it stands for, so that a transform trial's pixel error can be bounded from its
// coefficients alone.
#include <cstdint>

namespace vorn {

// The exact inverse transform of `coefficients` under `matrix`: pixel (r, j) is the sum over
// (u, v) of c[u][v] * matrix[u][v] * w[u][r] * w[v][j] / (524288 * a(u) * a(v)), with
// w[k][n] = 1 for k = 0 and sqrt(2) cos((2n + 1) k pi / 16) otherwise, and a(k) = w[k][0].
// Returns a bound on the root of the sum over the block of the squared differences between the
// decoder's pixel values (InverseTransform, before the reduction to 8 bits) and the exact ones,
// or infinity where the decoder's 32-bit arithmetic could wrap.
double InverseTransformReach(const int16_t coefficients[64], const uint32_t matrix[64]);

}  // namespace vorn
