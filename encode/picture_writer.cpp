/*
 * Builds picture packets from block-by-block descriptions, one plane at a time: alpha, luma, then
 * the two chroma planes. For each plane, PlaneCoder first walks the block rows, collecting the
 * values each row takes from the shared streams and writing each block's own bits into a per-row
 * writer. It then plans where the decoder reads each stream's batches and encodes them as Tokens.
 * Codes stay symbolic until every value is known, so FittedTrees can fit one tree per slot to the
 * counts. EmitTokens then writes the tree descriptions and resolves the codes. Options can
 * randomise the batch layout and inject stream damage from a seed.
 */
#include "encode/picture_writer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/frame_planes.h"
#include "encode/picture_coefficients.h"
#include "encode/picture_random.h"

namespace vorn {
namespace {

// Tree slots: the trees a code can be written with.
constexpr int kSlotBlockTypes = 0;
constexpr int kSlotSubblockTypes = 1;
// Sixteen slots (2..17), one per high nibble of the previous colour, which is why the plain colour
// tree sits at 18.
constexpr int kSlotColourHigh = 2;  // 16 slots, by last high nibble
constexpr int kSlotColours = 18;
constexpr int kSlotPatterns = 19;
constexpr int kSlotXOffsets = 20;
constexpr int kSlotYOffsets = 21;
constexpr int kSlotRuns = 22;
// The number of trees a plane header describes; EmitTokens writes them in this slot order.
constexpr int kSlotCount = 23;

// Indexed by the PictureStream value, for the error messages of BatchEnd.
const char* const kStreamNames[kPictureStreamCount] = {"block_types", "subblock_types", "colours",
                                                       "patterns",    "x_offsets",      "y_offsets",
                                                       "intra_dc",    "inter_dc",       "runs"};

// Slots 2..17 all report under one name, since the error text does not say which high nibble chose
// the tree.
const char* SlotName(int slot) {
  if (slot == kSlotBlockTypes) return "block_types";
  if (slot == kSlotSubblockTypes) return "subblock_types";
  if (slot < kSlotColours) return "colour high nibbles";
  if (slot == kSlotColours) return "colours";
  if (slot == kSlotPatterns) return "patterns";
  if (slot == kSlotXOffsets) return "x_offsets";
  if (slot == kSlotYOffsets) return "y_offsets";
  return "runs";
}

// Bits needed for a magnitude (0 for 0).
uint32_t BitLength(uint32_t v) {
  // Counts shifts until the value is gone, e.g. 5 (101) gives 3 and 0 gives 0.
  uint32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// One item of the plane's bit stream before the trees are known.
struct Token {
  // kBits writes `value` in `arg` bits; kCode writes `value` later with the tree of slot `arg`;
  // kRowBits appends row_bits[value], the block bits of that row.
  enum Kind : uint8_t { kBits, kCode, kRowBits };
  Kind kind;
  uint8_t arg;  // bit count, or tree slot
  uint32_t value;
};

// Converts a stream to its index into needs_, limit tables and kStreamNames.
int S(PictureStream s) {
  return static_cast<int>(s);
}

// Tracks whether a growing list of values still fits one batch of a stream.
struct BatchCheck {
  PictureStream stream;
  uint32_t max_count;
  uint32_t count = 0;
  int32_t first = 0;
  int32_t last = 0;
  bool uniform = true;
  bool has_run_value = false;  // a block type 12..15: only a fill batch can carry it
  bool bad_delta = false;      // two DC values 32768 apart

  // Returns a copy with `values` appended, so a caller can test a longer batch and keep the old
  // check if it fails. The cast to int16_t maps any difference of 32768 modulo 65536 to -32768,
  // whose magnitude needs 16 bits while EncodeDc's width field holds at most 15.
  BatchCheck Extended(const std::vector<int32_t>& values) const {
    BatchCheck c = *this;
    for (int32_t v : values) {
      if (c.count == 0) {
        c.first = v;
      } else {
        if (v != c.last) c.uniform = false;
        if (static_cast<int16_t>(v - c.last) == -32768) c.bad_delta = true;
      }
      // Set for any stream, but Problem consults it only for the two type streams.
      if (v >= 12) c.has_run_value = true;
      c.last = v;
      ++c.count;
    }
    return c;
  }

  // "" when the values fit, else why not.
  std::string Problem() const {
    // max_count is the smaller of the stream's capacity and the largest count its count field can
    // hold.
    if (count > max_count) return "more values than one batch holds";
    if ((stream == PictureStream::kBlockTypes || stream == PictureStream::kSubblockTypes) &&
        has_run_value && !uniform) {
      return "types 12..15 mixed with other types";
    }
    // The first value of a DC batch is written raw: intra in 11 bits (0..2047), inter as a 10-bit
    // magnitude plus a sign.
    if (stream == PictureStream::kIntraDc && count > 0 && (first < 0 || first > 2047)) {
      return "intra DC starting a batch outside 0..2047";
    }
    if (stream == PictureStream::kInterDc && count > 0 && (first < -1023 || first > 1023)) {
      return "inter DC starting a batch outside -1023..1023";
    }
    if (bad_delta) return "consecutive DC values 32768 apart";
    return "";
  }
};

// Turns the values of one batch into tokens, in the form the options pick.
class BatchEncoder {
 public:
  // Tokens go into the caller's vector; old_layout selects the colour value mapping of
  // ColourValueFor.
  BatchEncoder(std::vector<Token>& tokens, bool old_layout)
      : tokens_(tokens), old_layout(old_layout) {}

  // Decides each optional form, such as fill or run codes; the default keeps the preferred form,
  // and PlaneCoder replaces it to draw random choices under the mixed policy.
  std::function<bool(bool)> choose = [](bool preferred) { return preferred; };
  WriterRandom* widen = nullptr;  // when set, DC group widths are sometimes one more than needed
  bool fill_batches = true;
  bool block_type_runs = true;
  // High nibble of the last colour coded, which picks the tree for the next high nibble;
  // WriteBatch carries it across separate batches.
  uint8_t last_high = 0;

  void Bits(uint32_t value, uint32_t n) { tokens_.push_back({Token::kBits, uint8_t(n), value}); }
  void Code(int slot, uint32_t value) { tokens_.push_back({Token::kCode, uint8_t(slot), value}); }

  // Writes a batch's fill flag: set when all its values are equal and the fill form is chosen
  // (always when `forced`).
  bool FillFlag(const std::vector<int32_t>& v, bool forced = false) {
    // The flag bit is written for every batch: 0 when the values differ or the plain form is
    // chosen.
    const bool uniform = std::all_of(v.begin(), v.end(), [&](int32_t x) { return x == v[0]; });
    const bool fill = uniform && (forced || choose(fill_batches));
    Bits(fill ? 1 : 0, 1);
    return fill;
  }

  void EncodeTypes(int slot, const std::vector<int32_t>& v) {
    // A first value of 12..15 forces the fill form; BatchCheck has already refused batches that
    // mix such values with others.
    if (FillFlag(v, v[0] >= 12)) {  // run values 12..15 have no other form
      Bits(static_cast<uint32_t>(v[0]), 4);
      return;
    }
    // The run codes 12..15 repeat the last value 4, 8, 12 or 32 times, taking the largest that
    // fits. For example, 10 repeats of the last value give code 13 (8 values), and the remaining 2
    // are coded one by one. `last` starts at 0, so leading zeros can also be run-coded.
    const bool runs = choose(block_type_runs);
    int32_t last = 0;
    size_t i = 0;
    while (i < v.size()) {
      size_t repeat = 0;
      while (i + repeat < v.size() && v[i + repeat] == last) ++repeat;
      if (runs && repeat >= 4) {
        const uint32_t code = repeat >= 32 ? 15 : repeat >= 12 ? 14 : repeat >= 8 ? 13 : 12;
        static constexpr size_t kRunLength[4] = {4, 8, 12, 32};
        Code(slot, code);
        i += kRunLength[code - 12];
        continue;
      }
      Code(slot, static_cast<uint32_t>(v[i]));
      last = v[i];
      ++i;
    }
  }

  void EncodeColour(uint8_t colour) {
    // The high nibble is coded with the tree chosen by the previous high nibble, and the low
    // nibble with the one colour tree.
    const uint8_t value = ColourValueFor(colour, old_layout);
    Code(kSlotColourHigh + last_high, value >> 4);
    Code(kSlotColours, value & 15);
    last_high = value >> 4;
  }

  void EncodeOffsets(int slot, const std::vector<int32_t>& v) {
    // A sign bit follows only nonzero magnitudes; the fill form writes its magnitude raw in 4 bits
    // instead of a code.
    auto sign = [&](int32_t m) {
      if (m != 0) Bits(m < 0 ? 1 : 0, 1);
    };
    if (FillFlag(v)) {
      Bits(static_cast<uint32_t>(std::abs(v[0])), 4);
      sign(v[0]);
      return;
    }
    for (int32_t m : v) {
      Code(slot, static_cast<uint32_t>(std::abs(m)));
      sign(m);
    }
  }

  // After the raw first value, deltas go in groups of up to 8. Each group starts with a 4-bit
  // width, the bit length of its largest magnitude, then gives each delta as magnitude plus a sign
  // for nonzero ones. For example, deltas 3 and -5 give width 3, then 011, 101 and a sign bit 1.
  // Width 0 means the whole group is zero and nothing more is written.
  void EncodeDc(bool inter, const std::vector<int32_t>& v) {
    if (inter) {
      Bits(static_cast<uint32_t>(std::abs(v[0])), 10);
      if (v[0] != 0) Bits(v[0] < 0 ? 1 : 0, 1);
    } else {
      Bits(static_cast<uint32_t>(v[0]), 11);
    }
    for (size_t start = 1; start < v.size(); start += 8) {
      const size_t end = std::min(v.size(), start + 8);
      uint32_t width = 0;
      std::array<int32_t, 8> delta{};
      for (size_t k = start; k < end; ++k) {
        delta[k - start] = static_cast<int16_t>(v[k] - v[k - 1]);
        width = std::max(width, BitLength(static_cast<uint32_t>(std::abs(delta[k - start]))));
      }
      // Under the mixed policy a group is one bit wider than needed about one time in four, which
      // stays below the 4-bit limit of 15.
      if (widen != nullptr && width < 15 && widen->Below(4) == 0) ++width;
      Bits(width, 4);
      if (width == 0) continue;
      for (size_t k = start; k < end; ++k) {
        const int32_t d = delta[k - start];
        Bits(static_cast<uint32_t>(std::abs(d)), width);
        if (d != 0) Bits(d < 0 ? 1 : 0, 1);
      }
    }
  }

  // Patterns have no fill form: each byte is coded as two nibbles, low first. Runs store length -
  // 1, so the fill form's 4 raw bits cover lengths 1..16.
  void Encode(int s, const std::vector<int32_t>& v) {
    switch (static_cast<PictureStream>(s)) {
      case PictureStream::kBlockTypes:
        return EncodeTypes(kSlotBlockTypes, v);
      case PictureStream::kSubblockTypes:
        return EncodeTypes(kSlotSubblockTypes, v);
      case PictureStream::kColours:
        if (FillFlag(v)) return EncodeColour(static_cast<uint8_t>(v[0]));
        for (int32_t c : v) EncodeColour(static_cast<uint8_t>(c));
        return;
      case PictureStream::kPatterns:
        for (int32_t p : v) {
          Code(kSlotPatterns, p & 15);
          Code(kSlotPatterns, (p >> 4) & 15);
        }
        return;
      case PictureStream::kXOffsets:
        return EncodeOffsets(kSlotXOffsets, v);
      case PictureStream::kYOffsets:
        return EncodeOffsets(kSlotYOffsets, v);
      case PictureStream::kIntraDc:
        return EncodeDc(false, v);
      case PictureStream::kInterDc:
        return EncodeDc(true, v);
      case PictureStream::kRuns:
        if (FillFlag(v)) return Bits(static_cast<uint32_t>(v[0]), 4);
        for (int32_t r : v) Code(kSlotRuns, static_cast<uint32_t>(r));
        return;
    }
  }

 private:
  std::vector<Token>& tokens_;
  const bool old_layout;
};

// Counts every coded value per slot and fits a tree to each slot. A slot with no codes gets table
// 0, because its 4-bit description is then the cheapest.
PlaneTrees FittedTrees(const std::vector<Token>& tokens) {
  std::array<std::array<uint32_t, 16>, kSlotCount> counts{};
  for (const Token& t : tokens) {
    if (t.kind == Token::kCode) ++counts[t.arg][t.value];
  }
  PlaneTrees trees;
  trees.block_types = TreeForCounts(counts[kSlotBlockTypes]);
  trees.subblock_types = TreeForCounts(counts[kSlotSubblockTypes]);
  for (int h = 0; h < 16; ++h) trees.colour_high[h] = TreeForCounts(counts[kSlotColourHigh + h]);
  trees.colours = TreeForCounts(counts[kSlotColours]);
  trees.patterns = TreeForCounts(counts[kSlotPatterns]);
  trees.x_offsets = TreeForCounts(counts[kSlotXOffsets]);
  trees.y_offsets = TreeForCounts(counts[kSlotYOffsets]);
  trees.runs = TreeForCounts(counts[kSlotRuns]);
  return trees;
}

// Writes the tokens with the codes of `trees`, preceded by the tree descriptions when
// `with_trees` is set.
std::string EmitTokens(const std::vector<Token>& tokens, const PlaneTrees& trees,
                       const std::vector<BitWriter>& row_bits, bool with_trees, BitWriter& out) {
  // Writes the descriptions of all slots before any token. A value with no symbol in its tree
  // records only the first such error and is left out, while the remaining tokens are still
  // written.
  std::string error;
  std::array<const TreeSpec*, kSlotCount> by_slot;
  by_slot[kSlotBlockTypes] = &trees.block_types;
  by_slot[kSlotSubblockTypes] = &trees.subblock_types;
  for (int h = 0; h < 16; ++h) by_slot[kSlotColourHigh + h] = &trees.colour_high[h];
  by_slot[kSlotColours] = &trees.colours;
  by_slot[kSlotPatterns] = &trees.patterns;
  by_slot[kSlotXOffsets] = &trees.x_offsets;
  by_slot[kSlotYOffsets] = &trees.y_offsets;
  by_slot[kSlotRuns] = &trees.runs;
  std::array<std::array<int8_t, 16>, kSlotCount> symbol_of;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (with_trees) WriteTree(out, *by_slot[slot]);
    symbol_of[slot] = ValueSymbols(SymbolsOfTree(*by_slot[slot]));
  }
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::kBits:
        out.WriteBits(t.value, t.arg);
        break;
      case Token::kCode: {
        const int symbol = symbol_of[t.arg][t.value];
        if (symbol < 0) {
          if (error.empty()) {
            error = std::string("value ") + std::to_string(t.value) + " has no code in the " +
                    SlotName(t.arg) + " tree";
          }
          break;
        }
        out.WriteCode(static_cast<int>(by_slot[t.arg]->table_index), symbol);
        break;
      }
      case Token::kRowBits:
        out.Append(row_bits[t.value]);
        break;
    }
  }
  return error;
}

