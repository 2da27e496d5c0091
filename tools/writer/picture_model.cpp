/*
 * Predicts what a decoder makes of one plane description: the plane's pixels afterwards, a
 * per-pixel flag saying whether each prediction is exact, the changed-area map and a count of
 * unchanged blocks. ModelPlane hands the description to a Modeller, which walks the rows of 8x8
 * blocks from left to right. Each block copies from the reference (or from the target itself),
 * builds its pixels from its values, or adds an inverse transform. The transform's dequantisation
 * matrices are built once from two base tables and the scale list, and all transform arithmetic
 * wraps to 32 bits.
 */
#include "tools/writer/picture_model.h"

#include <cmath>

#include "tools/writer/picture_coefficients.h"

namespace vorn {
namespace {

// Sixteen orders of raster positions, 64 each; WriterRunOrder picks one, and a run block writes
// its k-th pixel at position order[k].
constexpr uint8_t kRunOrders[16][64] = {
    {0,  8,  16, 24, 32, 40, 48, 56, 57, 49, 41, 33, 25, 17, 9,  1,  2,  10, 18, 26, 34, 42,
     50, 58, 59, 51, 43, 35, 27, 19, 11, 3,  4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 37,
     29, 21, 13, 5,  6,  14, 22, 30, 38, 46, 54, 62, 63, 55, 47, 39, 31, 23, 15, 7},
    {59, 58, 57, 56, 48, 49, 50, 51, 43, 42, 41, 40, 32, 33, 34, 35, 27, 26, 25, 24, 16, 17,
     18, 19, 11, 10, 9,  8,  0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 20, 21, 22, 23,
     31, 30, 29, 28, 36, 37, 38, 39, 47, 46, 45, 44, 52, 53, 54, 55, 63, 62, 61, 60},
    {25, 17, 18, 26, 27, 19, 11, 3,  2,  10, 9,  1,  0,  8,  16, 24, 32, 40, 48, 56, 57, 49,
     41, 42, 50, 58, 59, 51, 43, 35, 34, 33, 29, 21, 22, 30, 31, 23, 15, 7,  6,  14, 13, 5,
     4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 46, 54, 62, 63, 55, 47, 39, 38, 37},
    {3,  11, 2,  10, 1,  9,  0,  8,  16, 24, 17, 25, 18, 26, 19, 27, 35, 43, 34, 42, 33, 41,
     32, 40, 48, 56, 49, 57, 50, 58, 51, 59, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 28, 20, 29, 21, 30, 22, 31, 23, 15, 7,  14, 6,  13, 5,  12, 4},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 39, 38, 47, 46, 55, 54, 63, 62, 61, 60, 53, 52,
     45, 44, 37, 36, 35, 34, 43, 42, 51, 50, 59, 58, 57, 56, 49, 48, 41, 40, 33, 32},
    {0,  1,  2,  3,  8,  9,  10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41,
     42, 43, 48, 49, 50, 51, 56, 57, 58, 59, 4,  5,  6,  7,  12, 13, 14, 15, 20, 21, 22, 23,
     28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63},
    {6,  7,  15, 14, 13, 5,  12, 4,  3,  11, 2,  10, 9,  1,  0,  8,  16, 24, 17, 25, 18, 26,
     19, 27, 20, 28, 21, 29, 22, 30, 23, 31, 39, 47, 38, 46, 37, 45, 36, 44, 35, 43, 34, 42,
     33, 41, 32, 40, 49, 48, 56, 57, 58, 50, 59, 51, 60, 52, 61, 53, 54, 55, 63, 62},
    {0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 11, 10, 9,  8,  16, 17, 18, 19, 20, 21,
     22, 23, 31, 30, 29, 28, 27, 26, 25, 24, 32, 33, 34, 35, 36, 37, 38, 39, 47, 46, 45, 44,
     43, 42, 41, 40, 48, 49, 50, 51, 52, 53, 54, 55, 63, 62, 61, 60, 59, 58, 57, 56},
    {0,  8,  9,  1,  2,  3,  11, 10, 18, 19, 27, 26, 25, 17, 16, 24, 32, 40, 41, 33, 34, 35,
     43, 42, 50, 49, 48, 56, 57, 58, 59, 51, 52, 60, 61, 62, 63, 55, 54, 53, 45, 44, 36, 37,
     38, 46, 47, 39, 31, 23, 22, 30, 29, 28, 20, 21, 13, 12, 4,  5,  6,  14, 15, 7},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 38, 39, 46, 47, 54, 55, 62, 63, 60, 61, 52, 53,
     44, 45, 36, 37, 34, 35, 42, 43, 50, 51, 58, 59, 56, 57, 48, 49, 40, 41, 32, 33},
    {0,  8,  1,  9,  2,  10, 3,  11, 19, 27, 18, 26, 17, 25, 16, 24, 32, 40, 33, 41, 34, 42,
     35, 43, 51, 59, 50, 58, 49, 57, 48, 56, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 31, 23, 30, 22, 29, 21, 28, 20, 12, 4,  13, 5,  14, 6,  15, 7},
    {0,  8,  16, 24, 25, 26, 27, 19, 11, 3,  2,  1,  9,  17, 18, 10, 4,  12, 20, 28, 29, 30,
     31, 23, 15, 7,  6,  5,  13, 21, 22, 14, 36, 44, 52, 60, 61, 62, 63, 55, 47, 39, 38, 37,
     45, 53, 54, 46, 32, 40, 48, 56, 57, 58, 59, 51, 43, 35, 34, 33, 41, 49, 50, 42},
    {0,  8,  9,  1,  2,  3,  11, 10, 19, 27, 26, 18, 17, 16, 24, 25, 33, 32, 40, 41, 42, 34,
     35, 43, 51, 59, 58, 50, 49, 57, 56, 48, 52, 60, 61, 53, 54, 62, 63, 55, 47, 39, 38, 46,
     45, 44, 36, 37, 29, 28, 20, 21, 22, 30, 31, 23, 14, 15, 7,  6,  5,  13, 12, 4},
    {24, 16, 8,  0,  1,  2,  3,  11, 19, 27, 26, 25, 17, 10, 9,  18, 28, 20, 12, 4,  5,  6,
     7,  15, 23, 31, 30, 29, 21, 14, 13, 22, 60, 52, 44, 36, 37, 38, 39, 47, 55, 63, 62, 61,
     53, 46, 45, 54, 56, 48, 40, 32, 33, 34, 35, 43, 51, 59, 58, 57, 49, 42, 41, 50},
    {0,  8,  9,  1,  2,  10, 18, 17, 16, 24, 25, 26, 27, 19, 11, 3,  7,  6,  14, 15, 23, 22,
     21, 13, 5,  4,  12, 20, 28, 29, 30, 31, 63, 62, 54, 55, 47, 46, 45, 53, 61, 60, 52, 44,
     36, 37, 38, 39, 56, 48, 49, 57, 58, 50, 42, 41, 40, 32, 33, 34, 35, 43, 51, 59},
    {0,  1,  8,  9,  16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 58, 59, 50, 51, 42, 43,
     34, 35, 26, 27, 18, 19, 10, 11, 2,  3,  4,  5,  12, 13, 20, 21, 28, 29, 36, 37, 44, 45,
     52, 53, 60, 61, 62, 63, 54, 55, 46, 47, 38, 39, 30, 31, 22, 23, 14, 15, 6,  7},
};

