/*
 * Plain C++ versions of the encoder's 8x8 block kernels, and the setup of the kernel table.
 * InitEncodeKernels first points every entry at a plain routine; the inverse transform entry is
 * the decoder's own. Then, on x86 builds only, the SSE2 and AVX2 initialisers overwrite the
 * entries they cover, as the feature word allows. Each routine reads 64 entries in raster order
 * and keeps a fixed summation order, which the vector variants reproduce.
 */
#include "encode/encode_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/cpu.h"
#include "video/transform.h"

namespace vorn {

uint32_t BlockSadPlain(const uint8_t block[64], const uint8_t* other, uint32_t stride) {
  uint32_t sad = 0;
  // The packed block's rows are 8 bytes apart, but `other` is read through stride, so it can sit
  // inside a larger picture. The largest sum is 64 * 255 = 16320.
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) sad += std::abs(block[r * 8 + j] - other[r * stride + j]);
  }
  return sad;
}

uint32_t BlockSsePlain(const uint8_t a[64], const uint8_t b[64]) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int d = a[i] - b[i];
    // The worst case is 64 * 65025 = 4161600, which fits in 32 bits.
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

uint32_t BlockDifferencePlain(const uint8_t block[64], const uint8_t* other, uint32_t stride,
                              int32_t out[64]) {
  uint32_t largest = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) {
      const int32_t d = block[r * 8 + j] - other[r * stride + j];
      out[r * 8 + j] = d;
      largest = std::max(largest, static_cast<uint32_t>(std::abs(d)));
    }
  }
  return largest;
}

void ForwardTransformPlain(const int32_t values[64], const TransformBasis& basis, double out[64]) {
  double rows[8][8] = {};
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) {
      const double x = values[r * 8 + j];
      // t[j][v] is w[v][j], so the row pass walks the transposed basis along v.
      for (int v = 0; v < 8; ++v) rows[r][v] += x * basis.t[j][v];
    }
  }
  for (int i = 0; i < 64; ++i) out[i] = 0;
  for (int u = 0; u < 8; ++u) {
    for (int r = 0; r < 8; ++r) {
      const double weight = basis.w[u][r];
      for (int v = 0; v < 8; ++v) out[u * 8 + v] += rows[r][v] * weight;
    }
  }
}

void QuantisePlain(const double spectrum[64], const double to_level[64], double offset,
                   int16_t out[64]) {
  for (int k = 0; k < 64; ++k) {
    const double x = spectrum[k] * to_level[k];
    // Example: x = -2.6 with offset 0.3 gives m = trunc(2.9) = 2, so out is -2. The 32767 cap
    // keeps m within int16_t.
    const int32_t m = static_cast<int32_t>(std::min(32767.0, std::fabs(x) + offset));
    out[k] = static_cast<int16_t>(x < 0 ? -m : m);
  }
}

uint32_t CoefficientPlanesPlain(const int16_t raster[64], int32_t planes[16]) {
  uint32_t nonzero = 0;
  uint32_t squares[16] = {};
  for (int i = 1; i < 64; ++i) {
    const uint32_t magnitude = static_cast<uint16_t>(raster[i] < 0 ? -raster[i] : raster[i]);
    // Each square row spans two raster rows (16 entries), hence i >> 4; (i & 7) >> 1 is the square
    // column. For example, i = 27 (row 3, column 3) lands in square 1 * 4 + 1 = 5. The loop starts
    // at 1, which skips the DC entry.
    squares[(i >> 4) * 4 + ((i & 7) >> 1)] |= magnitude;
    nonzero += magnitude != 0;
  }
  // bit_width of 0 is 0, so an all-zero square gives -1; a magnitude of 5 has width 3 and gives
  // plane 2.
  for (int s = 0; s < 16; ++s) planes[s] = static_cast<int32_t>(std::bit_width(squares[s])) - 1;
  return nonzero;
}

void FarPairsPlain(const uint8_t block[64], int tolerance, uint64_t far[4]) {
  for (int k = 0; k < 4; ++k) {
    const int d = kPairDistances[k];
    uint64_t bits = 0;
    // Only p + d < 64 is tested, so distance 1 also pairs pixel 7 with pixel 8 across the end of a
    // row.
    for (int p = 0; p + d < 64; ++p) {
      if (std::abs(block[p] - block[p + d]) > tolerance) bits |= uint64_t{1} << p;
    }
    far[k] = bits;
  }
}

void BlockRangePlain(const uint8_t block[64], uint32_t out[3]) {
  uint32_t sum = 0, low = 255, high = 0;
  for (int i = 0; i < 64; ++i) {
    sum += block[i];
    low = std::min<uint32_t>(low, block[i]);
    high = std::max<uint32_t>(high, block[i]);
  }
  out[0] = sum;
  out[1] = low;
  out[2] = high;
}

void PatternSplitPlain(const uint8_t block[64], int threshold, uint32_t out[2]) {
  uint32_t sum = 0, count = 0;
  for (int i = 0; i < 64; ++i) {
    if (block[i] >= threshold) {
      sum += block[i];
      ++count;
    }
  }
  out[0] = sum;
  out[1] = count;
}

uint64_t PatternChoicePlain(const uint8_t block[64], int a, int b) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    // On a tie the bit stays clear, so the pixel goes to a.
    if (std::abs(block[i] - b) < std::abs(block[i] - a)) mask |= uint64_t{1} << i;
  }
  return mask;
}