class PlaneCoder {
 public:
  // A stride of 0 means rows are packed at the plane width. The seed mixes in the plane index, so
  // each plane draws its own sequence, yet the same seed repeats the same packet.
  PlaneCoder(const PlaneDesc& plane, const PlaneWriteOptions& options,
             const std::vector<StreamDamage>& damage)
      : plane_(plane),
        options_(options),
        damage_(damage),
        stride_(plane.stride ? plane.stride : plane.width),
        random_(options.seed * 0x9E3779B97F4A7C15ull + options.plane_index),
        encoder_(tokens_, options.old_layout) {
    encoder_.fill_batches = options.fill_batches;
    encoder_.block_type_runs = options.block_type_runs;
    encoder_.choose = [this](bool preferred) { return Choose(preferred); };
    if (options.policy == BatchPolicy::kMixed) encoder_.widen = &random_;
  }

  // Three phases in order: WalkRow fills needs_ and row_bits_, Plan turns them into tokens, and
  // EmitTokens writes them. Plan relies on the walk covering every row.
  std::string Write(BitWriter& out) {
    if (plane_.width % 8 || plane_.height % 8) return "plane size is not a multiple of 8";
    if (stride_ < plane_.width) return "stride below the plane width";
    const uint32_t row_count = plane_.height / 8;
    if (plane_.rows.size() != row_count) return "block row count does not match the height";
    needs_.resize(row_count);
    row_bits_.resize(row_count);
    for (uint32_t r = 0; r < row_count && error_.empty(); ++r) WalkRow(r);
    if (!error_.empty()) return error_;
    Plan();
    if (!error_.empty()) return error_;
    // Without choose_trees the plane's given trees are used, and a value they lack is reported by
    // EmitTokens.
    const PlaneTrees trees = options_.choose_trees ? FittedTrees(tokens_) : plane_.trees;
    error_ = EmitTokens(tokens_, trees, row_bits_, true, out);
    out.AlignToWord();
    return error_;
  }

