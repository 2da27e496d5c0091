#include "encode/picture_encoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/bytes.h"
#include "base/cpu.h"
#include "base/flags.h"
#include "core/frame_planes.h"
#include "encode/encode_kernels.h"
#include "encode/motion_search.h"
#include "encode/picture_coefficients.h"
#include "encode/picture_writer.h"
#include "encode/transform_reach.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "video/decode_video.h"
#include "video/stream_sizes.h"
#include "video/transform.h"

namespace vorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

// basis[k][n]: weight of frequency k at pixel n in the decoder's inverse transform (1 for k = 0,
// sqrt(2) cos((2n + 1) k pi / 16) otherwise); rows are orthogonal with squared length 8.
struct Basis {
  TransformBasis b;
  double prescale[8];  // the decoder's matrices carry sqrt(2) cos(k pi / 16) per direction
  Basis() {
    for (int k = 0; k < 8; ++k) {
      prescale[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * kPi / 16);
      for (int n = 0; n < 8; ++n) {
        b.w[k][n] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos((2 * n + 1) * k * kPi / 16);
        b.t[n][k] = b.w[k][n];
      }
    }
  }
};
const Basis& TheBasis() {
  static const Basis basis;
  return basis;
}

// Copies a width x height plane into a padded_width x padded_height buffer, repeating the last
// column and row into the padding.
void PadPlane(const uint8_t* source, uint32_t width, uint32_t height, uint32_t padded_width,
              uint32_t padded_height, std::vector<uint8_t>* out) {
  out->assign(size_t{padded_width} * padded_height, 0);
  for (uint32_t y = 0; y < padded_height; ++y) {
    const uint8_t* row = source + size_t{std::min(y, height - 1)} * width;
    uint8_t* dst = out->data() + size_t{y} * padded_width;
    std::copy(row, row + width, dst);
    std::fill(dst + width, dst + padded_width, row[width - 1]);
  }
}

using Spectrum = std::array<double, 64>;

// Forward transform of one 8x8 block of values (pixels, or differences from a reference),
// unquantised: one per block, shared by every quantiser the block tries.
Spectrum ForwardTransform(const int32_t* values) {
  Spectrum out;
  ActiveEncodeKernels().forward_transform(values, TheBasis().b, out.data());
  return out;
}

// The scale between a transformed block (ForwardTransform) and the coefficients of a
// dequantisation matrix: the decoder's value is the sum of c * weight * basis_u(r) * basis_v(j),
// with weight = matrix / (524288 * prescale_u * prescale_v), so coefficient c stands for
// c * 64 * weight in the transform. The weights of the quantising kernel that bounds a trial's
// error: a level step misses its value by from_level / 8 pixels over the block (the transform's
// squared length is 64), and the decoder's departure from the exact transform follows from the
// coefficients' inputs and floors (InverseTransformReachOf); the DC's entries are 0 there and
// counted from `dc_input` and `dc_floor`.
struct QuantScale {
  QuantiseWeights weights;  // to_level: 1 / (64 * weight)
  double from_level[64];    // 64 * weight
  double dc_input, dc_floor;
  uint32_t dc_matrix;  // the matrix's DC entry
  // The value every pixel of a block gets from DC level c alone, as the decoder's integer
  // transform computes it.
  int32_t DcPixel(int32_t c) const {
    return ((static_cast<int32_t>(static_cast<uint32_t>(c) * dc_matrix) >> 11) + 127) >> 8;
  }
};
struct QuantScales {
  QuantScale intra[16], inter[16];
  static void Weigh(QuantScale& scale, const uint32_t* matrix) {
    QuantiseWeights& w = scale.weights;
    ReachWeights(matrix, w.input, w.floor);
    for (int k = 0; k < 64; ++k) {
      w.to_level[k] = 1.0 / scale.from_level[k];
      w.miss[k] = scale.from_level[k] * scale.from_level[k] / 64;
    }
    scale.dc_input = w.input[0];
    scale.dc_floor = w.floor[0];
    w.miss[0] = w.input[0] = w.floor[0] = 0;
    scale.dc_matrix = matrix[0];
  }
  QuantScales() {
    const Basis& b = TheBasis();
    for (uint32_t q = 0; q < 16; ++q) {
      for (int k = 0; k < 64; ++k) {
        const double prescale = 524288.0 * b.prescale[k >> 3] * b.prescale[k & 7];
        intra[q].from_level[k] = 64.0 * IntraQuant(q)[k] / prescale;
        inter[q].from_level[k] = 64.0 * InterQuant(q)[k] / prescale;
      }
      Weigh(intra[q], IntraQuant(q));
      Weigh(inter[q], InterQuant(q));
    }
  }
};
const QuantScales& TheQuantScales() {
  static const QuantScales scales;
  return scales;
}
// Made at start-up, so that quantising reaches the scales without a guarded call.
const QuantScales& kQuantScales = TheQuantScales();

// std::round without the library call: the value rounded to the nearest whole number, halves away
// from zero (for magnitudes under 2^62; the part after the point is exact in a double).
double RoundHalfAway(double v) {
  const double whole = static_cast<double>(static_cast<int64_t>(v));
  const double part = v - whole;
  return part >= 0.5 ? whole + 1 : (part <= -0.5 ? whole - 1 : whole);
}

// Quantisation of a transformed block: the coefficients whose inverse transform in the decoder
// gives the values back. AC magnitudes are rounded down by `dead_zone` (a fraction of a step;
// small values that would cost bits out of proportion go to zero), the rest kept within what the
// coefficient coding carries. The DC level is the one (of the nearest and its two neighbours,
// within dc_low..dc_high) whose value in the decoder's integer arithmetic comes nearest the
// block's mean: at coarse steps that arithmetic rounds the level's value by up to a pixel.
std::array<int16_t, 64> Quantise(const Spectrum& spectrum, const QuantScale& scale,
                                 double dead_zone, double dc_low, double dc_high) {
  std::array<int16_t, 64> out;
  const double mean = spectrum[0] / 64;
  const double nearest =
      std::clamp(RoundHalfAway(spectrum[0] * scale.weights.to_level[0]), dc_low, dc_high);
  int32_t dc = static_cast<int32_t>(nearest);
  double dc_miss = std::fabs(scale.DcPixel(dc) - mean);
  for (const double level : {nearest - 1, nearest + 1}) {
    if (level < dc_low || level > dc_high) continue;
    const double miss = std::fabs(scale.DcPixel(static_cast<int32_t>(level)) - mean);
    if (miss < dc_miss) {
      dc = static_cast<int32_t>(level);
      dc_miss = miss;
    }
  }
  // |x| + 0.5 - dead_zone is never negative, so truncation rounds it down.
  ActiveEncodeKernels().quantise(spectrum.data(), scale.weights.to_level, 0.5 - dead_zone,
                                 out.data());
  out[0] = static_cast<int16_t>(dc);
  return out;
}

// An 8x8 block of the source, copied out of its plane.
struct SourceBlock {
  const uint8_t* pixels;  // 64 pixels, raster order
  int At(int i) const { return pixels[i]; }
};

uint64_t BlockSse(const SourceBlock& block, const uint8_t* result) {
  return ActiveEncodeKernels().block_sse(block.pixels, result);
}

// One way to code a block: the description, the pixels the decoder will make of it, and its cost.
struct Candidate {
  BlockDesc desc;
  std::array<uint8_t, 64> result{};
  uint64_t sse = UINT64_MAX;
  double bits = 0;
  double Cost(double lambda) const { return double(sse) + lambda * bits; }
};

// Bits of the coefficient coding of a block (its AC bit planes, exactly as written).
double CoefficientBits(const std::array<int16_t, 64>& coefficients) {
  const uint32_t bits = CoefficientBitCount(coefficients);
  return bits == kUncodableBits ? 1e9 : static_cast<double>(bits);
}

// Rough cost of a DC value (sent as a difference from the one before).
constexpr double kDcBits = 6;
double OffsetBits(int x, int y) {
  return 2 + std::bit_width(static_cast<unsigned>(std::abs(x))) +
         std::bit_width(static_cast<unsigned>(std::abs(y)));
}

// Bits of each block type's code in a plane, estimated from how often the plane's previous
// picture of the same kind (key or not) used it; a type in use much is cheap, a rare one dear.
using TypeBits = std::array<double, 16>;

TypeBits TypeBitsFor(const BlockCounts& counts) {
  double total = 0;
  for (uint64_t n : counts) total += static_cast<double>(n);
  TypeBits bits;
  for (size_t t = 0; t < bits.size(); ++t) {
    // A type not used yet is priced as a rare one, not an impossible one.
    bits[t] =
        std::clamp(-std::log2((static_cast<double>(counts[t]) + 0.5) / (total + 8)), 1.0, 8.0);
  }
  return bits;
}

// What the values of a plane's blocks cost in the plane's coded streams, from how often the
// plane's last picture of the same kind used each value: the trees of a plane are fitted to its
// values, so a colour, pattern row or run length in use much is cheap and a rare one dear.
struct PlaneBits {
  TypeBits type;
  std::array<double, 256> colour;  // a colour: its high nibble (after a typical one) and low nibble
  std::array<double, 256> pattern;  // a pattern row byte: two nibbles
  std::array<double, 16> run;       // a run of length i + 1: the length and the one-colour flag
  double fewest_colour, fewest_pattern, fewest_run;
};

