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

// The same bound from sums that may overstate what it is worked out from, for a caller that has
// them at hand: `inputs` at least the sum over the nonzero AC coefficients of
// input[k] = r(u) * (|c| * matrix / 2048 + 1), `dc_input` at least the DC's (0 for a DC of 0), and
// `floors` at least the sum over all nonzero coefficients of floor[k] = 1 / (a(u) a(v))^2. The
// weights come from ReachWeights, input[k] per unit of |c|, so that |c| * input[k] covers the
// coefficient's term.
double InverseTransformReachOf(double inputs, double dc_input, double floors);
void ReachWeights(const uint32_t matrix[64], double input[64], double floor[64]);

}  // namespace vorn