 private:
  // ---- Walk: what every block takes from the streams and its own bits.

  void Need(PictureStream s, uint32_t row, int32_t v) { needs_[row][S(s)].push_back(v); }

  // Only the first error is kept; the walk and the plan stop as soon as it is set.
  void Fail(uint32_t row, size_t index, const std::string& what) {
    if (error_.empty()) {
      error_ = "row " + std::to_string(row) + " block " + std::to_string(index) + ": " + what;
    }
  }

  // Each block row is 8 pixels tall; x advances by each block's width and must end exactly at the
  // plane width.
  void WalkRow(uint32_t r) {
    const uint32_t y = r * 8;
    const std::vector<BlockDesc>& blocks = plane_.rows[r];
    BitWriter& bits = row_bits_[r];
    uint32_t x = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (x >= plane_.width) return Fail(r, i, "more blocks than the row holds");
      const BlockDesc& b = blocks[i];
      if (b.type > 15) return Fail(r, i, "block type above 15");
      Need(PictureStream::kBlockTypes, r, b.type);
      uint32_t advance = 8;
      const uint32_t remaining = plane_.width - x;
      switch (b.type) {
        // A scaled block is 16 wide only when at least 16 pixels remain in the row. It reads a
        // sub-type only on even block rows (y & 8 clear). A data sub-type also needs 16 rows
        // below, otherwise the block falls back to 8 wide without data.
        case kBlockScaled:
          if (remaining < 16) break;
          advance = 16;
          if (y & 8) break;
          if (b.sub_type > 15) return Fail(r, i, "sub-type above 15");
          Need(PictureStream::kSubblockTypes, r, b.sub_type);
          if (IsDataType(b.sub_type)) {
            if (plane_.height - y < 16) {
              advance = 8;
              break;
            }
            BlockData(b.sub_type, b, r, i, bits);
          }
          break;
        case kBlockMotion:
        case kBlockResidue:
        case kBlockInter: {
          // The offsets are read even when the reference is refused. `last` is the top-left index
          // of the last in-plane 8x8 block; e.g. stride 64, height 32, width 64 gives 64 * 24 + 56
          // = 1592.
          if (b.x_offset < -15 || b.x_offset > 15 || b.y_offset < -15 || b.y_offset > 15) {
            return Fail(r, i, "motion offset outside -15..15");
          }
          Need(PictureStream::kXOffsets, r, b.x_offset);
          Need(PictureStream::kYOffsets, r, b.y_offset);
          const int64_t source =
              int64_t{y} * stride_ + x + b.x_offset + int64_t{b.y_offset} * stride_;
          const int64_t last = int64_t{stride_} * (plane_.height - 8) + plane_.width - 8;
          if (source < 0 || source > last) break;  // refused: nothing more is read
          if (b.type != kBlockMotion) BlockData(b.type, b, r, i, bits);
          break;
        }
        case kBlockRun:
        case kBlockIntra:
        case kBlockFill:
        case kBlockPattern:
        case kBlockRaw:
          BlockData(b.type, b, r, i, bits);
          break;
        default:
          break;
      }
      if (!error_.empty()) return;
      x += advance;
    }
    // Reached only when every block was taken, so blocks.size() names the position after the last
    // one.
    if (x != plane_.width) {
      Fail(r, blocks.size(),
           "blocks cover " + std::to_string(x) + " of " + std::to_string(plane_.width) + " pixels");
    }
  }

  static bool IsDataType(uint8_t t) {
    return t == kBlockRun || t == kBlockIntra || t == kBlockFill || t == kBlockPattern ||
           t == kBlockRaw;
  }

  void Colour(uint32_t r, uint8_t c) { Need(PictureStream::kColours, r, c); }

  // Data comes in two parts: raw bits in the row's writer, in block order, and values appended to
  // the row's stream needs.
  void BlockData(uint8_t type, const BlockDesc& b, uint32_t r, size_t i, BitWriter& bits) {
    switch (type) {
      case kBlockRun: {
        // A run block covers 64 positions. Each run sends length - 1 to the runs stream, a
        // single-colour bit, and one colour or `length` colours. The runs must leave 0 or 1
        // positions; e.g. 16 + 16 + 16 + 15 leaves 1, which takes run_last_colour.
        if (b.run_pattern > 15) return Fail(r, i, "run order above 15");
        bits.WriteBits(b.run_pattern, 4);
        uint32_t left = 64;
        for (size_t k = 0; k < b.runs.size(); ++k) {
          const RunDesc& run = b.runs[k];
          if (left <= 1) return Fail(r, i, "runs after the block is full");
          if (run.length < 1 || run.length > 16 || run.length > left) {
            return Fail(r, i, "run length outside 1..16 or past the block");
          }
          if (run.colours.size() < (run.single ? 1u : run.length)) {
            return Fail(r, i, "run without enough colours");
          }
          left -= run.length;
          Need(PictureStream::kRuns, r, run.length - 1);
          bits.WriteBit(run.single ? 1 : 0);
          for (uint32_t c = 0; c < (run.single ? 1u : run.length); ++c) Colour(r, run.colours[c]);
        }
        if (left > 1) return Fail(r, i, "runs cover fewer than 63 positions");
        if (left == 1) Colour(r, b.run_last_colour);
        return;
      }
      case kBlockResidue: {
        // The automatic limit comes from ResidueLimitFor; any limit must fit the 7-bit field.
        const uint32_t limit = b.residue_limit == BlockDesc::kAutoResidueLimit
                                   ? ResidueLimitFor(b.residue)
                                   : b.residue_limit;
        if (limit > 127) return Fail(r, i, "residue limit count above 127");
        bits.WriteBits(limit, 7);
        WriteResidueBits(&bits, b.residue, limit);
        return;
      }
      // The DC value goes to the intra or inter stream; the other coefficients are written from
      // the given raw bits or by WriteCoefficientBits, followed by a 4-bit quantiser.
      case kBlockIntra:
      case kBlockInter: {
        Need(type == kBlockIntra ? PictureStream::kIntraDc : PictureStream::kInterDc, r,
             b.coefficients[0]);
        if (!b.raw_coefficient_bits.empty()) {
          for (uint8_t bit : b.raw_coefficient_bits) bits.WriteBit(bit);
        } else {
          const std::string problem = WriteCoefficientBits(bits, b.coefficients, b.min_planes);
          if (!problem.empty()) return Fail(r, i, problem);
        }
        if (b.quantiser > 15) return Fail(r, i, "quantiser index above 15");
        bits.WriteBits(b.quantiser, 4);
        return;
      }
      case kBlockFill:
        Colour(r, b.colour);
        return;
      case kBlockPattern:
        Colour(r, b.colour_a);
        Colour(r, b.colour_b);
        for (uint8_t p : b.pattern) Need(PictureStream::kPatterns, r, p);
        return;
      case kBlockRaw:
        for (uint8_t p : b.pixels) Colour(r, p);
        return;
      default:
        return;
    }
  }

  // ---- Plan: which batches the decoder reads at each row, as tokens.

  void Bits(uint32_t value, uint32_t n) { encoder_.Bits(value, n); }

  // Linear search: the damage entry for this plane, stream and row, if any.
  const StreamDamage* DamageAt(int s, uint32_t row) const {
    for (const StreamDamage& d : damage_) {
      if (d.plane == options_.plane_index && S(d.stream) == s && d.row == row) return &d;
    }
    return nullptr;
  }

  // The largest count is limited both by capacity and by what count_bits can express.
  BatchCheck EmptyCheck(int s) const {
    const StreamBatchLimits limits = BatchLimits(static_cast<PictureStream>(s), plane_.width);
    const uint32_t field_max = (1u << limits.count_bits) - 1;
    return BatchCheck{static_cast<PictureStream>(s), std::min(limits.capacity, field_max)};
  }

  // Last row (inclusive) of the batch read at row `r`, or -1 when no later row uses the stream.
  int64_t BatchEnd(int s, uint32_t r) {
    const uint32_t rows = static_cast<uint32_t>(needs_.size());
    uint32_t t = r;
    while (t < rows && needs_[t][s].empty()) ++t;
    if (t == rows) return -1;
    BatchCheck check = EmptyCheck(s);
    for (uint32_t k = r; k <= t; ++k) check = check.Extended(needs_[k][s]);
    const std::string problem = check.Problem();
    if (!problem.empty()) {
      error_ = "row " + std::to_string(t) + ": stream " + kStreamNames[s] + ": " + problem;
      return -1;
    }
    if (options_.policy == BatchPolicy::kPerRow) return t;
    uint32_t most = t;
    while (most + 1 < rows) {
      const BatchCheck next = check.Extended(needs_[most + 1][s]);
      if (!next.Problem().empty()) break;
      check = next;
      ++most;
    }
    if (options_.policy == BatchPolicy::kWholeRows) return most;
    return t + random_.Below(most - t + 1);
  }

  // Under the mixed policy every option is a coin flip, whatever the preferred form.
  bool Choose(bool preferred) {
    return options_.policy == BatchPolicy::kMixed ? random_.Bit() != 0 : preferred;
  }

  // At each row, a stream whose last batch is used up gets a new batch, read in stream index order
  // before that row's block bits. Since a batch spans the needs of whole rows r..end, left reaches
  // 0 exactly after row `end`.
  void Plan() {
    const uint32_t rows = static_cast<uint32_t>(needs_.size());
    std::array<uint64_t, kPictureStreamCount> left{};
    std::array<bool, kPictureStreamCount> ended{};
    int64_t pair_end = -1;
    int64_t pair_row = -1;
    bool pair_ends = true;
    for (uint32_t r = 0; r < rows && error_.empty(); ++r) {
      for (int s = 0; s < kPictureStreamCount && error_.empty(); ++s) {
        if (ended[s] || left[s] != 0) continue;
        const StreamBatchLimits limits = BatchLimits(static_cast<PictureStream>(s), plane_.width);
        if (const StreamDamage* d = DamageAt(s, r)) {
          // Damage writes a count of 0, which ends the stream, or capacity + 1 truncated to the
          // count field. The stream is then marked ended, so nothing further is planned for it.
          const uint32_t n = d->kind == StreamDamage::kSizeZero ? 0 : limits.capacity + 1;
          Bits(n & ((1u << limits.count_bits) - 1), limits.count_bits);
          ended[s] = true;
          continue;
        }
        // The two offset streams always get batches of the same rows.
        int64_t end;
        // Every block that reads offsets reads one of each, so both offset streams have equal
        // needs per row. The y batch reuses the x end, and the x decision on ending the stream.
        const bool paired = s == S(PictureStream::kYOffsets) && pair_row == r;
        if (paired) {
          end = pair_end;
        } else {
          end = BatchEnd(s, r);
          if (!error_.empty()) return;
          if (s == S(PictureStream::kXOffsets)) {
            pair_end = end;
            pair_row = r;
          }
        }
        // With no later need, a count of 0 ends the stream. Otherwise one 0 value is sent, and
        // since no later row consumes it, left stays 1 and no further batch is read.
        if (end < 0) {
          // A stream no later row uses is ended, or given one value that is never used up.
          const bool end_it = paired ? pair_ends : options_.end_unused_streams && Choose(true);
          if (s == S(PictureStream::kXOffsets)) pair_ends = end_it;
          if (end_it) {
            Bits(0, limits.count_bits);
            ended[s] = true;
          } else {
            Bits(1, limits.count_bits);
            encoder_.Encode(s, {0});
            left[s] = 1;  // never used up: no further batch is read
          }
          continue;
        }
        std::vector<int32_t> values;
        // The batch is the row needs of r..end concatenated in row order, the order in which the
        // blocks consume them.
        for (uint32_t k = r; k <= end; ++k) {
          values.insert(values.end(), needs_[k][s].begin(), needs_[k][s].end());
        }
        Bits(static_cast<uint32_t>(values.size()), limits.count_bits);
        encoder_.Encode(s, values);
        left[s] = values.size();
      }
      tokens_.push_back({Token::kRowBits, 0, r});
      for (int s = 0; s < kPictureStreamCount; ++s) {
        // Subtracts what this row consumed; the min keeps the never-consumed single value of an
        // unused stream from wrapping below zero.
        if (!ended[s]) left[s] -= std::min<uint64_t>(left[s], needs_[r][s].size());
      }
    }
  }

  const PlaneDesc& plane_;
  const PlaneWriteOptions& options_;
  const std::vector<StreamDamage>& damage_;
  const uint32_t stride_;
  WriterRandom random_;
  std::vector<std::array<std::vector<int32_t>, kPictureStreamCount>> needs_;
  std::vector<BitWriter> row_bits_;
  std::vector<Token> tokens_;
  BatchEncoder encoder_;
  std::string error_;
};

}  // namespace