PlaneBits PlaneBitsFor(const BlockCounts& types, const StreamCounts& streams) {
  PlaneBits bits;
  if (std::all_of(types.begin(), types.end(), [](uint64_t n) { return n == 0; })) {
    bits.type.fill(2.5);  // nothing to go by yet
    bits.type[kBlockSkip] = 1.5;
  } else {
    bits.type = TypeBitsFor(types);
  }
  auto used = [](const std::array<uint32_t, 16>& counts) {
    return std::any_of(counts.begin(), counts.end(), [](uint32_t n) { return n != 0; });
  };
  // High nibbles are coded by the tree of the previous colour's high nibble: their cost is the
  // mean over those trees, weighted by how often each was in use.
  std::array<double, 16> high{}, low{};
  double contexts = 0;
  for (int h = 0; h < 16; ++h) {
    if (!used(streams.colour_high[h])) continue;
    double weight = 0;
    for (uint32_t n : streams.colour_high[h]) weight += n;
    const std::array<uint8_t, 16> lengths = CodeLengthsForCounts(streams.colour_high[h]);
    for (int v = 0; v < 16; ++v) high[v] += weight * lengths[v];
    contexts += weight;
  }
  if (contexts > 0 && used(streams.colour_low)) {
    const std::array<uint8_t, 16> lengths = CodeLengthsForCounts(streams.colour_low);
    for (int v = 0; v < 16; ++v) {
      high[v] /= contexts;
      low[v] = lengths[v];
    }
  } else {
    high.fill(3.25);  // no colours yet: a little under four bits a nibble
    low.fill(3.25);
  }
  std::array<double, 16> pattern;
  if (used(streams.patterns)) {
    const std::array<uint8_t, 16> lengths = CodeLengthsForCounts(streams.patterns);
    for (int v = 0; v < 16; ++v) pattern[v] = lengths[v];
  } else {
    pattern.fill(2.5);  // patterns repeat nibbles much
  }
  if (used(streams.runs)) {
    const std::array<uint8_t, 16> lengths = CodeLengthsForCounts(streams.runs);
    for (int v = 0; v < 16; ++v) bits.run[v] = lengths[v] + 1;
  } else {
    bits.run.fill(3 + 1);
  }
  for (int c = 0; c < 256; ++c) {
    bits.colour[c] = high[c >> 4] + low[c & 15];
    bits.pattern[c] = pattern[c >> 4] + pattern[c & 15];
  }
  bits.fewest_colour = *std::min_element(bits.colour.begin(), bits.colour.end());
  bits.fewest_run = *std::min_element(bits.run.begin(), bits.run.end());
  bits.fewest_pattern = *std::min_element(bits.pattern.begin(), bits.pattern.end());
  return bits;
}

// Counts the values a block takes from the colour, pattern and run streams, in stream order.
void CountStreams(const BlockDesc& desc, StreamCounts& counts) {
  auto colour = [&](uint8_t c) {
    ++counts.colour_high[counts.last_high][c >> 4];
    ++counts.colour_low[c & 15];
    counts.last_high = c >> 4;
  };
  const uint8_t type = desc.type == kBlockScaled ? desc.sub_type : desc.type;
  switch (type) {
    case kBlockFill:
      colour(desc.colour);
      break;
    case kBlockPattern:
      colour(desc.colour_a);
      colour(desc.colour_b);
      for (uint8_t row : desc.pattern) {
        ++counts.patterns[row & 15];
        ++counts.patterns[row >> 4];
      }
      break;
    case kBlockRaw:
      for (uint8_t p : desc.pixels) colour(p);
      break;
    case kBlockRun: {
      int covered = 0;
      for (const RunDesc& run : desc.runs) {
        ++counts.runs[run.length - 1];
        for (uint8_t c : run.colours) colour(c);
        covered += run.length;
      }
      if (covered == 63) colour(desc.run_last_colour);
      break;
    }
    default:
      break;
  }
}

// The two kinds of transform block: intra codes pixels, inter the differences from a reference.
struct TransformKind {
  bool inter;
  double dead_zone, dc_low, dc_high;
  const QuantScale& Scale(uint32_t q) const {
    return inter ? kQuantScales.inter[q] : kQuantScales.intra[q];
  }
  const uint32_t* Matrix(uint32_t q) const { return inter ? InterQuant(q) : IntraQuant(q); }
};
constexpr TransformKind kIntraKind = {false, 0.22, 0, 2047};
constexpr TransformKind kInterKind = {true, 0.3, -1023, 1023};

// A quantiser for a transformed block, the coefficients it gives and their bits.
struct QuantChoice {
  uint32_t q;
  std::array<int16_t, 64> coefficients;
  double bits = -1;  // the exact bits once counted (Bits)
  double Bits() {
    if (bits < 0) bits = CoefficientBits(coefficients);
    return bits;
  }
};

// Whether a trial of the coefficients `levels`, quantised from `spectrum` with `scale`, has more
// than `enough` squared error in pixels. The coefficients miss the block's values (the source
// pixels, or their differences from the reference block added back) by `miss`, the root of the
// summed squared distances in the exact transform (TrialBoundFn, the DC counted here), and the
// decoder's integer transform strays from the exact one by at most the reach; so no pixel lands
// further than miss + reach from its source pixel, and where that keeps every pixel within
// 0..255 (no wrap, so the trial keeps these coefficients) the error is at least
// (miss - reach)^2. The reach is never less than 4, and is worked out only where 4 would do.
// `pixels`: the source block (packed).
bool TrialLoses(const Spectrum& spectrum, const std::array<int16_t, 64>& levels,
                const QuantScale& scale, const uint8_t* pixels, double enough) {
  const EncodeKernels& kernels = ActiveEncodeKernels();
  double sums[3];
  kernels.trial_bound(spectrum.data(), levels.data(), scale.weights, sums);
  uint32_t range[3];  // the block's sum, lowest and highest pixel
  kernels.block_range(pixels, range);
  const int32_t dc = levels[0];
  const double dc_miss = spectrum[0] - dc * scale.from_level[0];
  const double miss = std::sqrt(sums[0] + dc_miss * dc_miss / 64) * (1 - 1e-9);
  const double low = range[1], high = range[2];
  auto least = [&](double reach) {
    if (!(miss > reach) || low < miss + reach || high + miss + reach > 255) return 0.0;
    return (miss - reach) * (miss - reach);
  };
  if (least(4) <= enough) return false;
  const double reach = InverseTransformReachOf(sums[1], std::abs(dc) * scale.dc_input,
                                               sums[2] + (dc != 0 ? scale.dc_floor : 0));
  return least(reach) > enough;
}

// Each distinct quantiser of `quantisers` with its coefficients and their exact bits. (An
// estimate of the error from the transform alone is not good enough to choose between them: the
// decoder's integer arithmetic adds up to about a pixel's rounding per coefficient at coarse
// steps, so each is tried in pixels unless its bits alone rule it out.)
struct QuantTrials {
  std::array<QuantChoice, 3> choices;
  int count = 0;
};
QuantTrials QuantiseEach(const Spectrum& spectrum, const TransformKind& kind,
                         const std::array<uint32_t, 3>& quantisers) {
  QuantTrials all;
  for (uint32_t q : quantisers) {
    bool seen = false;
    for (int i = 0; i < all.count; ++i) seen = seen || all.choices[i].q == q;
    if (seen) continue;
    QuantChoice& c = all.choices[all.count++];
    c.q = q;
    c.coefficients = Quantise(spectrum, kind.Scale(q), kind.dead_zone, kind.dc_low, kind.dc_high);
  }
  return all;
}

// Coefficients of `values` that the decoder's inverse transform, added to `base` (all 0 for
// intra), turns into pixels without leaving 0..255, starting from `coefficients` (the values'
// quantisation). The decoder keeps only the low 8 bits, so an overshoot at a hard edge near black
// or white would come out at the other end of the range: where a pixel would leave the range, its
// target is pulled in by the overshoot and the block is quantised again (a few rounds settle it;
// a block that still wraps keeps its true error, so the cost weighs it out). `out` receives the
// decoder's pixel values before the low 8 bits are kept.
std::array<int16_t, 64> CoefficientsWithoutWrap(std::array<int16_t, 64> coefficients,
                                                int32_t* values, const int32_t* base,
                                                const TransformKind& kind, uint32_t q, int32_t* out,
                                                bool* requantised) {
  *requantised = false;
  const uint32_t* matrix = kind.Matrix(q);
  for (int round = 0; round < 4; ++round) {
    if (round > 0) {
      *requantised = true;
      coefficients = Quantise(ForwardTransform(values), kind.Scale(q), kind.dead_zone, kind.dc_low,
                              kind.dc_high);
    }
    ActiveEncodeKernels().inverse_transform(coefficients.data(), matrix, out);
    // A value below 0 or above 255 sets a bit above the low 8 (negative ones as unsigned).
    uint32_t any = 0;
    for (int i = 0; i < 64; ++i) any |= static_cast<uint32_t>(base[i] + out[i]);
    if (any <= 255) break;
    for (int i = 0; i < 64; ++i) {
      const int32_t v = base[i] + out[i];
      if (v < 0) {
        values[i] -= v;
      } else if (v > 255) {
        values[i] -= v - 255;
      }
    }
  }
  return coefficients;
}