// Intra base quantiser values in raster order (row * 8 + column); BuildQuant scales them into the
// 16 intra matrices.
constexpr uint8_t kIntraBase[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
                                    27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
                                    29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
                                    35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};
// Inter counterpart of kIntraBase, used by WriterQuantMatrix(true, ...).
constexpr uint8_t kInterBase[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                    23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                    25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};
// Scales 1, 4/3, 5/3, 2, 8/3, 7/2, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44 as numerator, denominator.
constexpr uint32_t kScale[16][2] = {{1, 1},  {4, 3},  {5, 3},  {2, 1}, {8, 3},  {7, 2},
                                    {4, 1},  {5, 1},  {6, 1},  {8, 1}, {12, 1}, {17, 1},
                                    {22, 1}, {28, 1}, {34, 1}, {44, 1}};

using QuantSet = std::array<std::array<uint32_t, 64>, 16>;

// Entry (r, j) of set q is 65536 * base * a[r] * a[j] * scale / 16, where a[0] is 1 and a[k] is
// sqrt(2) * cos(k * pi / 16). For example, q 0 with base 16 at (0, 0) gives exactly 65536.
QuantSet BuildQuant(const uint8_t* base) {
  const double pi = std::acos(-1.0);
  double a[8];
  a[0] = 1.0;
  for (int k = 1; k < 8; ++k) a[k] = std::sqrt(2.0) * std::cos(k * pi / 16.0);
  QuantSet set;
  for (int q = 0; q < 16; ++q) {
    for (int r = 0; r < 8; ++r) {
      for (int j = 0; j < 8; ++j) {
        double v = 65536.0 * kScale[q][0];
        v = v * base[r * 8 + j];
        v = v / 16.0;
        v = v * a[r];
        v = v * a[j];
        v = v / kScale[q][1];
        // The value is rounded to single precision first and only then to the nearest integer;
        // rounding the double directly can give a result one off for some entries.
        const float single = static_cast<float>(v);
        set[q][r * 8 + j] = static_cast<uint32_t>(std::floor(static_cast<double>(single) + 0.5));
      }
    }
  }
  return set;
}