// Count field width and capacity per stream from ComputeStreamLimits for this width; an index past
// STREAM_COUNT gets {1, 0}.
StreamBatchLimits BatchLimits(PictureStream stream, uint32_t plane_width) {
  const StreamLimits limits = ComputeStreamLimits(plane_width);
  const uint32_t index = static_cast<uint32_t>(stream);
  if (index >= STREAM_COUNT) return {1, 0};
  return {limits.count_bits[index], limits.capacity[index]};
}

// Writes one batch on its own with the given trees and no tree descriptions. An empty batch is
// refused because a count of 0 ends the stream. last_high is read and updated so consecutive calls
// keep the colour context.
std::string WriteBatch(BitWriter& out, PictureStream stream, const std::vector<int32_t>& values,
                       uint32_t plane_width, const PlaneTrees& trees, const BatchForm& form,
                       uint8_t& last_high) {
  const int s = S(stream);
  const StreamBatchLimits limits = BatchLimits(stream, plane_width);
  if (values.empty()) return "an empty batch ends the stream";
  const BatchCheck check =
      BatchCheck{stream, std::min(limits.capacity, (1u << limits.count_bits) - 1)}.Extended(values);
  std::string problem = check.Problem();
  if (!problem.empty()) return problem;
  std::vector<Token> tokens;
  BatchEncoder encoder(tokens, form.old_layout);
  encoder.fill_batches = form.fill;
  encoder.block_type_runs = form.block_type_runs;
  encoder.last_high = last_high;
  encoder.Bits(static_cast<uint32_t>(values.size()), limits.count_bits);
  encoder.Encode(s, values);
  problem = EmitTokens(tokens, trees, {}, false, out);
  last_high = encoder.last_high;
  return problem;
}

