#include "encode/transform_reach.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vorn {

// The decoder transforms the columns, then the rows, with one butterfly routine of five products
// MUL(x, k) = floor(x * k / 2048) (k = 2896, 3784, -5352, 2896, 2217), each standing for x times
// an exact constant K (sqrt 2, 2 cos(pi/8), -2 sqrt 2 cos(pi/8), sqrt 2, 2 sqrt 2 cos(3pi/8)).
// With the exact constants and no rounding the routine maps inputs s_u to
// F(s)_n = sum over u of s_u * w[u][n] / a(u), so the two passes applied to
// t = c * matrix / 2048 give 256 times the exact pixel values. Where the decoder departs from that:
//
// 1. The inputs are s = floor(t): s = t - f with 0 <= f < 1, and f = 0 where c = 0. The functions
//    w[u] (x) w[v] are orthogonal with squared length 64, so the two passes turn f into a block
//    of squared length 64 * sum of f^2 / (a(u) a(v))^2, at most 64 * P^2 with
//    P^2 = sum over the nonzero coefficients of 1 / (a(u) a(v))^2.
// 2. Each MUL departs from x * K by less than 1 (the floor) plus |x| * |k / 2048 - K|, and
//    |k / 2048 - K| < 1.6e-4 for all five. Every MUL takes a sum with signs of distinct inputs
//    other than s_0 and s_4, so |x| <= M, the sum of the pass's |s_u| over u = 1, 2, 3, 5, 6, 7.
//    Following the butterflies, outputs 0 and 7 take no product, 1 and 6 three errors, 2 and 5
//    four, 3 and 4 five (one of them twice): each output is off by at most e(M) = 5 + 5 * 1.6e-4
//    * M. A column whose rows 1..7 are zero is copied from s_0, which is exact.
//    - Column errors (e(M_col) in every output of a column with a nonzero coefficient in rows
//      1..7) pass through the row transform: per row, squared length 8 * sum over those columns
//      v of e^2 / a(v)^2, so in all at most 8 * e(M_col) * sqrt(C), C = sum of 1 / a(v)^2 over
//      those columns.
//    - Row errors: e(M_row) in each of the 64 values, at most 8 * e(M_row) in all.
// 3. The decoder keeps floor((y + 127) / 256) of each integer y: y / 256 less at most 0.5 and
//    plus at most 127/256, so at most 0.5 per pixel, 4 in all.
// The triangle inequality adds the three up (1 and 2 are in units of 1/256 pixel).
//
// Sizes: each floor adds less than 1 to |s| where c is nonzero, so M_col <= T_M + 6 with T_M the
// sum of |c| * matrix / 2048 over the rows u other than 0 and 4. A column output is at most
// sum over u of r(u) |s_u| plus its error, with r(u) = max over n of |w[u][n]| / a(u), so a row's
// M_row <= T_R + 6 e(M_col) with T_R the sum of r(u) (|c| * matrix / 2048 + 1) over the columns v
// other than 0 and 4, and every row input is at most T_A + 8 e(M_col), T_A that sum over all
// columns. No value of the routine exceeds 40 times its largest input, and no product exceeds
// 5352 times M: with every c * matrix under 2^31, T_M and T_R under 400000 and T_A under 10^7,
// nothing wraps in 32 bits.
namespace {

// 1 / a(k)^2 and r(k), rounded up.
constexpr double kInverseSquare[8] = {1.0, 0.519783064949, 0.585786437627, 0.723231346086,
                                      1.0, 1.619914404422, 3.414213562374, 13.137071184545};
constexpr double kReach[8] = {
    1.0, 1.0, 1.0, 1.179580427104, 1.0, 1.765366864731, 2.414213562374, 5.027339492127};
constexpr double kConstantError = 1.6e-4;

// The bound from T_M, T_R, T_A, P^2 and C (each may be overstated).
double ReachOfSums(double products, double row_inputs, double all_inputs, double floors,
                   double columns) {
  if (products >= 400000 || all_inputs >= 1e7) return std::numeric_limits<double>::infinity();
  const double column_error = 5 + 5 * kConstantError * (products + 6);
  const double row_products = row_inputs + 6 * column_error;
  if (row_products >= 400000) return std::numeric_limits<double>::infinity();
  const double row_error = 5 + 5 * kConstantError * row_products;
  const double integer_error =
      8 * std::sqrt(floors) + 8 * column_error * std::sqrt(columns) + 8 * row_error;
  // A hair over, so that no rounding of these sums makes the bound smaller than it is.
  return (4 + integer_error / 256) * (1 + 1e-9);
}

}  // namespace

double InverseTransformReach(const int16_t coefficients[64], const uint32_t matrix[64]) {
  double products = 0;          // T_M
  double row_inputs = 0;        // T_R
  double all_inputs = 0;        // T_A
  double floors = 0;            // P^2
  uint32_t active_columns = 0;  // columns with a nonzero coefficient in rows 1..7
  for (int i = 0; i < 64; ++i) {
    if (coefficients[i] == 0) continue;
    const int u = i >> 3, v = i & 7;
    const double product = std::abs(static_cast<double>(coefficients[i])) * matrix[i];
    if (product >= 2147483648.0) return std::numeric_limits<double>::infinity();
    const double input = product / 2048;
    if (u != 0 && u != 4) products += input;
    const double reach = kReach[u] * (input + 1);
    all_inputs += reach;
    if (v != 0 && v != 4) row_inputs += reach;
    floors += kInverseSquare[u] * kInverseSquare[v];
    if (u != 0) active_columns |= 1u << v;
  }
  double columns = 0;  // C
  for (int v = 0; v < 8; ++v) {
    if (active_columns & (1u << v)) columns += kInverseSquare[v];
  }
  return ReachOfSums(products, row_inputs, all_inputs, floors, columns);
}

// T_M and T_R are each at most the sum of r(u) (|c| * matrix / 2048 + 1) over the nonzero AC
// coefficients (r(u) >= 1; the DC lies in row 0 and column 0, which neither counts), and T_A at
// most that with the DC's term; every AC product |c| * matrix is then under 2048 * inputs, which
// the 400000 limit keeps in 32 bits, and the DC's under 2048 * dc_input. Each active column has a
// nonzero coefficient in a row u >= 1, where 1 / a(u)^2 >= 1 / a(1)^2, so C <= P^2 * a(1)^2, and
// C is at most the sum over all eight columns.
double InverseTransformReachOf(double inputs, double dc_input, double floors) {
  static constexpr double kAllColumns = [] {
    double sum = 0;
    for (const double f : kInverseSquare) sum += f;
    return sum;
  }();
  if (dc_input * 2048 >= 2147483648.0) return std::numeric_limits<double>::infinity();
  const double columns = std::min(kAllColumns, floors / kInverseSquare[1]);
  return ReachOfSums(inputs, inputs, inputs + dc_input, floors, columns);
}

void ReachWeights(const uint32_t matrix[64], double input[64], double floor[64]) {
  for (int i = 0; i < 64; ++i) {
    const int u = i >> 3, v = i & 7;
    // Rounded up a hair: (|c| * matrix / 2048 + 1) <= |c| * (matrix / 2048 + 1) for |c| >= 1.
    input[i] = kReach[u] * (matrix[i] / 2048.0 + 1) * (1 + 1e-12);
    floor[i] = kInverseSquare[u] * kInverseSquare[v] * (1 + 1e-12);
  }
}

}  // namespace vorn