constexpr int32_t kNoBase[64] = {};

Spectrum IntraSpectrum(const SourceBlock& block) {
  int32_t values[64];
  for (int i = 0; i < 64; ++i) values[i] = block.At(i);
  return ForwardTransform(values);
}

// Intra coding with the chosen quantiser: the result is exactly the decoder's (values outside
// 0..255 wrap there as here).
Candidate IntraCandidate(const SourceBlock& block, QuantChoice& choice) {
  Candidate c;
  int32_t values[64];
  for (int i = 0; i < 64; ++i) values[i] = block.At(i);
  c.desc.type = kBlockIntra;
  c.desc.quantiser = static_cast<uint8_t>(choice.q);
  int32_t p[64];
  bool requantised;
  c.desc.coefficients = CoefficientsWithoutWrap(choice.coefficients, values, kNoBase, kIntraKind,
                                                choice.q, p, &requantised);
  for (int i = 0; i < 64; ++i) c.result[i] = static_cast<uint8_t>(p[i]);
  c.sse = BlockSse(block, c.result.data());
  c.bits = kDcBits + 4 + (requantised ? CoefficientBits(c.desc.coefficients) : choice.Bits());
  return c;
}

// The reference block displaced by (dx, dy) plus the coded difference (inter, chosen quantiser).
// `difference` holds the block's differences from the reference block.
Candidate InterCandidate(const SourceBlock& block, const int32_t* difference, int dx, int dy,
                         QuantChoice& choice) {
  Candidate c;
  int32_t values[64], base[64];
  for (int i = 0; i < 64; ++i) {
    base[i] = block.At(i) - difference[i];
    values[i] = difference[i];
  }
  c.desc.type = kBlockInter;
  c.desc.x_offset = static_cast<int8_t>(dx);
  c.desc.y_offset = static_cast<int8_t>(dy);
  c.desc.quantiser = static_cast<uint8_t>(choice.q);
  int32_t p[64];
  bool requantised;
  c.desc.coefficients = CoefficientsWithoutWrap(choice.coefficients, values, base, kInterKind,
                                                choice.q, p, &requantised);
  for (int i = 0; i < 64; ++i) c.result[i] = static_cast<uint8_t>(base[i] + p[i]);
  c.sse = BlockSse(block, c.result.data());
  c.bits = OffsetBits(dx, dy) + kDcBits + 4 +
           (requantised ? CoefficientBits(c.desc.coefficients) : choice.Bits());
  return c;
}

// The reference block displaced by (dx, dy) plus a pixel-domain residue: the differences of at
// least `threshold` are sent exactly (within -128..127), smaller ones are dropped. Each sent value
// lies between the reference pixel and the source pixel, so the sum never leaves 0..255.
Candidate ResidueCandidate(const SourceBlock& block, const uint8_t* source, uint32_t source_stride,
                           int dx, int dy, int threshold) {
  Candidate c;
  c.desc.type = kBlockResidue;
  c.desc.x_offset = static_cast<int8_t>(dx);
  c.desc.y_offset = static_cast<int8_t>(dy);
  for (int i = 0; i < 64; ++i) {
    const int d = block.At(i) - source[(i >> 3) * source_stride + (i & 7)];
    c.desc.residue[i] = static_cast<int8_t>(std::abs(d) < threshold ? 0 : std::clamp(d, -128, 127));
  }
  c.desc.residue_limit = ResidueLimitFor(c.desc.residue);
  uint32_t residue_bits = 0;
  // What the decoder ends up with: the whole residue, or its start when the limit count cuts it.
  const std::array<int8_t, 64> sent =
      WriteResidueBits(nullptr, c.desc.residue, c.desc.residue_limit, &residue_bits);
  for (int i = 0; i < 64; ++i) {
    c.result[i] = static_cast<uint8_t>(source[(i >> 3) * source_stride + (i & 7)] + sent[i]);
  }
  c.sse = BlockSse(block, c.result.data());
  c.bits = OffsetBits(dx, dy) + 7 + residue_bits;
  return c;
}

Candidate CopyCandidate(const SourceBlock& block, const uint8_t* source, uint32_t source_stride,
                        uint8_t type, int dx, int dy) {
  Candidate c;
  c.desc.type = type;
  c.desc.x_offset = static_cast<int8_t>(dx);
  c.desc.y_offset = static_cast<int8_t>(dy);
  for (int r = 0; r < 8; ++r) std::memcpy(&c.result[r * 8], source + r * source_stride, 8);
  c.sse = BlockSse(block, c.result.data());
  c.bits = type == kBlockSkip ? 0 : OffsetBits(dx, dy);
  return c;
}

Candidate FillCandidate(const SourceBlock& block, const PlaneBits& plane_bits) {
  Candidate c;
  int sum = 0;
  for (int i = 0; i < 64; ++i) sum += block.At(i);
  c.desc.type = kBlockFill;
  c.desc.colour = static_cast<uint8_t>((sum + 32) / 64);
  c.result.fill(c.desc.colour);
  c.sse = BlockSse(block, c.result.data());
  c.bits = plane_bits.colour[c.desc.colour];
  return c;
}

// Two colours by clustering the pixels around a threshold that moves to the midpoint of the two
// clusters' means.
Candidate PatternCandidate(const SourceBlock& block, const PlaneBits& plane_bits) {
  const EncodeKernels& kernels = ActiveEncodeKernels();
  uint32_t range[3];
  kernels.block_range(block.pixels, range);
  const int total = static_cast<int>(range[0]);
  int a = static_cast<int>(range[1]), b = static_cast<int>(range[2]);
  for (int iteration = 0; iteration < 4; ++iteration) {
    const int threshold = (a + b + 1) / 2;
    uint32_t upper[2];
    kernels.pattern_split(block.pixels, threshold, upper);
    const int sum_b = static_cast<int>(upper[0]), n_b = static_cast<int>(upper[1]);
    const int sum_a = total - sum_b, n_a = 64 - n_b;
    const int old_a = a, old_b = b;
    if (n_a) a = (sum_a + n_a / 2) / n_a;
    if (n_b) b = (sum_b + n_b / 2) / n_b;
    if (a == old_a && b == old_b) break;  // settled
  }
  Candidate c;
  c.desc.type = kBlockPattern;
  c.desc.colour_a = static_cast<uint8_t>(a);
  c.desc.colour_b = static_cast<uint8_t>(b);
  const uint64_t take_b = kernels.pattern_choice(block.pixels, a, b);
  // Each row's bits spread to bytes (byte k keeps bit k of the row), turned into a byte mask
  // that picks B's bytes over A's.
  const uint64_t bytes_a = 0x0101010101010101u * static_cast<uint64_t>(a);
  const uint64_t bytes_b = 0x0101010101010101u * static_cast<uint64_t>(b);
  for (int r = 0; r < 8; ++r) {
    const uint8_t row = static_cast<uint8_t>(take_b >> (8 * r));
    c.desc.pattern[r] = row;
    const uint64_t spread = (0x0101010101010101u * row) & 0x8040201008040201u;
    const uint64_t mask = (((spread + 0x7F7F7F7F7F7F7F7Fu) & 0x8080808080808080u) >> 7) * 0xFF;
    const uint64_t pixels = bytes_a ^ ((bytes_a ^ bytes_b) & mask);
    std::memcpy(&c.result[8 * r], &pixels, 8);
  }
  c.sse = BlockSse(block, c.result.data());
  c.bits = plane_bits.colour[c.desc.colour_a] + plane_bits.colour[c.desc.colour_b];
  for (uint8_t row : c.desc.pattern) c.bits += plane_bits.pattern[row];
  return c;
}

Candidate RawCandidate(const SourceBlock& block, const PlaneBits& plane_bits) {
  Candidate c;
  c.desc.type = kBlockRaw;
  for (int i = 0; i < 64; ++i) {
    c.result[i] = c.desc.pixels[i] = static_cast<uint8_t>(block.At(i));
    c.bits += plane_bits.colour[c.result[i]];
  }
  c.sse = 0;
  return c;
}