// The set bits counted in word arithmetic (the library's population count is a call where the
// processor has no instruction for it): each word's bytes get their own counts, which are added
// byte by byte (at most 32 each) and the bytes summed.
void MaskedCountsPlain(const uint64_t (*masks)[4], int count, const uint64_t far[4],
                       int32_t out[]) {
  auto byte_counts = [](uint64_t x) {
    // The first step turns each 2-bit field into its own count: binary 11 becomes 10, two.
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  };
  for (int i = 0; i < count; ++i) {
    const uint64_t bytes = byte_counts(masks[i][0] & far[0]) + byte_counts(masks[i][1] & far[1]) +
                           byte_counts(masks[i][2] & far[2]) + byte_counts(masks[i][3] & far[3]);
    // Byte counts are at most 32 after the four words are added. Adding neighbouring bytes gives
    // 16-bit lanes of at most 64. The multiply by 0x0001000100010001 then collects all four lanes
    // into the top 16 bits (total at most 256).
    const uint64_t pairs = (bytes & 0x00FF00FF00FF00FFu) + ((bytes >> 8) & 0x00FF00FF00FF00FFu);
    out[i] = static_cast<int32_t>((pairs * 0x0001000100010001u) >> 48);
  }
}

void ResidueStatsPlain(const int32_t difference[64], ResidueStats* out) {
  *out = {};
  for (int i = 0; i < 64; ++i) {
    const uint32_t d = static_cast<uint32_t>(std::abs(difference[i]));
    // Negative values are capped at 128 and positive ones at 127. For example, -200 sends 128,
    // which has one set bit, while 200 sends 127, which has seven.
    const uint32_t sent = std::min(d, difference[i] < 0 ? 128u : 127u);
    const uint32_t bits = static_cast<uint32_t>(std::popcount(sent));
    // Example: d = 5 reaches thresholds 1, 2 and 4, adding its bits to each; thresholds 8 and 16
    // drop it, adding 25 to each.
    for (int k = 0; k < 5; ++k) {
      if (d >= (1u << k)) {
        ++out->at_least[k];
        out->updates[k] += bits;
      } else {
        out->dropped[k] += d * d;
      }
    }
  }
}

void RunStretchesPlain(const uint8_t block[64], const uint8_t* const orders[], int count,
                       int tolerance, int32_t out[]) {
  for (int k = 0; k < count; ++k) {
    const uint8_t* order = orders[k];
    int32_t stretches = 0;
    // The for-increment counts stretches. Each stretch takes at least one position, so a walk
    // makes at most 64 stretches.
    for (int i = 0; i < 64; ++stretches) {
      int length = 1;
      const int most = std::min(64 - i, 16);
      // A stretch grows while the next position's value stays within tolerance of every earlier
      // stretch member up to kStretchReach back. The first misfit ends the stretch; `most` caps it
      // at 16 positions and at the end of the order.
      for (bool fits = true; fits && length < most;) {
        const int v = block[order[i + length]];
        for (int t = std::max(i, i + length - kStretchReach); t < i + length; ++t) {
          fits = fits && std::abs(block[order[t]] - v) <= tolerance;
        }
        length += fits;
      }
      i += length;
    }
    out[k] = stretches;
  }
}

void TrialBoundPlain(const double spectrum[64], const int16_t levels[64],
                     const QuantiseWeights& weights, double sums[3]) {
  double miss[4] = {}, input[4] = {}, floor[4] = {};
  for (int k = 0; k < 64; ++k) {
    const double magnitude = std::fabs(spectrum[k] * weights.to_level[k]);
    const double level = std::abs(static_cast<int32_t>(levels[k]));
    // Example: |x| = 3.4 with level 3 adds 0.16 * miss[k] to the miss sum.
    const double distance = magnitude - level;
    miss[k & 3] += distance * distance * weights.miss[k];
    input[k & 3] += level * weights.input[k];
    floor[k & 3] += std::min(level, 1.0) * weights.floor[k];
  }
  sums[0] = (miss[0] + miss[2]) + (miss[1] + miss[3]);
  sums[1] = (input[0] + input[2]) + (input[1] + input[3]);
  sums[2] = (floor[0] + floor[2]) + (floor[1] + floor[3]);
}

void InitEncodeKernels(EncodeKernels& kernels, uint32_t features) {
  // Every plain entry is set first, so any entry a vector initialiser leaves alone still has a
  // routine. AVX2 is tried only after SSE2, and it overwrites what SSE2 set for the entries it
  // covers.
  kernels.block_sad = BlockSadPlain;
  kernels.block_sse = BlockSsePlain;
  kernels.block_difference = BlockDifferencePlain;
  kernels.forward_transform = ForwardTransformPlain;
  kernels.quantise = QuantisePlain;
  kernels.coefficient_planes = CoefficientPlanesPlain;
  kernels.inverse_transform = InverseTransform;
  kernels.far_pairs = FarPairsPlain;
  kernels.block_range = BlockRangePlain;
  kernels.pattern_split = PatternSplitPlain;
  kernels.pattern_choice = PatternChoicePlain;
  kernels.masked_counts = MaskedCountsPlain;
  kernels.residue_stats = ResidueStatsPlain;
  kernels.run_stretches = RunStretchesPlain;
  kernels.trial_bound = TrialBoundPlain;
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  if (features & CPU_SSE2) {
    InitEncodeKernelsSse2(kernels);
    if (features & CPU_AVX2) InitEncodeKernelsAvx2(kernels);
  }
#else
  (void)features;
#endif
}

EncodeKernels ProcessorEncodeKernels() {
  EncodeKernels kernels;
  InitEncodeKernels(kernels, ProcessorFeatures());
  return kernels;
}

}  // namespace vorn
