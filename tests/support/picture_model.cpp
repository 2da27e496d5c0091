/*
 * Computes what a plane must look like after decoding a PlaneDesc, using its own code apart from
 * the decoder's, so tests can compare the two. Modeller walks the block rows in the decoder's
 * order, starting from a copy of target_before. It keeps three results as it goes: the pixels, a
 * per-pixel flag that says whether the value is exact, and the changed-area map. With same_buffer,
 * copies read from the model being built. Earlier blocks therefore feed later copies, and any
 * uncertain pixels stay uncertain after being copied. WriterInverseTransform is a separate integer
 * 8x8 inverse transform that uses 1/2048 fixed point.
 */
#include "support/picture_model.h"

#include "encode/picture_coefficients.h"
#include "video/plane_decoder.h"
#include "video/transform.h"

namespace vorn {
namespace {

// Signed 32-bit arithmetic that wraps like the machine's.
int32_t Wrap(int64_t v) {
  // Keeps the low 32 bits as a signed value. For example, 2^31 becomes -2^31.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
int32_t Mul(int32_t x, int32_t k) {
  // k is in units of 1/2048: the product wraps to 32 bits and is then shifted right by 11. For
  // example, x = 2048 returns k.
  return Wrap(int64_t{x} * k) >> 11;
}

// Each sum goes through Wrap, so extreme coefficients overflow the same way that 32-bit arithmetic
// does.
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
  // The outputs pair up as d[k] and d[7 - k], which share terms with opposite signs.
  d[0] = Wrap(int64_t{a0} + a2 + b0);
  d[1] = Wrap(int64_t{a1} + a3 - a2 + b2);
  d[2] = Wrap(int64_t{a1} - a3 + a2 + b3);
  d[3] = Wrap(int64_t{a0} - a2 - b4);
  d[4] = Wrap(int64_t{a0} - a2 + b4);
  d[5] = Wrap(int64_t{a1} - a3 + a2 - b3);
  d[6] = Wrap(int64_t{a1} + a3 - a2 - b2);
  d[7] = Wrap(int64_t{a0} + a2 - b0);
}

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
    model_.pixels = target_before;
    // Pixels that no block touches keep their old values exactly, so every flag starts at 1.
    model_.predicted.assign(target_before.size(), 1);
    // Step 1 gives one cell per two 8-pixel columns, and step 2 gives one per column. For example,
    // width 40 gives 3 cells at step 1 and 5 at step 2. Step 0 keeps a single cell.
    model_.map_columns = map_step == 0 ? 1 : (plane.width / 8 * map_step + 1) / 2;
    const uint32_t map_rows = map_step == 0   ? 1
                              : map_step == 2 ? plane.height / 8
                                              : (plane.height / 8 + 1) / 2;
    model_.map.assign(size_t{model_.map_columns} * map_rows, 0);
  }

  PlaneModel Run() {
    uint32_t map_row = 0;
    // Rows below the height are ignored, and so are blocks once x reaches the width. Each block
    // returns how far x moves.
    for (uint32_t r = 0; r < plane_.rows.size() && r * 8 < plane_.height; ++r) {
      const uint32_t y = r * 8;
      uint32_t x = 0;
      for (const BlockDesc& b : plane_.rows[r]) {
        if (x >= plane_.width) break;
        x += Block(b, x, y, map_row);
      }
      // At step 2 the map moves to the next row after every block row, and at step 1 after every
      // odd row.
      if (map_step_ == 2 || (map_step_ == 1 && (y & 8))) ++map_row;
    }
    return model_;
  }

 private:
  uint8_t& Cell(uint32_t map_row, uint32_t x) {
    if (map_step_ == 0) return model_.map[0];
    // The column is x / 8 * step / 2. At step 1, blocks 0 and 1 share cell 0; at step 2, each
    // block has its own cell.
    return model_.map[size_t{map_row} * model_.map_columns + (x / 8 * map_step_) / 2];
  }

  uint8_t RefPixel(int64_t at) const { return same_buffer_ ? model_.pixels[at] : reference_[at]; }
  uint8_t RefKnown(int64_t at) const { return same_buffer_ ? model_.predicted[at] : 1; }

  uint8_t ColourOf(uint8_t c) const {
    return ColourOfValue(ColourValueFor(c, old_layout_), old_layout_);
  }

  // True when an 8x8 block at `from` shares a pixel with the one at `to`.
  bool Overlaps(int64_t from, int64_t to) const {
    for (int i = 0; i < 64; ++i) {
      // A pixel lies in the block at `to` when its offset from `to` falls within 8 rows and 8
      // columns.
      const int64_t d = from + (i / 8) * int64_t{stride_} + i % 8 - to;
      if (d >= 0 && d / stride_ < 8 && d % stride_ < 8) return true;
    }
    return false;
  }