// Runs along order `order`: stretches whose pixels stay within `tolerance` of each other become
// one run of their mean colour (up to 16 pixels); pixels that start no such stretch are sent one
// colour each, gathered into runs of single colours. The walk lists the runs in `desc`, writes
// the decoder's pixels to `result` and returns the bits.
double RunWalk(const SourceBlock& block, int order, int tolerance, const PlaneBits& plane_bits,
               uint8_t* result, BlockDesc* desc) {
  const uint8_t* positions = run_patterns[order];
  double bits = 4;
  int literal = 0;  // length of the open run of single colours (0: none)
  // The open run's length is priced when it closes; until then at the cheapest length.
  auto close_literal = [&] {
    if (literal > 0) bits += plane_bits.run[literal - 1] - plane_bits.fewest_run;
    literal = 0;
  };
  int i = 0;
  while (64 - i > 1) {
    int low = block.At(positions[i]), high = low, sum = low, length = 1;
    const int most = std::min(64 - i, 16);
    while (length < most) {
      const int v = block.At(positions[i + length]);
      low = std::min(low, v);  // past the stretch's end these are not used
      high = std::max(high, v);
      if (high - low > tolerance) break;
      sum += v;
      ++length;
    }
    if (length >= 2) {
      const uint8_t colour = static_cast<uint8_t>((sum + length / 2) / length);
      desc->runs.push_back({static_cast<uint8_t>(length), true, {colour}});
      for (int k = 0; k < length; ++k) result[positions[i + k]] = colour;
      close_literal();
      bits += plane_bits.run[length - 1] + plane_bits.colour[colour];
      i += length;
      continue;
    }
    if (literal == 0 || literal == 16) {
      desc->runs.push_back({0, false, {}});
      close_literal();
      bits += plane_bits.fewest_run;
    }
    const uint8_t colour = static_cast<uint8_t>(block.At(positions[i]));
    ++literal;
    desc->runs.back().length = static_cast<uint8_t>(literal);
    desc->runs.back().colours.push_back(colour);
    result[positions[i]] = colour;
    bits += plane_bits.colour[colour];
    ++i;
  }
  close_literal();
  if (i == 63) {  // the last position of the order takes one more colour
    const uint8_t last = static_cast<uint8_t>(block.At(positions[63]));
    desc->run_last_colour = last;
    result[positions[63]] = last;
    bits += plane_bits.colour[last];
  }
  return bits;
}

Candidate RunCandidate(const SourceBlock& block, int order, int tolerance,
                       const PlaneBits& plane_bits) {
  Candidate c;
  c.desc.type = kBlockRun;
  c.desc.run_pattern = static_cast<uint8_t>(order);
  c.bits = RunWalk(block, order, tolerance, plane_bits, c.result.data(), &c.desc);
  c.sse = BlockSse(block, c.result.data());
  return c;
}

// The neighbouring positions of the run orders, as pair masks by index distance (kPairDistances:
// bit p stands for positions p and p + d), and the few steps that jump further, listed.
// An order whose first positions are those of an earlier one names it (`shares_with`, or -1)
// and how many positions they have in common.
struct OrderPairs {
  uint64_t by_distance[16][4] = {};
  uint8_t jumps[16][16][2] = {};
  int jump_count[16] = {};
  int shares_with[16] = {};
  int shared_length[16] = {};
};
const OrderPairs kOrderPairs = [] {
  OrderPairs pairs;
  for (int order = 0; order < 16; ++order) {
    for (int i = 0; i + 1 < 64; ++i) {
      const int a = std::min(run_patterns[order][i], run_patterns[order][i + 1]);
      const int b = std::max(run_patterns[order][i], run_patterns[order][i + 1]);
      int k = 0;
      while (k < 4 && b - a != kPairDistances[k]) ++k;
      if (k < 4) {
        pairs.by_distance[order][k] |= uint64_t{1} << a;
      } else if (pairs.jump_count[order] < 16) {
        int& j = pairs.jump_count[order];
        pairs.jumps[order][j][0] = static_cast<uint8_t>(a);
        pairs.jumps[order][j][1] = static_cast<uint8_t>(b);
        ++j;
      }
    }
    pairs.shares_with[order] = -1;
    for (int earlier = 0; earlier < order; ++earlier) {
      int length = 0;
      while (length < 64 && run_patterns[order][length] == run_patterns[earlier][length]) ++length;
      if (length > pairs.shared_length[order]) {
        pairs.shares_with[order] = earlier;
        pairs.shared_length[order] = length;
      }
    }
  }
  return pairs;
}();

// How many neighbours along `order` lie further apart than the tolerance: `far_steps` of the
// order's steps by distance (MaskedCountsFn over FarPairsFn's masks) and its jumps. No run spans
// them, so each starts a new colour.
int OrderBreaks(const SourceBlock& block, int order, int tolerance, int far_steps) {
  int breaks = far_steps;
  for (int j = 0; j < kOrderPairs.jump_count[order]; ++j) {
    const uint8_t* jump = kOrderPairs.jumps[order][j];
    breaks += std::abs(block.At(jump[0]) - block.At(jump[1])) > tolerance;
  }
  return breaks;
}

// The cost of a run block along `order` as RunWalk would make it (its squared error plus lambda
// times its bits, plus `type_cost`), walked without listing the runs or making the pixels, or
// infinity as soon as what it has cost so far passes `most_cost` (both only grow on the way).
// Only runs of more than one pixel leave an error: over pixels with sum S and sum of squares Q,
// colour c leaves Q - 2cS + length c^2.
// `breaks` is the number of neighbours along the order further apart than the tolerance
// (OrderBreaks): each of those still ahead starts a colour of its own, which is counted at the
// cheapest colour's price (a hair under, so that no rounding makes it more) in what the walk
// will cost at least.
// The walk starts where `walk` stands (at the order's start, or where a walk along an order with
// the same first positions gave up) and leaves there where it gives up.
struct RunWalkState {
  int at = 0;  // the next position along the order
  uint32_t sse = 0;
  double bits = 4;
  int literal = 0;  // as in RunWalk
  int breaks = 0;   // far pairs still ahead
};
double RunOrderCost(const SourceBlock& block, int order, int tolerance, const PlaneBits& plane_bits,
                    double lambda, double type_cost, double most_cost, RunWalkState& walk) {
  const uint8_t* positions = run_patterns[order];
  const double colour_ahead = plane_bits.fewest_colour * (1 - 1e-9);
  const double run_ahead = plane_bits.fewest_run * (1 - 1e-9);
  double bits = walk.bits;
  uint32_t sse = walk.sse;
  int literal = walk.literal;
  int breaks = walk.breaks;
  auto close_literal = [&] {
    if (literal > 0) bits += plane_bits.run[literal - 1] - plane_bits.fewest_run;
    literal = 0;
  };
  // Pixels inside a stretch are within the tolerance of each other: far neighbours lie only
  // where one stretch ends and the next begins.
  auto passed = [&](int end) {
    if (end < 64 && std::abs(block.At(positions[end - 1]) - block.At(positions[end])) > tolerance) {
      --breaks;
    }
  };
  // What the walk will cost at least once it stands at `at`: more than `most_cost` gives it up. (At
  // the start this is no more than the fewest bits the caller checked before the walk.)
  auto hopeless = [&](int at) {
    // The stretch from `at` takes a colour, each far pair ahead starts another, and no colour
    // covers more than 16 pixels.
    const int colours_ahead = std::max(breaks + 1, (64 - at + 15) / 16);
    // Pixels ahead, but for the order's last one and those the open run of single colours may
    // still take, come in new runs of at most 16.
    const int open = literal > 0 && literal < 16 ? 16 - literal : 0;
    const int runs_ahead = std::max(0, 63 - at - open + 15) / 16;
    return (double(sse) + lambda * (bits + colours_ahead * colour_ahead + runs_ahead * run_ahead)) +
               type_cost >
           most_cost;
  };
  int i = walk.at;
  auto give_up = [&] {
    walk = {i, sse, bits, literal, breaks};
    return std::numeric_limits<double>::infinity();
  };
  if (i > 0 && hopeless(i)) return give_up();
  while (true) {
    int low = block.At(positions[i]), high = low, sum = low, squares = low * low, length = 1;
    const int most = std::min(64 - i, 16);
    while (length < most) {
      const int v = block.At(positions[i + length]);
      low = std::min(low, v);  // past the stretch's end these are not used
      high = std::max(high, v);
      if (high - low > tolerance) break;
      sum += v;
      squares += v * v;
      ++length;
    }
    if (length >= 2) {
      const int colour = (sum + length / 2) / length;
      sse += static_cast<uint32_t>(squares - 2 * colour * sum + length * colour * colour);
      close_literal();
      bits += plane_bits.run[length - 1] + plane_bits.colour[colour];
      i += length;
      passed(i);
    } else {
      if (literal == 0 || literal == 16) {
        close_literal();
        bits += plane_bits.fewest_run;
      }
      ++literal;
      bits += plane_bits.colour[block.At(positions[i])];
      ++i;
      passed(i);
    }
    if (64 - i <= 1) break;
    if (hopeless(i)) return give_up();
  }
  close_literal();
  if (i == 63) bits += plane_bits.colour[block.At(positions[63])];
  return (double(sse) + lambda * bits) + type_cost;
}

// Whether the run search counts the orders' stretches before walking them: with AVX2 the count of
// an order costs about half what a walk does; the plain count costs several walks.
const bool kCountStretches = (ProcessorFeatures() & CPU_AVX2) != 0;