std::string WritePlane(const PlaneDesc& plane, const PlaneWriteOptions& options, BitWriter& out,
                       const std::vector<StreamDamage>& damage) {
  PlaneCoder coder(plane, options, damage);
  return coder.Write(out);
}

// In the old layout, colours 128..255 become 0..127 with the top bit clear, and lower colours
// store 128 - colour with the top bit set; e.g. 100 becomes 0x80 | 28 = 156, and
// ColourOfValue(156) gives 128 - 28 = 100.
uint8_t ColourValueFor(uint8_t colour, bool old_layout) {
  if (!old_layout) return colour;
  if (colour >= 128) return static_cast<uint8_t>(colour - 128);
  if (colour == 0) return 0x80 | 127;
  return static_cast<uint8_t>(0x80 | (128 - colour));
}

uint8_t ColourOfValue(uint8_t value, bool old_layout) {
  if (!old_layout) return value;
  const uint8_t m = value & 127;
  return static_cast<uint8_t>((value & 0x80) ? 128 - m : 128 + m);
}

// Lays out a FramePlanes for this size and reports its plane sizes and the stride of the first
// chroma buffer.
PictureGeometry GeometryFor(uint32_t width, uint32_t height) {
  FramePlanes layout;
  LayoutFramePlanes(&layout, width, height, 2, false);
  return {layout.plane_width, layout.plane_height, layout.chroma_width, layout.chroma_height,
          layout.buffers[0][PLANE_CHROMA_FIRST].stride};
}