  // Copies an 8x8 block from the reference at `from` to the target at `to`. Within one buffer an
  // overlapping copy depends on the decoder's copy order, so its result is not predicted.
  void Copy(int64_t from, int64_t to) {
    // A copy onto itself (from == to) simply keeps the pixels and their flags.
    const bool unsure = same_buffer_ && from != to && Overlaps(from, to);
    // All 64 values are read before any is written, so the model itself does not depend on copy
    // order.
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
        // Runs fill positions in the order of the table. Lengths past 64 are dropped, and
        // positions no run reaches keep the zeros that Block starts with.
        const uint8_t* order = run_patterns[b.run_pattern & 15];
        uint32_t pos = 0;
        for (const RunDesc& run : b.runs) {
          for (uint32_t k = 0; k < run.length && pos < 64; ++k, ++pos) {
            out[order[pos]] = ColourOf(run.single ? run.colours[0] : run.colours[k]);
          }
        }
        // When the runs stop exactly at 63, the last position takes run_last_colour.
        if (pos == 63) out[order[63]] = ColourOf(b.run_last_colour);
        return true;
      }
      case kBlockFill:
        for (int i = 0; i < 64; ++i) out[i] = ColourOf(b.colour);
        return true;
      case kBlockPattern:
        for (int i = 0; i < 64; ++i) {
          out[i] = ColourOf(((b.pattern[i / 8] >> (i % 8)) & 1) ? b.colour_b : b.colour_a);
        }
        return true;
      case kBlockRaw:
        for (int i = 0; i < 64; ++i) out[i] = ColourOf(b.pixels[i]);
        return true;
      case kBlockIntra: {
        // Blocks sent as raw coefficient bits are not computed. Returning false makes Put mark the
        // pixels as unknown.
        if (!b.raw_coefficient_bits.empty()) return false;
        int32_t p[64];
        WriterInverseTransform(b.coefficients, IntraQuant(b.quantiser), p);
        // Only the low 8 bits are kept. For example, 260 becomes 4 and -1 becomes 255.
        for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(p[i]);
        return true;
      }
      default:
        return false;
    }
  }

  // Scale 2 repeats each source pixel over a 2x2 square. For example, i = 17 gives row 1 and
  // column 1, which both read block[0].
  void Put(const uint8_t* block, bool known, int64_t to, uint32_t scale) {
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
        // A skip counts as unchanged only where the map cell is still 0, or where there is no map.
        // Copy(at, at) keeps the current pixels and flags.
        if (map_step_ == 0 || Cell(map_row, x) == 0) ++model_.unchanged_blocks;
        Copy(at, at);
        return 8;
      case kBlockScaled: {
        // This matches the generator: a scaled block too close to the right edge advances 8 and
        // sets no map cells.
        if (plane_.width - x < 16) return 8;
        if (!(y & 8) && IsData(b.sub_type) && plane_.height - y < 16) return 8;
        // Both 8-wide halves are marked. At step 1 they share one cell.
        Cell(map_row, x) = 1;
        Cell(map_row, x + 8) = 1;
        // The upper row's Put at scale 2 already covered all 16 rows.
        if (y & 8) return 16;
        // Sub-types without data mark the map but leave the pixels alone.
        if (IsData(b.sub_type)) Put(block, Build(b.sub_type, b, block), at, 2);
        return 16;
      }
      case kBlockMotion:
      case kBlockResidue:
      case kBlockInter: {
        Cell(map_row, x) = 1;
        const int64_t source = at + b.x_offset + int64_t{b.y_offset} * stride_;
        // `last` is the highest start position for an 8x8 block inside the plane. A source outside
        // 0..last changes no pixels, but the map cell stays marked.
        const int64_t last = int64_t{stride_} * (plane_.height - 8) + plane_.width - 8;
        if (source < 0 || source > last) return 8;
        if (b.type == kBlockMotion) {
          Copy(source, at);
        } else if (b.type == kBlockResidue) {
          const uint32_t limit = b.residue_limit == BlockDesc::kAutoResidueLimit
                                     ? ResidueLimitFor(b.residue)
                                     : b.residue_limit;
          // With no output, this call is used only for the residue values it returns once `limit`
          // is applied.
          const std::array<int8_t, 64> residue = WriteResidueBits(nullptr, b.residue, limit);
          Copy(source, at);
          for (int i = 0; i < 64; ++i) {
            uint8_t& p = model_.pixels[at + (i / 8) * int64_t{stride_} + i % 8];
            // The addition wraps modulo 256.
            p = static_cast<uint8_t>(p + residue[i]);
          }
        } else {
          Copy(source, at);
          int32_t p[64];
          WriterInverseTransform(b.coefficients, InterQuant(b.quantiser), p);
          for (int i = 0; i < 64; ++i) {
            const int64_t pixel = at + (i / 8) * int64_t{stride_} + i % 8;
            model_.pixels[pixel] = static_cast<uint8_t>(model_.pixels[pixel] + p[i]);
            // The value is still computed, but raw coefficient bits make it unknown.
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
        Put(block, Build(b.type, b, block), at, 1);
        return 8;
      default:
        // Any other type advances 8 pixels and leaves the pixels, flags and map unchanged.
        return 8;
    }
  }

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

void WriterInverseTransform(const std::array<int16_t, 64>& coefficients, const uint32_t matrix[64],
                            int32_t out[64]) {
  // The columns are transformed into `middle` first, then the rows of `middle` give the output.
  int32_t middle[64];
  for (int j = 0; j < 8; ++j) {
    int32_t s[8], d[8];
    for (int r = 0; r < 8; ++r) {
      // Each coefficient is dequantised by its matrix entry, wrapped to 32 bits and shifted right
      // by 11.
      s[r] = Wrap(int64_t{coefficients[r * 8 + j]} * static_cast<int32_t>(matrix[r * 8 + j])) >> 11;
    }
    Transform1D(s, d);
    for (int r = 0; r < 8; ++r) middle[r * 8 + j] = d[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t d[8];
    Transform1D(middle + r * 8, d);
    // Adding 127 and then shifting right by 8 scales the result down. For example, 256 gives 383
    // >> 8 = 1.
    for (int j = 0; j < 8; ++j) out[r * 8 + j] = Wrap(int64_t{d[j]} + 127) >> 8;
  }
}

PlaneModel ModelPlane(const PlaneDesc& plane, bool old_layout,
                      const std::vector<uint8_t>& reference,
                      const std::vector<uint8_t>& target_before, uint32_t map_step,
                      bool same_buffer) {
  return Modeller(plane, old_layout, reference, target_before, map_step, same_buffer).Run();
}

}  // namespace vorn