// Whether no intra coding of `block` (whose fixed bits cost `fixed_cost`) can cost less than
// `best_cost`, the cost of a coding found already, whatever its quantiser. An intra block whose
// coefficients, as the decoder gets them, have no nonzero AC value is flat (the DC alone gives
// every pixel the same value), so its squared error is at least the pixels' spread around their
// mean, and its coefficients take the plane count's 4 bits; any other sends at least 11
// coefficient bits (a nonzero value's sign, its plane in each of the single entries 1..3 and a
// walk bit for each of the three region entries). The margin covers the costs' rounding.
bool IntraCannotWin(const SourceBlock& block, double fixed_cost, double lambda, double best_cost) {
  const double to_beat = best_cost * (1 + 1e-12);
  if (fixed_cost + lambda * 11 <= to_beat) return false;
  const EncodeKernels& kernels = ActiveEncodeKernels();
  uint32_t range[3];
  kernels.block_range(block.pixels, range);
  static constexpr uint8_t kBlack[64] = {};
  const uint64_t squares = kernels.block_sse(block.pixels, kBlack);
  const uint64_t sum = range[0];
  const double spread = static_cast<double>(64 * squares - sum * sum) / 64;
  return spread + fixed_cost + lambda * 4 > to_beat;
}

// Weight of a bit against squared error for quantiser q: the distortion a quantiser step trades
// for a bit at the rates where that quantiser is the right one.
double LambdaFor(uint32_t q) {
  const double step = QuantiserStep(q);
  return 0.6 * step * step;
}

// The quantiser a plane is coded with and its two neighbours: each block takes whichever of them
// costs least.
std::array<uint32_t, 3> NearbyQuantisers(uint32_t q) {
  return {q, q > 0 ? q - 1 : 1, std::min(q + 1, 15u)};
}

// The reference plane a block is predicted from.
using ReferencePlane = MotionPlane;

// Chooses the cheapest coding of a block by squared error plus lambda times bits among: skip,
// motion, inter and residue blocks from the searched displacement (key pictures use none of
// them), fill, pattern, intra, run and raw pixels. Inter and intra blocks try the plane's
// quantiser and its two neighbours.
Candidate ChooseBlock(const SourceBlock& block, const ReferencePlane& ref, uint32_t x, uint32_t y,
                      bool key, uint32_t quantiser, double lambda, uint32_t threshold,
                      const PlaneBits& plane_bits, const MotionVector* neighbours,
                      int neighbour_count, MotionVector* motion) {
  const TypeBits& type_bits = plane_bits.type;
  Candidate best;
  double best_cost = 0;
  // Whether a coding that costs at least `bits` can no longer win.
  auto beaten = [&](double bits) { return best.sse != UINT64_MAX && lambda * bits >= best_cost; };
  // Whether the least error a transform trial of `choice` (quantised from `spectrum` as `kind`)
  // can have with its bits (`fixed_bits` besides its coefficients') rules it out, by a hair of
  // margin (the cost of a coding is summed in another order). Worked out only where the error
  // that would rule the trial out is under 16 lambda: past that it seldom does, and costs more
  // than the trials it saves.
  auto ruled_out = [&](QuantChoice& choice, double fixed_bits, const Spectrum& spectrum,
                       const TransformKind& kind) {
    if (best.sse == UINT64_MAX) return false;
    const double enough = best_cost * (1 + 1e-12) - lambda * (fixed_bits + choice.Bits());
    return enough < 16 * lambda &&
           TrialLoses(spectrum, choice.coefficients, kind.Scale(choice.q), block.pixels, enough);
  };
  auto consider = [&](Candidate&& c) {
    c.bits += type_bits[c.desc.type];
    const double cost = c.Cost(lambda);
    if (best.sse == UINT64_MAX || cost < best_cost) {
      best = std::move(c);
      best_cost = cost;
    }
  };
  *motion = MotionVector{};
  if (!key) {
    const uint8_t* same = ref.pixels + size_t{y} * ref.stride + x;
    Candidate skip = CopyCandidate(block, same, ref.stride, kBlockSkip, 0, 0);
    // Within the threshold everywhere: nothing is worth sending.
    int32_t unused[64];
    if (ActiveEncodeKernels().block_difference(block.pixels, same, ref.stride, unused) <=
        threshold) {
      skip.bits = type_bits[kBlockSkip];
      return skip;
    }
    consider(std::move(skip));
    *motion = SearchMotion(block.pixels, 8, ref, x, y, neighbours, neighbour_count);
    if (motion->sad != UINT32_MAX) {
      const uint8_t* source =
          ref.pixels + (int64_t{y} + motion->y) * ref.stride + (int64_t{x} + motion->x);
      if (motion->x != 0 || motion->y != 0) {
        consider(CopyCandidate(block, source, ref.stride, kBlockMotion, motion->x, motion->y));
      }
      int32_t difference[64];
      ActiveEncodeKernels().block_difference(block.pixels, source, ref.stride, difference);
      // Inter blocks, where their fixed bits and the coefficients' plane count leave a chance.
      const double fixed_bits =
          type_bits[kBlockInter] + OffsetBits(motion->x, motion->y) + kDcBits + 4;
      if (!beaten(fixed_bits + 4)) {
        const Spectrum spectrum = ForwardTransform(difference);
        QuantTrials trials = QuantiseEach(spectrum, kInterKind, NearbyQuantisers(quantiser));
        for (int i = 0; i < trials.count; ++i) {
          QuantChoice& choice = trials.choices[i];
          if (beaten(fixed_bits + choice.Bits())) continue;
          if (ruled_out(choice, fixed_bits, spectrum, kInterKind)) continue;
          consider(InterCandidate(block, difference, motion->x, motion->y, choice));
        }
      }
      // Residues dropping ever larger differences. Each value sent costs its sign and a bit in
      // every pass after its first, and each difference dropped stays in the error, so one whose
      // values and dropped differences alone cost more than the best so far, or with the same
      // values as the last one, is not worth writing out.
      // Per threshold 2^k: the differences that reach it, the set bits of the values a residue
      // sends for them, and the squares of those it drops. Each value sent costs a walk bit and
      // its sign. Where the values make at most 128 updates (a set bit each) none is cut short,
      // and every update costs a bit, besides the 3-bit plane count.
      ResidueStats stats;
      ActiveEncodeKernels().residue_stats(difference, &stats);
      int value_bits[5];
      for (int k = 0; k < 5; ++k) {
        const int sent = static_cast<int>(stats.at_least[k]);
        const int updates = static_cast<int>(stats.updates[k]);
        value_bits[k] = updates <= 128 ? 3 + updates + sent : 2 * sent;
      }
      int last_sent = -1;
      for (int k = 0; k < 5; ++k) {
        const int least = 1 << k, sent = static_cast<int>(stats.at_least[k]);
        if (sent == last_sent) continue;
        last_sent = sent;
        const double fewest_bits = type_bits[kBlockResidue] + 7 + 2.0 * sent;
        if (sent == 0 || lambda * fewest_bits >= best_cost) continue;
        if (double(stats.dropped[k]) + lambda * (type_bits[kBlockResidue] + 7 + value_bits[k] +
                                                 OffsetBits(motion->x, motion->y)) >=
            best_cost) {
          continue;
        }
        consider(ResidueCandidate(block, source, ref.stride, motion->x, motion->y, least));
      }
    }
  }
  // Each kind below is tried only where its fewest bits leave it a chance.
  if (!beaten(type_bits[kBlockFill] + plane_bits.fewest_colour)) {
    consider(FillCandidate(block, plane_bits));
  }
  if (!beaten(type_bits[kBlockPattern] + 2 * plane_bits.fewest_colour +
              8 * plane_bits.fewest_pattern)) {
    consider(PatternCandidate(block, plane_bits));
  }
  const double fixed_bits = type_bits[kBlockIntra] + kDcBits + 4;
  if (!beaten(fixed_bits + 4) && !IntraCannotWin(block, lambda * fixed_bits, lambda, best_cost)) {
    const Spectrum spectrum = IntraSpectrum(block);
    QuantTrials trials = QuantiseEach(spectrum, kIntraKind, NearbyQuantisers(quantiser));
    for (int i = 0; i < trials.count; ++i) {
      QuantChoice& choice = trials.choices[i];
      if (beaten(fixed_bits + choice.Bits())) continue;
      if (ruled_out(choice, fixed_bits, spectrum, kIntraKind)) continue;
      consider(IntraCandidate(block, choice));
    }
  }

  // Runs: the order that suits the block best, exact and within about two quantiser steps. A run
  // block needs at least four runs, and every colour it sends stands for pixels within the
  // tolerance of each other, so it sends at least as many colours as windows of that width it takes
  // to cover the block's values; where those colours alone cost more than the best so far, the
  // orders are not tried.
  const double fewest_any_run_bits =
      type_bits[kBlockRun] + 4 + 4 * plane_bits.fewest_run + 4 * plane_bits.fewest_colour;
  uint64_t present[4] = {};  // the values the block takes, as a 256-bit set
  if (best_cost > lambda * fewest_any_run_bits) {
    for (int i = 0; i < 64; ++i) present[block.At(i) >> 6] |= uint64_t{1} << (block.At(i) & 63);
  }
  for (int tolerance : {0, static_cast<int>(2 * QuantiserStep(quantiser))}) {
    if (best_cost <= lambda * fewest_any_run_bits) break;
    int windows = 0;
    for (int v = 0; v < 256;) {
      // The next value present from v on starts a window.
      const uint64_t rest = present[v >> 6] >> (v & 63);
      if (rest == 0) {
        v = (v | 63) + 1;
        continue;
      }
      v += std::countr_zero(rest);
      ++windows;
      v += tolerance + 1;
    }
    const double fewest_run_bits = type_bits[kBlockRun] + 4 + 4 * plane_bits.fewest_run +
                                   std::max(windows, 4) * plane_bits.fewest_colour;
    if (best_cost <= lambda * fewest_run_bits) continue;
    const EncodeKernels& kernels = ActiveEncodeKernels();
    uint64_t far[4];
    kernels.far_pairs(block.pixels, tolerance, far);
    int32_t far_steps[16];
    kernels.masked_counts(kOrderPairs.by_distance, 16, far, far_steps);
    const double type_cost = lambda * type_bits[kBlockRun];
    int best_order = -1;
    double best_order_cost = 0;
    // Where each order's walk gave up, and its far pairs at the start (at 0: none to go on from).
    RunWalkState given_up[16];
    int all_breaks[16];
    // The stretches of the orders whose breaks leave them a chance against the best coding so far
    // are counted together, where the vector kernel counts them for less than the walks cost.
    const uint8_t* counted[16];
    int counted_order[16];
    int32_t counts[16], stretches[16] = {};
    int count = 0;
    for (int order = 0; order < 16; ++order) {
      all_breaks[order] = OrderBreaks(block, order, tolerance, far_steps[order]);
      const int colours = std::max({all_breaks[order] + 1, windows, 4});
      const double fewest_bits = 4 + 4 * plane_bits.fewest_run + colours * plane_bits.fewest_colour;
      if (kCountStretches && lambda * fewest_bits + type_cost <= best_cost) {
        counted_order[count] = order;
        counted[count++] = run_patterns[order];
      }
    }
    kernels.run_stretches(block.pixels, counted, count, tolerance, counts);
    for (int k = 0; k < count; ++k) stretches[counted_order[k]] = counts[k];
    for (int order = 0; order < 16; ++order) {
      // An order is given up once it costs more than the best coding so far or the best order
      // so far, and not walked at all where the colours its breaks need already cost more, or
      // the stretches it makes. Every stretch sends a colour; each but the order's last position
      // is a run of its own or one of the single colours, of which there are at most `breaks`
      // (each is followed by a far neighbour), in runs of at most 16. Every colour and run is
      // counted at the cheapest price (a hair under, so that no rounding makes it more).
      const double bound = best_order < 0 ? best_cost : std::min(best_cost, best_order_cost);
      const int breaks = all_breaks[order];
      const int colours = std::max({breaks + 1, windows, 4});
      const double fewest_bits = 4 + 4 * plane_bits.fewest_run + colours * plane_bits.fewest_colour;
      RunWalkState& walk = given_up[order];
      walk.breaks = breaks;
      // A walk along an earlier order with the same first positions that gave up within them
      // went the same way so far: this one goes on from there, with its own far pairs ahead.
      const int earlier = kOrderPairs.shares_with[order];
      if (earlier >= 0 && given_up[earlier].at > 0 &&
          given_up[earlier].at < kOrderPairs.shared_length[order]) {
        walk = given_up[earlier];
        walk.breaks = breaks - (all_breaks[earlier] - given_up[earlier].breaks);
      }
      double cost = std::numeric_limits<double>::infinity();
      if (lambda * fewest_bits + type_cost <= bound) {
        // Counted above (the bound is never more than the best coding so far).
        const int made = std::max(colours, static_cast<int>(stretches[order]));
        const int runs = std::max(4, made - 1 - breaks + (breaks + 15) / 16);
        const double least_bits = 4 + runs * (plane_bits.fewest_run * (1 - 1e-9)) +
                                  made * (plane_bits.fewest_colour * (1 - 1e-9));
        if (lambda * least_bits + type_cost <= bound) {
          cost = RunOrderCost(block, order, tolerance, plane_bits, lambda, type_cost, bound, walk);
        }
      }
      if (best_order < 0 || cost < best_order_cost) {
        best_order = order;
        best_order_cost = cost;
      }
    }
    if (best_order_cost < best_cost)
      consider(RunCandidate(block, best_order, tolerance, plane_bits));
  }
  if (best.sse > 0 && !beaten(type_bits[kBlockRaw] + 64 * plane_bits.fewest_colour)) {
    consider(RawCandidate(block, plane_bits));
  }
  return best;
}

