#pragma once
// The picture encoder's kernel group: block differences for the motion search and the block
// choice, the forward and inverse transforms, quantising and the summary of a block's coefficients
// that its bit count follows from. The table is filled with the plain routines, then with the
// vector variants the feature word (base/cpu.h) allows; every variant returns exactly what its
// plain twin returns.
#include <cstdint>

namespace vorn {

// The basis of the forward transform: w[k][n] is the weight of frequency k at pixel n, t its
// transpose.
struct TransformBasis {
  double w[8][8];
  double t[8][8];
};

// Sum of absolute differences between a packed 8x8 block (rows 8 bytes apart) and the 8x8 block
// at `other` with row distance `stride`.
using BlockSadFn = uint32_t (*)(const uint8_t block[64], const uint8_t* other, uint32_t stride);
// Differences of a packed 8x8 block from the 8x8 block at `other` with row distance `stride`:
// out[i] = block[i] - other pixel i (raster order); returns the largest magnitude among them.
using BlockDifferenceFn = uint32_t (*)(const uint8_t block[64], const uint8_t* other,
                                       uint32_t stride, int32_t out[64]);
// Sum of squared differences between two packed 8x8 blocks.
using BlockSseFn = uint32_t (*)(const uint8_t a[64], const uint8_t b[64]);
// Forward transform of 64 values (raster order): along each row, then along each column, every
// sum taken in the order of its terms (rows[r][v] = sum over j of values[r][j] * w[v][j], then
// out[u][v] = sum over r of rows[r][v] * w[u][r]), so that every variant gives the same doubles.
using ForwardTransformFn = void (*)(const int32_t values[64], const TransformBasis& basis,
                                    double out[64]);

// Quantising of a transformed block, all 64 entries alike (the caller sets the DC its own way):
// x = spectrum[k] * to_level[k]; m = the truncation of min(32767, |x| + offset); out[k] = -m
// where x < 0, else m. `offset` lies in 0..1 (0.5 less the dead zone).
using QuantiseFn = void (*)(const double spectrum[64], const double to_level[64], double offset,
                            int16_t out[64]);
// For the AC coefficients of a block (raster order, entry 0 counted as 0): planes[s] is the top
// bit plane (bit width less one, -1 for none) of the OR of the magnitudes (as unsigned 16-bit
// values, so -32768 gives plane 15) in the 2x2 square s (square row * 4 + square column); returns
// how many of entries 1..63 are nonzero.
using CoefficientPlanesFn = uint32_t (*)(const int16_t raster[64], int32_t planes[16]);
// Pixel pairs of a packed 8x8 block that lie further apart than `tolerance` (0..255), by index
// distance: bit p of far[k] is set where p + d < 64 and |block[p] - block[p + d]| > tolerance,
// with d = 1, 8, 9 and 7 for k = 0..3.
inline constexpr int kPairDistances[4] = {1, 8, 9, 7};
using FarPairsFn = void (*)(const uint8_t block[64], int tolerance, uint64_t far[4]);
// Set bits of masked groups of four words: out[i] = the set bits of masks[i][k] & far[k] over
// k = 0..3, for i = 0..count - 1 (with the far pairs of FarPairsFn: how many of a run order's
// steps, listed as pair masks by distance, join pixels further apart than the tolerance).
using MaskedCountsFn = void (*)(const uint64_t (*masks)[4], int count, const uint64_t far[4],
                                int32_t out[]);
// Two-colour patterns of a packed 8x8 block. block_range: out = {sum, lowest, highest} of the
// pixels. pattern_split: out = {sum, count} of the pixels at or above `threshold` (0..255).
// pattern_choice: bit i set where |block[i] - b| < |block[i] - a|.
using BlockRangeFn = void (*)(const uint8_t block[64], uint32_t out[3]);
using PatternSplitFn = void (*)(const uint8_t block[64], int threshold, uint32_t out[2]);
using PatternChoiceFn = uint64_t (*)(const uint8_t block[64], int a, int b);
// The decoder's inverse transform with dequantisation: 64 results before the reduction to 8
// bits, raster order (the plain routine is the decoder's own, video/transform.h).
using InverseTransformFn = void (*)(const int16_t coefficients[64], const uint32_t matrix[64],
                                    int32_t out[64]);

// What bounds the residue trials of a block: for each threshold 2^k (k = 0..4) over the block's
// differences (each within -255..255), how many reach it (|d| >= 2^k), the set bits of the values
// a residue sends for those (each kept within -128..127) and the sum of the squares of the
// differences below it, which a residue with that threshold drops.
struct ResidueStats {
  uint32_t at_least[5];
  uint32_t updates[5];
  uint32_t dropped[5];
};
using ResidueStatsFn = void (*)(const int32_t difference[64], ResidueStats* out);

// The stretches of a packed 8x8 block along run orders (orders[i]: the block's 64 positions in
// walking order, i < count <= 16), each from where the last one ended taking the most positions,
// at most 16, of which no two up to kStretchReach apart differ by more than `tolerance`
// (0..255): out[i] = how many along orders[i]. A run block's walk makes at least as many (its
// stretches keep all their values within the tolerance of each other).
inline constexpr int kStretchReach = 8;
using RunStretchesFn = void (*)(const uint8_t block[64], const uint8_t* const orders[], int count,
                                int tolerance, int32_t out[]);

// The weights of the sums that bound a transform trial's error (the caller gives the DC weight 0
// and counts it itself).
struct QuantiseWeights {
  double to_level[64];  // as QuantiseFn's
  double miss[64];      // per squared level step a coefficient misses its value by
  double input[64];     // per unit of magnitude
  double floor[64];     // per nonzero coefficient
};
// For the coefficients `levels` that quantising `spectrum` gave (QuantiseFn), with
// x = spectrum[k] * to_level[k] and m = |levels[k]|: sums[0] = miss[k] * (|x| - m)^2,
// sums[1] = input[k] * m and sums[2] = floor[k] * min(m, 1), each over k in four partial sums
// (k mod 4) added as (0 + 2) + (1 + 3), so that every variant gives the same doubles.
using TrialBoundFn = void (*)(const double spectrum[64], const int16_t levels[64],
                              const QuantiseWeights& weights, double sums[3]);

struct EncodeKernels {
  BlockSadFn block_sad = nullptr;
  BlockSseFn block_sse = nullptr;
  BlockDifferenceFn block_difference = nullptr;
  ForwardTransformFn forward_transform = nullptr;
  QuantiseFn quantise = nullptr;
  CoefficientPlanesFn coefficient_planes = nullptr;
  InverseTransformFn inverse_transform = nullptr;
  FarPairsFn far_pairs = nullptr;
  BlockRangeFn block_range = nullptr;
  PatternSplitFn pattern_split = nullptr;
  PatternChoiceFn pattern_choice = nullptr;
  MaskedCountsFn masked_counts = nullptr;
  ResidueStatsFn residue_stats = nullptr;
  RunStretchesFn run_stretches = nullptr;
  TrialBoundFn trial_bound = nullptr;
};

// Fills `kernels` with the plain routines, then with the variants `features` allows (SSE2,
// AVX2).
void InitEncodeKernels(EncodeKernels& kernels, uint32_t features);
// Replace the entries this build has SSE2 or AVX2 variants of.
void InitEncodeKernelsSse2(EncodeKernels& kernels);
void InitEncodeKernelsAvx2(EncodeKernels& kernels);
// The table for this processor, filled from ProcessorFeatures().
EncodeKernels ProcessorEncodeKernels();
// The table the encoder uses, filled once. Inline, so that each use costs a test of the
// initialisation guard rather than a call.
inline const EncodeKernels& ActiveEncodeKernels() {
  static const EncodeKernels kernels = ProcessorEncodeKernels();
  return kernels;
}

// The plain routines.
uint32_t BlockSadPlain(const uint8_t block[64], const uint8_t* other, uint32_t stride);
uint32_t BlockSsePlain(const uint8_t a[64], const uint8_t b[64]);
uint32_t BlockDifferencePlain(const uint8_t block[64], const uint8_t* other, uint32_t stride,
                              int32_t out[64]);
void ForwardTransformPlain(const int32_t values[64], const TransformBasis& basis, double out[64]);
void QuantisePlain(const double spectrum[64], const double to_level[64], double offset,
                   int16_t out[64]);
uint32_t CoefficientPlanesPlain(const int16_t raster[64], int32_t planes[16]);
void FarPairsPlain(const uint8_t block[64], int tolerance, uint64_t far[4]);
void BlockRangePlain(const uint8_t block[64], uint32_t out[3]);
void PatternSplitPlain(const uint8_t block[64], int threshold, uint32_t out[2]);
uint64_t PatternChoicePlain(const uint8_t block[64], int a, int b);
void MaskedCountsPlain(const uint64_t (*masks)[4], int count, const uint64_t far[4], int32_t out[]);
void ResidueStatsPlain(const int32_t difference[64], ResidueStats* out);
void RunStretchesPlain(const uint8_t block[64], const uint8_t* const orders[], int count,
                       int tolerance, int32_t out[]);
void TrialBoundPlain(const double spectrum[64], const int16_t levels[64],
                     const QuantiseWeights& weights, double sums[3]);

}  // namespace vorn
