#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/bit_writer.h"
#include "encode/picture_tree.h"
#include "video/plane_decoder.h"
#include "video/value_streams.h"

namespace vorn {

// Block types of the picture bitstream, numbered as the decoder's BlockType (the same numbers
// serve as sub-types of scaled blocks). 10..15 are valid codes that leave the block untouched.
enum BlockKind : uint8_t {
  kBlockSkip = BLOCK_SKIP,
  kBlockScaled = BLOCK_SCALED,
  kBlockMotion = BLOCK_MOTION,
  kBlockRun = BLOCK_RUN,
  kBlockResidue = BLOCK_RESIDUE,
  kBlockIntra = BLOCK_INTRA,
  kBlockFill = BLOCK_FILL,
  kBlockInter = BLOCK_INTER,
  kBlockPattern = BLOCK_PATTERN,
  kBlockRaw = BLOCK_RAW,
};

// The nine value streams of a plane, in the order their batches are read (the decoder's
// StreamIndex).
enum class PictureStream : int {
  kBlockTypes = STREAM_BLOCK_TYPES,
  kSubblockTypes = STREAM_SUBBLOCK_TYPES,
  kColours = STREAM_COLOURS,
  kPatterns = STREAM_PATTERNS,
  kXOffsets = STREAM_X_OFFSETS,
  kYOffsets = STREAM_Y_OFFSETS,
  kIntraDc = STREAM_INTRA_DC,
  kInterDc = STREAM_INTER_DC,
  kRuns = STREAM_RUNS,
};
inline constexpr int kPictureStreamCount = STREAM_COUNT;

// Batch-size field width and the most values one batch may hold, for a plane `plane_width` wide
// (the decoder's ComputeStreamLimits).
struct StreamBatchLimits {
  uint32_t count_bits;
  uint32_t capacity;
};
StreamBatchLimits BatchLimits(PictureStream stream, uint32_t plane_width);

// One run of a run block: `length` pixels (1..16) along the block's order, either all of one
// colour (`single`, colours[0]) or one colour each (colours[0..length-1]).
struct RunDesc {
  uint8_t length = 1;
  bool single = true;
  std::vector<uint8_t> colours;
};

// Everything one 8x8 block (or, for kBlockScaled, one 16x16 area) carries. Only the fields of the
// block's type are used; a scaled block uses the fields of its `sub_type`.
struct BlockDesc {
  uint8_t type = kBlockSkip;
  uint8_t sub_type = kBlockSkip;  // scaled blocks only
  int8_t x_offset = 0;            // motion, residue, inter: -15..15
  int8_t y_offset = 0;
  // run: order index 0..15 and the runs; their lengths add up to 64, or to 63 and the last
  // position of the order takes `run_last_colour`.
  uint8_t run_pattern = 0;
  std::vector<RunDesc> runs;
  uint8_t run_last_colour = 0;
  // residue, raster order; `residue_limit` is the 7-bit limit count, or kAutoResidueLimit for
  // the smallest count that lets the whole residue through.
  std::array<int8_t, 64> residue{};
  uint32_t residue_limit = kAutoResidueLimit;
  // intra and inter: coefficients in raster order, entry 0 the DC (intra 0..2047 and inter
  // -1023..1023 when it starts a batch of its stream); quantiser index 0..15; `min_planes` raises
  // the bit-plane count. When `raw_coefficient_bits` is not empty those bits (one per entry) are
  // sent instead of the coded coefficients.
  std::array<int16_t, 64> coefficients{};
  uint8_t quantiser = 0;
  uint8_t min_planes = 0;
  std::vector<uint8_t> raw_coefficient_bits;
  // fill
  uint8_t colour = 0;
  // pattern: colour A, colour B, one byte per pixel row (bit k set: pixel k takes B)
  uint8_t colour_a = 0;
  uint8_t colour_b = 0;
  std::array<uint8_t, 8> pattern{};
  // raw, raster order
  std::array<uint8_t, 64> pixels{};

  static constexpr uint32_t kAutoResidueLimit = 0xFFFFFFFF;
};

// The code trees sent at the start of a plane, in their own order.
struct PlaneTrees {
  TreeSpec block_types;
  TreeSpec subblock_types;
  std::array<TreeSpec, 16> colour_high;  // indexed by the high nibble of the previous colour
  TreeSpec colours;                      // low nibbles
  TreeSpec patterns;
  TreeSpec x_offsets;
  TreeSpec y_offsets;
  TreeSpec runs;
};

// One plane: its size (multiples of 8), the row distance of the planes it will be decoded into
// (which decides what motion sources the decoder refuses; 0 means `width`), the trees, and per
// block row the blocks in the order the decoder walks them. A scaled block covers 16 pixels of its
// row, except in the last 8 columns and where the decoder gives it only 8 (a data sub-type in the
// last, lone block row).
struct PlaneDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  PlaneTrees trees;
  std::vector<std::vector<BlockDesc>> rows;
};