// index & 3 keeps any index within the four names.
const char* PlaneName(uint32_t index) {
  static const char* const kNames[4] = {"luma", "first chroma", "second chroma", "alpha"};
  return kNames[index & 3];
}

// Planes follow in a fixed order: alpha with a 32-bit size word, luma with a size word unless in
// the old layout, then both chroma planes unless grayscale. plane_start and plane_end are byte
// offsets. After an error, later planes are skipped, but the bytes written so far are still
// returned.
PictureWriteResult WritePicture(const PictureDesc& picture, const PlaneWriteOptions& options,
                                const std::vector<StreamDamage>& damage) {
  PictureWriteResult result;
  BitWriter out;
  PlaneWriteOptions plane_options = options;
  plane_options.old_layout = picture.old_layout;
  auto plane = [&](const PlaneDesc& desc, uint32_t index) {
    if (!result.error.empty()) return;
    plane_options.plane_index = index;
    result.plane_start[index] = static_cast<uint32_t>(out.BitCount() / 8);
    const std::string error = WritePlane(desc, plane_options, out, damage);
    result.plane_end[index] = static_cast<uint32_t>(out.BitCount() / 8);
    if (!error.empty()) result.error = std::string(PlaneName(index)) + " plane: " + error;
  };
  // BitWriter only appends, so the writer is rebuilt with the size spliced in. The size counts
  // from the word's own first byte to the end, e.g. a word at 0 followed by a 96-byte plane gives
  // 100. It relies on the plane ending word-aligned.
  auto patch_size = [&](size_t word_at) {
    const std::vector<uint8_t> bytes = out.Bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size() - word_at);
    BitWriter patched;
    patched.WriteBytes(bytes.data(), word_at);
    patched.WriteBits(size, 32);
    patched.WriteBytes(bytes.data() + word_at + 4, bytes.size() - word_at - 4);
    out = patched;
  };
  if (picture.has_alpha) {
    out.WriteBits(0, 32);
    plane(picture.alpha, 3);
    patch_size(0);
  }
  if (!picture.old_layout) {
    const size_t word_at = out.BitCount() / 8;
    out.WriteBits(0, 32);
    plane(picture.luma, 0);
    patch_size(word_at);
  } else {
    plane(picture.luma, 0);
  }
  if (!picture.grayscale) {
    plane(picture.chroma_first, 1);
    plane(picture.chroma_second, 2);
  }
  result.bytes = out.Bytes();
  return result;
}

// Keeps the packet up to `keep` bytes past the start of the given plane, or the whole packet when
// that reaches past its end.
std::vector<uint8_t> CutPicture(const PictureWriteResult& picture, uint32_t plane, uint32_t keep) {
  const size_t end =
      std::min<size_t>(picture.bytes.size(), size_t{picture.plane_start[plane & 3]} + keep);
  return std::vector<uint8_t>(picture.bytes.begin(), picture.bytes.begin() + end);
}

}  // namespace vorn