// A 16x16 area coded as one scaled block: its pixels averaged over 2x2 squares into an 8x8 block,
// coded as fill, pattern or intra, and doubled back up by the decoder.
struct ScaledCandidate {
  BlockDesc desc;
  std::array<uint8_t, 64> result{};  // 8x8, raster order: each value covers a 2x2 square
  uint64_t sse = UINT64_MAX;
  double bits = 0;
  double Cost(double lambda) const { return double(sse) + lambda * bits; }
};

// The cheapest scaled coding of the 16x16 area at `pixels`, or none (no error figure) when no
// scaled coding can cost less than `to_beat`. Its bits include the type of the block row below
// (the same type there keeps the area, nothing more).
ScaledCandidate ChooseScaled(const uint8_t* pixels, uint32_t stride, uint32_t quantiser,
                             double lambda, const PlaneBits& plane_bits, double to_beat) {
  const TypeBits& type_bits = plane_bits.type;
  uint8_t small[64];
  int sums[64];  // of each 2x2 square
  // Every 2x2 square comes out as one value, so it keeps at least its spread around its own
  // mean: sum of squares - sum^2 / 4 (times 4 to stay in integers).
  uint64_t spread4 = 0, all_squares = 0;
  for (int i = 0; i < 64; ++i) {
    const uint8_t* p = pixels + size_t(2 * (i >> 3)) * stride + 2 * (i & 7);
    const int sum = p[0] + p[1] + p[stride] + p[stride + 1];
    const int squares =
        p[0] * p[0] + p[1] * p[1] + p[stride] * p[stride] + p[stride + 1] * p[stride + 1];
    spread4 += static_cast<uint64_t>(4 * squares - sum * sum);
    all_squares += static_cast<uint64_t>(squares);
    sums[i] = sum;
    small[i] = static_cast<uint8_t>((sum + 2) / 4);
  }
  ScaledCandidate best;
  const double fewest_bits = plane_bits.fewest_colour + 2 + 2 * type_bits[kBlockScaled];
  if (double(spread4) / 4 + lambda * fewest_bits >= to_beat) return best;
  const SourceBlock block = {small};
  auto consider = [&](Candidate&& c) {
    ScaledCandidate s;
    s.result = c.result;
    // Over a square of pixels p with sum S, value r leaves sum((p - r)^2) = sum(p^2) - 2rS + 4r^2.
    int64_t sse = static_cast<int64_t>(all_squares);
    for (int i = 0; i < 64; ++i) {
      const int r = c.result[i];
      sse += 4 * r * r - 2 * r * sums[i];
    }
    s.sse = static_cast<uint64_t>(sse);
    // The sub-type, and the block type here and in the row below (which keeps the area).
    s.bits = c.bits + 2 + 2 * type_bits[kBlockScaled];
    s.desc = std::move(c.desc);
    s.desc.sub_type = s.desc.type;
    s.desc.type = kBlockScaled;
    if (best.sse == UINT64_MAX || s.Cost(lambda) < best.Cost(lambda)) best = std::move(s);
  };
  consider(FillCandidate(block, plane_bits));
  consider(PatternCandidate(block, plane_bits));
  // Intra codings, where the spread and their bits (as the block choice counts them) leave them
  // a chance to beat the four blocks.
  const double intra_bits = kDcBits + 4 + 2 + 2 * type_bits[kBlockScaled];
  if (double(spread4) / 4 + lambda * (intra_bits + 4) >= to_beat) return best;
  QuantTrials trials = QuantiseEach(IntraSpectrum(block), kIntraKind, NearbyQuantisers(quantiser));
  for (int i = 0; i < trials.count; ++i) {
    if (double(spread4) / 4 + lambda * (intra_bits + trials.choices[i].Bits()) >= to_beat) continue;
    consider(IntraCandidate(block, trials.choices[i]));
  }
  return best;
}

// One plane's coding state while its bands are worked on, and what finishing it gives.
struct PlaneWork {
  const uint8_t* pixels = nullptr;  // the padded source, `width` bytes per row
  uint32_t width = 0;
  ReferencePlane ref{};
  bool key = false;
  uint32_t quantiser = 0, threshold = 0;
  uint32_t columns = 0, block_rows = 0;
  double lambda = 0;
  PlaneBits bits{};
  std::vector<Candidate> blocks;  // every block's best coding, raster order
  // Scaled codings of the 16x16 areas and whether each beats its four blocks.
  std::vector<ScaledCandidate> scaled;
  std::vector<uint8_t> use_scaled;
  // Bands not done yet: the thread that finishes the last one finishes the plane.
  std::atomic<uint32_t> bands_left{0};
  // Finishing: the plane's blocks in `desc`, the decoder's output as the blocks predict it in
  // `expected`, the stream values that price the next picture of the same kind in `streams` and
  // its block types in `history`, the block counts, and the plane's bits.
  int index = 0;  // buffer order (PlaneIndex)
  PlaneDesc* desc = nullptr;
  std::vector<uint8_t>* expected = nullptr;
  BlockCounts* history = nullptr;
  StreamCounts* streams = nullptr;
  BlockCounts counts{};
  std::vector<uint8_t> bytes;
  std::string error;
  // Luma is decoded on its own as soon as it is written: `planes` receives it, and `mismatches`
  // counts the pixels where the decoder's output differs from `expected`.
  const FramePlanes* planes = nullptr;
  bool decode_alone = false;
  uint64_t mismatches = 0;
};