// Signed 32-bit arithmetic that wraps like the machine's.
int32_t Wrap(int64_t v) {
  // Keeps only the low 32 bits, so results overflow as two's-complement machine arithmetic would
  // instead of being undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
int32_t Mul(int32_t x, int32_t k) {
  // The constants passed here are fixed-point factors with 11 fractional bits, so the wrapped
  // product is shifted right by 11 (an arithmetic shift that rounds toward minus infinity).
  return Wrap(int64_t{x} * k) >> 11;
}

// One 8-point pass of the inverse transform as a butterfly. Outputs d[k] and d[7 - k] share the
// same even part and differ in the sign of the odd part. Every intermediate value wraps to 32
// bits.
void Transform1D(const int32_t s[8], int32_t d[8]) {
  const int32_t a0 = Wrap(int64_t{s[0]} + s[4]), a1 = Wrap(int64_t{s[0]} - s[4]);
  const int32_t a2 = Wrap(int64_t{s[2]} + s[6]), a3 = Mul(Wrap(int64_t{s[2]} - s[6]), 2896);
  const int32_t a4 = Wrap(int64_t{s[5]} + s[3]), a5 = Wrap(int64_t{s[5]} - s[3]);
  const int32_t a6 = Wrap(int64_t{s[1]} + s[7]), a7 = Wrap(int64_t{s[1]} - s[7]);
  const int32_t b0 = Wrap(int64_t{a4} + a6);
  const int32_t b1 = Mul(Wrap(int64_t{a5} + a7), 3784);
  const int32_t b2 = Wrap(int64_t{Mul(a5, -5352)} - b0 + b1);
  const int32_t b3 = Wrap(int64_t{Mul(Wrap(int64_t{a6} - a4), 2896)} - b2);
  const int32_t b4 = Wrap(int64_t{Mul(a7, 2217)} + b3 - b1);
  d[0] = Wrap(int64_t{a0} + a2 + b0);
  d[1] = Wrap(int64_t{a1} + a3 - a2 + b2);
  d[2] = Wrap(int64_t{a1} - a3 + a2 + b3);
  d[3] = Wrap(int64_t{a0} - a2 - b4);
  d[4] = Wrap(int64_t{a0} - a2 + b4);
  d[5] = Wrap(int64_t{a1} - a3 + a2 - b3);
  d[6] = Wrap(int64_t{a1} + a3 - a2 - b2);
  d[7] = Wrap(int64_t{a0} + a2 - b0);
}

// Holds the evolving PlaneModel while Run walks the plane once. plane_ and reference_ are
// references, so the caller's description and reference must outlive the Modeller.
class Modeller {
 public:
  Modeller(const PlaneDesc& plane, bool old_layout, const std::vector<uint8_t>& reference,
           const std::vector<uint8_t>& target_before, uint32_t map_step, bool same_buffer)
      : plane_(plane),
        old_layout_(old_layout),
        stride_(plane.stride ? plane.stride : plane.width),
        same_buffer_(same_buffer),
        map_step_(map_step),
        reference_(reference) {
    // Every pixel starts as exact. Only an overlapping same-buffer copy, a block Build refuses, or
    // an inter block with raw coefficient bits clears the flag.
    model_.pixels = target_before;
    model_.predicted.assign(target_before.size(), 1);
    // With map step 1 one cell covers a 16x16 area and with step 2 one 8x8 block. For example,
    // width 64 gives (8 + 1) / 2 = 4 columns with step 1 and (16 + 1) / 2 = 8 with step 2.
    model_.map_columns = map_step == 0 ? 1 : (plane.width / 8 * map_step + 1) / 2;
    const uint32_t map_rows = map_step == 0   ? 1
                              : map_step == 2 ? plane.height / 8
                                              : (plane.height / 8 + 1) / 2;
    model_.map.assign(size_t{model_.map_columns} * map_rows, 0);
  }

  PlaneModel Run() {
    uint32_t map_row = 0;
    // Rows are 8 pixels high. Description rows beyond the plane's height are ignored, and blocks
    // past the width in a row are skipped.
    for (uint32_t r = 0; r < plane_.rows.size() && r * 8 < plane_.height; ++r) {
      const uint32_t y = r * 8;
      uint32_t x = 0;
      for (const BlockDesc& b : plane_.rows[r]) {
        if (x >= plane_.width) break;
        x += Block(b, x, y, map_row);
      }
      // With step 1 the map row advances only after an odd block row, so a pair of block rows
      // shares map row cells; with step 0 it never advances.
      if (map_step_ == 2 || (map_step_ == 1 && (y & 8))) ++map_row;
    }
    return model_;
  }

 private:
  uint8_t& Cell(uint32_t map_row, uint32_t x) {
    // Without a map every block uses the single cell.
    if (map_step_ == 0) return model_.map[0];
    return model_.map[size_t{map_row} * model_.map_columns + (x / 8 * map_step_) / 2];
  }

  // With a shared buffer, copies read the model's current pixels, so they see what earlier blocks
  // of this plane wrote.
  uint8_t RefPixel(int64_t at) const { return same_buffer_ ? model_.pixels[at] : reference_[at]; }
  // A separate reference counts as exact. A shared buffer passes on the source pixel's own flag,
  // so an unpredicted pixel stays unpredicted when copied.
  uint8_t RefKnown(int64_t at) const { return same_buffer_ ? model_.predicted[at] : 1; }

  uint8_t ColourOf(uint8_t c) const {
    return ColourOfValue(ColourValueFor(c, old_layout_), old_layout_);
  }

  // True when an 8x8 block at `from` shares a pixel with the one at `to`.
  bool Overlaps(int64_t from, int64_t to) const {
    for (int i = 0; i < 64; ++i) {
      // d is the pixel's offset from the target block's corner; it lies inside that block when its
      // row and column within the stride are both below 8.
      const int64_t d = from + (i / 8) * int64_t{stride_} + i % 8 - to;
      if (d >= 0 && d / stride_ < 8 && d % stride_ < 8) return true;
    }
    return false;
  }

  // Copies an 8x8 block from the reference at `from` to the target at `to`. Within one buffer an
  // overlapping copy depends on the decoder's copy order, so its result is not predicted.
  void Copy(int64_t from, int64_t to) {
    const bool unsure = same_buffer_ && from != to && Overlaps(from, to);
    // All 64 source pixels are read before any is written. An exact self-copy (from == to, as for
    // skip) therefore leaves the block unchanged, and its flags keep their old values.
    uint8_t pixels[64], known[64];
    for (int i = 0; i < 64; ++i) {
      pixels[i] = RefPixel(from + (i / 8) * int64_t{stride_} + i % 8);
      known[i] = unsure ? 0 : RefKnown(from + (i / 8) * int64_t{stride_} + i % 8);
    }
    for (int i = 0; i < 64; ++i) {
      const int64_t at = to + (i / 8) * int64_t{stride_} + i % 8;
      model_.pixels[at] = pixels[i];
      model_.predicted[at] = known[i];
    }
  }

  // Builds the 8x8 block of a data type; false for transform blocks.
  bool Build(uint8_t type, const BlockDesc& b, uint8_t out[64]) const {
    switch (type) {
      case kBlockRun: {
        const std::array<uint8_t, 64>& order = WriterRunOrder(b.run_pattern);
        uint32_t pos = 0;
        for (const RunDesc& run : b.runs) {
          // A single-colour run repeats colours[0]; otherwise each pixel takes its own colour.
          // Pixels beyond 64 are dropped.
          for (uint32_t k = 0; k < run.length && pos < 64; ++k, ++pos) {
            out[order[pos]] = ColourOf(run.single ? run.colours[0] : run.colours[k]);
          }
        }
        // When the runs cover exactly 63 pixels, the final position takes run_last_colour. With
        // fewer, the remaining positions keep out's earlier contents, which Block zeroes.
        if (pos == 63) out[order[63]] = ColourOf(b.run_last_colour);
        return true;
      }
      case kBlockFill:
        for (int i = 0; i < 64; ++i) out[i] = ColourOf(b.colour);
        return true;
      case kBlockPattern:
        for (int i = 0; i < 64; ++i) {
          // Bit (i % 8) of row byte pattern[i / 8] chooses colour_b when set and colour_a when
          // clear.
          out[i] = ColourOf(((b.pattern[i / 8] >> (i % 8)) & 1) ? b.colour_b : b.colour_a);
        }
        return true;
      case kBlockRaw:
        for (int i = 0; i < 64; ++i) out[i] = ColourOf(b.pixels[i]);
        return true;
      case kBlockIntra: {
        // Raw coefficient bits are not modelled, so the caller marks the block's pixels as not
        // predicted.
        if (!b.raw_coefficient_bits.empty()) return false;
        int32_t p[64];
        WriterInverseTransform(b.coefficients, WriterQuantMatrix(false, b.quantiser), p);
        // Transform output is truncated to its low 8 bits, not clamped.
        for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(p[i]);
        return true;
      }
      default:
        return false;
    }
  }

  void Put(const uint8_t* block, bool known, int64_t to, uint32_t scale) {
    // Each source pixel becomes a scale x scale square. For example, with scale 2, i = 17 gives
    // row 1 and column 1, both read from block[0].
    for (uint32_t i = 0; i < 64 * scale * scale; ++i) {
      const uint32_t row = i / (8 * scale), col = i % (8 * scale);
      const int64_t at = to + row * int64_t{stride_} + col;
      model_.pixels[at] = block[(row / scale) * 8 + col / scale];
      model_.predicted[at] = known;
    }
  }

  // Applies one block at (x, y); returns the pixels it advances.
  uint32_t Block(const BlockDesc& b, uint32_t x, uint32_t y, uint32_t map_row) {
    const int64_t at = int64_t{y} * stride_ + x;
    uint8_t block[64] = {};
    switch (b.type) {
      case kBlockSkip:
        // A skipped block counts as unchanged only while its map cell is still 0, that is, while
        // no earlier block in that cell changed anything.
        if (map_step_ == 0 || Cell(map_row, x) == 0) ++model_.unchanged_blocks;
        // A self-copy. With a separate reference it takes the reference's pixels as exact; with a
        // shared buffer it leaves the block as it was.
        Copy(at, at);
        return 8;
      case kBlockScaled: {
        // A scaled block needs 16 columns; with fewer left it does nothing and advances only 8.
        if (plane_.width - x < 16) return 8;
        // On the upper row of a pair, a data sub-type needs 16 rows for its 16x16 output;
        // otherwise the block is dropped and advances 8.
        if (!(y & 8) && IsData(b.sub_type) && plane_.height - y < 16) return 8;
        Cell(map_row, x) = 1;
        Cell(map_row, x + 8) = 1;
        // On the lower row of a pair the block only marks cells and advances 16; its pixels were
        // written by the upper row's 16x16 Put.
        if (y & 8) return 16;
        // Sub-types other than the data types leave the pixels and their flags as they were.
        if (IsData(b.sub_type)) Put(block, Build(b.sub_type, b, block), at, 2);
        return 16;
      }
      case kBlockMotion:
      case kBlockResidue:
      case kBlockInter: {
        // The cell is marked even when the source is refused below.
        Cell(map_row, x) = 1;
        const int64_t source = at + b.x_offset + int64_t{b.y_offset} * stride_;
        // last is the linear offset of the bottom-right 8x8 block. For example, stride 64, width
        // 64 and height 48 give 64 * 40 + 56 = 2616. Only the linear offset is tested, and a
        // refused source leaves the target untouched.
        const int64_t last = int64_t{stride_} * (plane_.height - 8) + plane_.width - 8;
        if (source < 0 || source > last) return 8;
        if (b.type == kBlockMotion) {
          Copy(source, at);
        } else if (b.type == kBlockResidue) {
          const uint32_t limit = b.residue_limit == BlockDesc::kAutoResidueLimit
                                     ? ResidueLimitFor(b.residue)
                                     : b.residue_limit;
          // Residue values as WriteResidueBits produces them for this limit; they are added to the
          // copied pixels with 8-bit wraparound.
          const std::array<int8_t, 64> residue = WriteResidueBits(nullptr, b.residue, limit);
          Copy(source, at);
          for (int i = 0; i < 64; ++i) {
            uint8_t& p = model_.pixels[at + (i / 8) * int64_t{stride_} + i % 8];
            p = static_cast<uint8_t>(p + residue[i]);
          }
        } else {
          Copy(source, at);
          int32_t p[64];
          WriterInverseTransform(b.coefficients, WriterQuantMatrix(true, b.quantiser), p);
          for (int i = 0; i < 64; ++i) {
            const int64_t pixel = at + (i / 8) * int64_t{stride_} + i % 8;
            model_.pixels[pixel] = static_cast<uint8_t>(model_.pixels[pixel] + p[i]);
            // The copy and the transform are still applied, but raw coefficient bits mean the
            // modelled pixels are not predicted.
            if (!b.raw_coefficient_bits.empty()) model_.predicted[pixel] = 0;
          }
        }
        return 8;
      }
      case kBlockRun:
      case kBlockIntra:
      case kBlockFill:
      case kBlockPattern:
      case kBlockRaw:
        Cell(map_row, x) = 1;
        // Build's result becomes the known flag, so a block Build refuses writes its zeroed array
        // marked not predicted.
        Put(block, Build(b.type, b, block), at, 1);
        return 8;
      default:
        return 8;
    }
  }

  // Types whose pixels Build can produce from the description alone.
  static bool IsData(uint8_t t) {
    return t == kBlockRun || t == kBlockIntra || t == kBlockFill || t == kBlockPattern ||
           t == kBlockRaw;
  }

  const PlaneDesc& plane_;
  const bool old_layout_;
  const uint32_t stride_;
  const bool same_buffer_;
  const uint32_t map_step_;
  const std::vector<uint8_t>& reference_;
  PlaneModel model_;
};

}  // namespace