// How batches are laid out. The decoder reads a stream's next batch only at the start of a block
// row, and only when the previous batch is used up, so every batch holds the values of whole rows.
enum class BatchPolicy {
  kPerRow,     // each batch holds the next rows up to and including the next that uses the stream
  kWholeRows,  // each batch holds as many whole rows as fit
  kMixed,      // random extents, and random choices between equivalent batch forms
};

// Deliberate damage: when `stream` of plane `plane` (PlaneIndex numbering: 0 luma, 1 first chroma,
// 2 second chroma, 3 alpha) reads a batch at block row `row`, its size field says 0 or
// capacity + 1 instead; the stream then ends and the following data no longer matches the blocks.
struct StreamDamage {
  enum Kind { kSizeZero, kSizeOverCapacity };
  uint32_t plane = 0;
  PictureStream stream = PictureStream::kBlockTypes;
  uint32_t row = 0;
  Kind kind = kSizeZero;
};

struct PlaneWriteOptions {
  BatchPolicy policy = BatchPolicy::kPerRow;
  bool fill_batches = true;        // use a batch's fill form when all its values are equal
  bool block_type_runs = true;     // use the run codes 12..15 for repeated block types
  bool end_unused_streams = true;  // end a stream that no later row uses (else a dummy batch)
  bool choose_trees = false;       // replace the plane's trees by ones fitted to its values
  bool old_layout = false;         // colours in the older coding
  uint32_t plane_index = 0;        // which plane this is (PlaneIndex numbering)
  uint64_t seed = 1;               // for BatchPolicy::kMixed
};

// The form of a batch where several would carry the same values.
struct BatchForm {
  bool fill = true;             // the fill form when all values are equal
  bool block_type_runs = true;  // run codes 12..15 for repeated block types
  bool old_layout = false;      // colours in the older coding
};

// Writes one batch of `stream` for a plane `plane_width` wide, size field included, with the codes
// of `trees`; `last_high` carries the colour context in and out. Values are block types 0..15,
// colour and pattern bytes, offsets -15..15, DC values (int16) or run values 0..15. Returns "" or
// why the values cannot form one batch.
std::string WriteBatch(BitWriter& out, PictureStream stream, const std::vector<int32_t>& values,
                       uint32_t plane_width, const PlaneTrees& trees, const BatchForm& form,
                       uint8_t& last_high);

// Writes one plane's bits, starting on a word boundary, and pads them to a whole word: the trees,
// then per block row the batches the decoder will read and the blocks' own bits. Returns "" or a
// description of why the plane cannot be coded as described (the output is then incomplete).
// `damage` (for test pictures) names batches to write damaged, matched against the plane_index
// of `options`.
std::string WritePlane(const PlaneDesc& plane, const PlaneWriteOptions& options, BitWriter& out,
                       const std::vector<StreamDamage>& damage = {});

// The colour value that codes `colour` (a byte of the picture) and the byte a value stands for.
// In the older coding value v stands for 128 + (v & 127), or 128 - (v & 127) when bit 7 is set, so
// the byte 0 has no value: it is sent as 1.
uint8_t ColourValueFor(uint8_t colour, bool old_layout);
uint8_t ColourOfValue(uint8_t value, bool old_layout);

// Plane sizes of a picture `width` x `height` as the decoder's frame buffers hold them
// (LayoutFramePlanes).
struct PictureGeometry {
  uint32_t plane_width, plane_height;    // luma and alpha, rounded up to multiples of 8
  uint32_t chroma_width, chroma_height;  // half size rounded up, then to multiples of 8
  uint32_t chroma_stride;                // chroma width rounded up to a multiple of 16
};
PictureGeometry GeometryFor(uint32_t width, uint32_t height);

// A whole picture packet.
struct PictureDesc {
  bool old_layout = false;  // no luma size word; the first chroma plane follows the luma bits
  bool has_alpha = false;   // an alpha part with its size word comes first
  bool grayscale = false;   // no chroma planes
  PlaneDesc alpha;
  PlaneDesc luma;
  PlaneDesc chroma_first;   // Cr
  PlaneDesc chroma_second;  // Cb
};

struct PictureWriteResult {
  std::string error;  // "" when the packet was written
  std::vector<uint8_t> bytes;
  // Byte offsets of each plane's first word inside `bytes` (PlaneIndex order), and just past its
  // last word; 0/0 for planes the packet does not carry.
  std::array<uint32_t, 4> plane_start{};
  std::array<uint32_t, 4> plane_end{};
};

// The name of plane `index` (PlaneIndex order) in error texts: "luma", "first chroma", ...
const char* PlaneName(uint32_t index);

// Writes a picture packet: [alpha size word, alpha plane], [luma size word], luma plane, then the
// two chroma planes unless grey-scale. Every plane starts on a word boundary.
// `damage` (for test pictures) names batches to write damaged.
PictureWriteResult WritePicture(const PictureDesc& picture, const PlaneWriteOptions& options,
                                const std::vector<StreamDamage>& damage = {});

// Damaged packet: the bytes cut off `keep` bytes after the start of plane `plane` (PlaneIndex
// numbering; the whole packet when that is shorter). Size words keep their written values.
std::vector<uint8_t> CutPicture(const PictureWriteResult& picture, uint32_t plane, uint32_t keep);

}  // namespace vorn