// Appends a packet part: its size word (counting itself), then its bytes.
void AppendSizedPart(std::vector<uint8_t>& packet, const std::vector<uint8_t>& part) {
  const size_t at = packet.size();
  packet.resize(at + 4);
  StoreLE32(packet.data() + at, static_cast<uint32_t>(4 + part.size()));
  packet.insert(packet.end(), part.begin(), part.end());
}

// Pixels of rows 0..rows - 1 of `decoded` that differ from `expected` (same stride).
uint64_t CountMismatches(const PlaneEntry& decoded, const std::vector<uint8_t>& expected,
                         uint32_t width, uint32_t rows) {
  uint64_t mismatches = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* got = decoded.pixels + size_t{y} * decoded.stride;
    const uint8_t* want = expected.data() + size_t{y} * decoded.stride;
    if (std::memcmp(got, want, width) == 0) continue;
    for (uint32_t x = 0; x < width; ++x) mismatches += got[x] != want[x];
  }
  return mismatches;
}

// Lists a plane's chosen blocks (scaled areas where they won) in the plane's description, with
// the pixels the decoder will make of them, and writes the plane's bits; luma is then decoded
// from its own bits (a packet of the luma part alone decodes it as the whole packet does).
void FinishPlane(PlaneWork& w) {
  PlaneDesc& plane = *w.desc;
  BlockCounts& history = *w.history;
  history = {};
  StreamCounts& streams = *w.streams;
  streams = {};
  const uint32_t columns = w.columns, block_rows = w.block_rows;
  std::vector<uint8_t>& expected = *w.expected;
  expected.assign(size_t{plane.stride} * plane.height, 0);
  plane.rows.reserve(block_rows);
  for (uint32_t r = 0; r < block_rows; ++r) {
    std::vector<BlockDesc>& row = plane.rows.emplace_back();
    row.reserve(columns);
    for (uint32_t c = 0; c < columns; ++c) {
      const size_t area = size_t{r / 2} * (columns / 2) + c / 2;
      if (c + 1 < columns && c % 2 == 0 && r / 2 < block_rows / 2 && w.use_scaled[area]) {
        const ScaledCandidate& s = w.scaled[area];
        if (r % 2 == 0) {
          // Each value covers a 2x2 square.
          for (uint32_t y = 0; y < 16; ++y) {
            uint8_t* out = &expected[size_t{r * 8 + y} * plane.stride + c * 8];
            const uint8_t* in = &s.result[(y / 2) * 8];
            for (int x = 0; x < 8; ++x) out[2 * x] = out[2 * x + 1] = in[x];
          }
          row.push_back(s.desc);
          CountStreams(row.back(), streams);
          ++w.counts[kBlockScaled];
        } else {
          BlockDesc keep;  // the area was written by the scaled block of the row above
          keep.type = kBlockScaled;
          row.push_back(keep);
        }
        ++history[kBlockScaled];
        ++c;
        continue;
      }
      Candidate& chosen = w.blocks[size_t{r} * columns + c];
      for (uint32_t k = 0; k < 8; ++k) {
        std::memcpy(&expected[size_t{r * 8 + k} * plane.stride + c * 8], &chosen.result[k * 8], 8);
      }
      row.push_back(std::move(chosen.desc));
      CountStreams(row.back(), streams);
      ++w.counts[row.back().type];
      ++history[row.back().type];
    }
  }

  PlaneWriteOptions options;
  options.policy = BatchPolicy::kWholeRows;
  options.choose_trees = true;
  options.plane_index = static_cast<uint32_t>(w.index);
  BitWriter out;
  w.error = WritePlane(plane, options, out);
  if (!w.error.empty()) return;
  w.bytes = out.Bytes();
  if (!w.decode_alone) return;
  // The luma part of a packet: its size word (counting itself) and its bits, then the 4 bytes
  // the decoder may read past the end.
  std::vector<uint8_t> part;
  part.reserve(4 + w.bytes.size() + 4);
  AppendSizedPart(part, w.bytes);
  const size_t size = part.size();
  part.resize(size + 4, 0);
  const FramePlanes& planes = *w.planes;
  DecodeVideo(ComputeStreamSizes(planes.plane_width), planes, nullptr, 0, part.data(),
              part.data() + size, DECODE_NO_CHROMA, 0);
  w.mismatches = CountMismatches(planes.buffers[planes.current ^ 1][w.index], expected,
                                 planes.plane_width, planes.plane_height);
}

// Block rows first_row..end_row - 1 of a plane (first_row even): every block's best coding, then
// the 16x16 areas of those rows where one scaled block costs less than their four blocks. Blocks
// depend on each other only through the motion vectors that start the search: the band's top row
// starts without the row above.
struct BandJob {
  PlaneWork* plane;
  uint32_t first_row, end_row;
};

void CodeBand(const BandJob& job) {
  PlaneWork& w = *job.plane;
  const uint32_t columns = w.columns;
  std::vector<MotionVector> above(columns + 1), current(columns + 1);
  for (uint32_t r = job.first_row; r < job.end_row; ++r) {
    const uint32_t y = r * 8;
    for (uint32_t column = 0; column < columns; ++column) {
      const uint32_t x = column * 8;
      uint8_t pixels[64];
      for (int k = 0; k < 8; ++k) {
        std::memcpy(pixels + 8 * k, w.pixels + size_t{y + k} * w.width + x, 8);
      }
      const SourceBlock block = {pixels};
      // The vectors of the blocks to the left, above and above right start the search.
      MotionVector neighbours[3];
      int count = 0;
      if (column > 0) neighbours[count++] = current[column - 1];
      if (r > job.first_row) neighbours[count++] = above[column];
      if (r > job.first_row && column + 1 < columns) neighbours[count++] = above[column + 1];
      MotionVector motion;
      w.blocks[size_t{r} * columns + column] =
          ChooseBlock(block, w.ref, x, y, w.key, w.quantiser, w.lambda, w.threshold, w.bits,
                      neighbours, count, &motion);
      current[column] = motion;
    }
    std::swap(above, current);
  }
  // Scaled areas start on even block rows and even block columns, and need the row below.
  for (uint32_t r = job.first_row; r + 1 < job.end_row; r += 2) {
    for (uint32_t c = 0; c + 1 < columns; c += 2) {
      double four = 0;
      bool all_skip = true;
      for (uint32_t k = 0; k < 4; ++k) {
        const Candidate& b = w.blocks[size_t{r + k / 2} * columns + c + k % 2];
        four += b.Cost(w.lambda);
        all_skip = all_skip && b.desc.type == kBlockSkip;
      }
      if (all_skip) continue;
      const size_t at = size_t{r / 2} * (columns / 2) + c / 2;
      w.scaled[at] = ChooseScaled(w.pixels + size_t{r * 8} * w.width + c * 8, w.width, w.quantiser,
                                  w.lambda, w.bits, four);
      w.use_scaled[at] = w.scaled[at].Cost(w.lambda) < four;
    }
  }
  if (w.bands_left.fetch_sub(1) == 1) FinishPlane(w);
}

// The jobs, taken in order by the calling thread and `threads - 1` helpers.
struct BandQueue {
  const std::vector<BandJob>* jobs;
  std::atomic<size_t> next{0};
};

uint32_t WorkOnBands(void* argument) {
  BandQueue& queue = *static_cast<BandQueue*>(argument);
  for (;;) {
    const size_t i = queue.next.fetch_add(1);
    if (i >= queue.jobs->size()) return 0;
    CodeBand((*queue.jobs)[i]);
  }
}

void RunBandJobs(const std::vector<BandJob>& jobs, uint32_t threads) {
  BandQueue queue;
  queue.jobs = &jobs;
  std::vector<platform::Thread*> helpers;
  for (uint32_t t = 1; t < threads && t < jobs.size(); ++t) {
    platform::Thread* thread = platform::MakeSuspendedThread(WorkOnBands, &queue, 1 << 20);
    if (thread == nullptr) break;  // the threads there are (at least this one) do the work
    platform::StartThread(thread);
    helpers.push_back(thread);
  }
  WorkOnBands(&queue);
  for (platform::Thread* thread : helpers) {
    while (platform::WaitThread(thread, 1000) == 0) {
    }
    platform::CloseThread(thread);
  }
}

}  // namespace

double QuantiserStep(uint32_t q) {
  static const double kScale[16] = {1, 4.0 / 3, 5.0 / 3, 2,  8.0 / 3, 3.5, 4,  5,
                                    6, 8,       12,      17, 22,      28,  34, 44};
  return kScale[std::min(q, 15u)];
}

uint32_t ChromaQuantiserFor(uint32_t quantiser, double scale) {
  const double wanted = QuantiserStep(quantiser) * std::clamp(scale, 0.01, 100.0);
  uint32_t best = 0;
  for (uint32_t q = 1; q < 16; ++q) {
    if (std::fabs(std::log(QuantiserStep(q) / wanted)) <
        std::fabs(std::log(QuantiserStep(best) / wanted))) {
      best = q;
    }
  }
  return best;
}