// The table is copied into std::array form once, on first call. index & 15 maps any index to one
// of the 16 orders.
const std::array<uint8_t, 64>& WriterRunOrder(uint32_t index) {
  static const auto orders = [] {
    std::array<std::array<uint8_t, 64>, 16> out;
    for (int i = 0; i < 16; ++i) {
      for (int k = 0; k < 64; ++k) out[i][k] = kRunOrders[i][k];
    }
    return out;
  }();
  return orders[index & 15];
}

// Both sets are built on first use. index & 15 keeps any quantiser index within the 16 scales.
const std::array<uint32_t, 64>& WriterQuantMatrix(bool inter, uint32_t index) {
  static const QuantSet intra = BuildQuant(kIntraBase);
  static const QuantSet inter_set = BuildQuant(kInterBase);
  return (inter ? inter_set : intra)[index & 15];
}

// Columns first, then rows. Each coefficient is scaled by its matrix entry and shifted right by
// 11, and the final output is (d + 127) >> 8. For example, a lone first coefficient c with entry
// 65536 gives 32c in every column and row pass, and then (32c + 127) >> 8: 1 for c = 8 and 2 for c
// = 16.
void WriterInverseTransform(const std::array<int16_t, 64>& coefficients,
                            const std::array<uint32_t, 64>& matrix, int32_t out[64]) {
  int32_t middle[64];
  for (int j = 0; j < 8; ++j) {
    int32_t s[8], d[8];
    for (int r = 0; r < 8; ++r) {
      // Dequantisation wraps to 32 bits before the shift, like every other step of the transform.
      s[r] = Wrap(int64_t{coefficients[r * 8 + j]} * static_cast<int32_t>(matrix[r * 8 + j])) >> 11;
    }
    Transform1D(s, d);
    for (int r = 0; r < 8; ++r) middle[r * 8 + j] = d[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t d[8];
    Transform1D(middle + r * 8, d);
    for (int j = 0; j < 8; ++j) out[r * 8 + j] = Wrap(int64_t{d[j]} + 127) >> 8;
  }
}

PlaneModel ModelPlane(const PlaneDesc& plane, bool old_layout,
                      const std::vector<uint8_t>& reference,
                      const std::vector<uint8_t>& target_before, uint32_t map_step,
                      bool same_buffer) {
  // The Modeller is temporary; Run returns the model by value, so nothing refers to the caller's
  // buffers afterwards.
  return Modeller(plane, old_layout, reference, target_before, map_step, same_buffer).Run();
}

}  // namespace vorn