EncoderSettings SettingsForQuantiser(uint32_t quantiser) {
  EncoderSettings settings;
  settings.quantiser = std::min(quantiser, 15u);
  // Colour differences are seen less sharply than brightness: their error weighs less, and
  // their quantiser is coarser.
  settings.chroma_weight = kChromaWeight;
  settings.chroma_quantiser = ChromaQuantiserFor(settings.quantiser);
  settings.threshold = settings.quantiser * 6 / 10;
  return settings;
}

EncoderSettings SettingsForQuality(uint32_t quality) {
  quality = std::clamp(quality, 1u, 100u);
  EncoderSettings settings;
  settings.quantiser = std::min(15u, (100 - quality) / 6);
  settings.chroma_weight = kChromaWeight;
  settings.chroma_quantiser = ChromaQuantiserFor(settings.quantiser);
  settings.threshold = (100 - quality) / 10;
  return settings;
}

PictureEncoder::PictureEncoder(uint32_t width, uint32_t height, const EncoderSettings& settings,
                               bool alpha)
    : width_(width), height_(height), settings_(settings), alpha_(alpha) {
  // Two threads share a picture's bands well; more would wait on the serial writing and decoding.
  threads_ = std::min(platform::ProcessorCount(), 2u);
  LayoutFramePlanes(&planes_, width, height, 2, alpha);
  for (int set = 0; set < 2; ++set) {
    for (int p = 0; p < (alpha ? 4 : 3); ++p) {
      PlaneEntry& entry = planes_.buffers[set][p];
      const bool full = p == PLANE_LUMA || p == PLANE_ALPHA;
      const uint32_t rows = full ? planes_.plane_height : planes_.chroma_height;
      memory_[set][p].assign(size_t{entry.stride} * rows, 0);
      entry.pixels = memory_[set][p].data();
    }
    if (!alpha) planes_.buffers[set][PLANE_ALPHA] = {};
  }
  planes_.current = 0;
}

std::string PictureEncoder::Encode(const SourcePicture& source, bool key,
                                   std::vector<uint8_t>* packet) {
  const uint32_t chroma_width = (width_ + 1) / 2;
  const uint32_t chroma_height = (height_ + 1) / 2;
  PadPlane(source.y, width_, height_, planes_.plane_width, planes_.plane_height, &padded_[0]);
  // Plane order of the packet and the buffers: luma, Cr, Cb.
  PadPlane(source.cr, chroma_width, chroma_height, planes_.chroma_width, planes_.chroma_height,
           &padded_[1]);
  PadPlane(source.cb, chroma_width, chroma_height, planes_.chroma_width, planes_.chroma_height,
           &padded_[2]);
  if (alpha_) {
    if (!source.alpha) return "the picture has no alpha plane";
    PadPlane(source.alpha, width_, height_, planes_.plane_width, planes_.plane_height,
             &padded_[PLANE_ALPHA]);
  }

  // In buffer order: luma, Cr, Cb, alpha.
  PlaneDesc descs[4];
  const int plane_count = alpha_ ? 4 : 3;
  const PlaneEntry* reference = planes_.buffers[planes_.current];
  PlaneWork work[4];
  std::vector<BandJob> jobs;
  for (int p = 0; p < plane_count; ++p) {
    PlaneDesc& plane = descs[p];
    const bool full = p == PLANE_LUMA || p == PLANE_ALPHA;
    plane.width = full ? planes_.plane_width : planes_.chroma_width;
    plane.height = full ? planes_.plane_height : planes_.chroma_height;
    plane.stride = reference[p].stride;
    PlaneWork& w = work[p];
    w.pixels = padded_[p].data();
    w.width = plane.width;
    w.ref = {reference[p].pixels, reference[p].stride, plane.width, plane.height};
    w.key = key;
    w.quantiser = full ? settings_.quantiser : settings_.chroma_quantiser;
    w.threshold = settings_.threshold;
    w.columns = plane.width / 8;
    w.block_rows = plane.height / 8;
    // Bits are worth the same in every plane; a colour plane's error counts chroma_weight times.
    w.lambda = full ? LambdaFor(settings_.quantiser)
                    : LambdaFor(settings_.quantiser) / std::max(settings_.chroma_weight, 0.01);
    w.bits = PlaneBitsFor(type_history_[key ? 1 : 0][p], stream_history_[key ? 1 : 0][p]);
    w.blocks.resize(size_t{w.columns} * w.block_rows);
    w.scaled.resize(size_t{w.columns / 2} * (w.block_rows / 2));
    w.use_scaled.assign(w.scaled.size(), 0);
    w.index = p;
    w.desc = &plane;
    w.expected = &expected_[p];
    w.history = &type_history_[key ? 1 : 0][p];
    w.streams = &stream_history_[key ? 1 : 0][p];
    w.planes = &planes_;
    w.decode_alone = p == PLANE_LUMA;
    // Bands split on even block rows, where no scaled area crosses, the same for any number of
    // threads, so the packet does not depend on it. In key pictures blocks do not depend on each
    // other, and every plane is cut into bands of 8 block rows that the threads share out
    // evenly; in other pictures a band's top row starts its motion search without the row
    // above, so full-size planes of some height are cut in two and the colour planes are whole.
    // Luma comes first: the thread that finishes its last band writes and decodes it while the
    // other planes' bands go on.
    const size_t first_job = jobs.size();
    if (key) {
      for (uint32_t first = 0; first < w.block_rows; first += 8) {
        jobs.push_back({&w, first, std::min(first + 8, w.block_rows)});
      }
    } else {
      const uint32_t split = full && w.block_rows >= 32 ? (w.block_rows / 2) & ~1u : w.block_rows;
      jobs.push_back({&w, 0, split});
      if (split < w.block_rows) jobs.push_back({&w, split, w.block_rows});
    }
    w.bands_left = static_cast<uint32_t>(jobs.size() - first_job);
  }
  RunBandJobs(jobs, threads_);

  // The packet: [alpha size word, alpha plane], luma size word, luma plane, Cr plane, Cb plane;
  // each size word counts itself.
  for (const int p : {static_cast<int>(PLANE_ALPHA), 0, 1, 2}) {
    if (p < plane_count && !work[p].error.empty())
      return PlaneName(static_cast<uint32_t>(p)) + std::string(" plane: ") + work[p].error;
  }
  std::vector<uint8_t> bytes;
  size_t total = 4 + 4;
  for (int p = 0; p < plane_count; ++p) total += work[p].bytes.size();
  bytes.reserve(total);
  if (alpha_) AppendSizedPart(bytes, work[PLANE_ALPHA].bytes);
  AppendSizedPart(bytes, work[PLANE_LUMA].bytes);
  bytes.insert(bytes.end(), work[PLANE_CHROMA_FIRST].bytes.begin(),
               work[PLANE_CHROMA_FIRST].bytes.end());
  bytes.insert(bytes.end(), work[PLANE_CHROMA_SECOND].bytes.begin(),
               work[PLANE_CHROMA_SECOND].bytes.end());

  // Decode the rest of the packet exactly as a player will; the result is the next picture's
  // reference.
  const size_t packet_size = bytes.size();
  bytes.resize(packet_size + 4, 0);
  DecodeVideo(ComputeStreamSizes(planes_.plane_width), planes_, nullptr, 0, bytes.data(),
              bytes.data() + packet_size, DECODE_NO_LUMA | (alpha_ ? DECODE_ALPHA : 0),
              alpha_ ? VIDEO_ALPHA : 0);
  bytes.resize(packet_size);
  planes_.current ^= 1;
  BlockCounts counts{};
  for (int p = 0; p < plane_count; ++p) {
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += work[p].counts[i];
    if (p == PLANE_LUMA) {
      mismatches_ += work[p].mismatches;
      continue;
    }
    const bool full = p == PLANE_ALPHA;
    mismatches_ += CountMismatches(planes_.buffers[planes_.current][p], expected_[p],
                                   full ? planes_.plane_width : planes_.chroma_width,
                                   full ? planes_.plane_height : planes_.chroma_height);
  }
  for (size_t i = 0; i < counts.size(); ++i) counts_[i] += counts[i];
  *packet = std::move(bytes);
  return "";
}

namespace {
uint8_t ClampByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}
}  // namespace

// The player shows R = 1.1646 Y' + 1.626 Cr', G = 1.1646 Y' - 0.4065 Cb' - 0.813 Cr',
// B = 1.1646 Y' + 2.0325 Cb' (Y' = Y - 16, C' = C - 128). Solved for Y, Cb and Cr: the G row
// gives 1.1646 Y' = (0.5 R + G + 0.2 B) / 1.7.
void RgbToYcc(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const double luma = (0.5 * r + g + 0.2 * b) / 1.7;
  *y = ClampByte(16 + luma / 1.1646);
  *cb = ClampByte(128 + (b - luma) / 2.0325);
  *cr = ClampByte(128 + (r - luma) / 1.626);
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double squares = 0;
  for (size_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0 || size == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squares);
}

}  // namespace vorn
