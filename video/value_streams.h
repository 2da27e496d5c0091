#pragma once
#include <cstdint>

#include "video/bit_reader.h"
#include "video/code_tree.h"
#include "video/stream_sizes.h"

namespace vorn {

// The nine value streams of a plane, in their fixed refill order.
enum StreamIndex : uint32_t {
  STREAM_BLOCK_TYPES = 0,
  STREAM_SUBBLOCK_TYPES = 1,
  STREAM_COLOURS = 2,
  STREAM_PATTERNS = 3,
  STREAM_X_OFFSETS = 4,
  STREAM_Y_OFFSETS = 5,
  STREAM_INTRA_DC = 6,
  STREAM_INTER_DC = 7,
  STREAM_RUNS = 8,
  STREAM_COUNT = 9
};

// Values a block may take from `colours` or `runs` (and `patterns`) after a single test; their
// memory has this much room past the largest batch.
inline constexpr uint32_t kColourSpare = 64;
inline constexpr uint32_t kPatternSpare = 8;

// Where a stream without values hands out values from: its buffer plus this many bytes.
inline constexpr uint32_t kStreamFixedPlace = 4;

// One stream of values gathered by kind and refilled in batches. Its whole state is its two
// positions: empty (read_pos == end_pos, a refill reads a batch), holding values
// (read_pos < end_pos), or ended (end_pos == buffer, read_pos == buffer + 4: no batch is read any
// more unless the offset alignment makes it look empty again). Positions are byte addresses; the
// DC streams hold 16-bit values.
struct ValueStream {
  uint8_t* read_pos = nullptr;
  uint8_t* end_pos = nullptr;
  uint8_t* buffer = nullptr;  // 16-byte aligned
  uint32_t count_bits = 0;    // width of the batch-size field
  uint32_t capacity = 0;      // most values one batch may hold
  CodeTree tree;              // unused by the DC streams
};

// What the next w bits of an offset stream hold (w = 0..8), at index (1 << w) | bits: the values
// of the whole offsets among them, one byte each from the low end, and (count << 8) | bits used.
// Built from the stream's tree when a plane first reads a long batch of codes.
struct OffsetTable {
  bool built = false;
  uint64_t values[512];
  uint16_t counts[512];
};

// What the next w bits of a block-types stream hold (w = 0..8), at index (1 << w) | bits: the
// types of the whole literal codes (values below 12) among them up to the first run code, one
// byte each from the low end, and in `counts` (run << 12) | (count << 8) | (run bits << 4) |
// literal bits: the literals' number and bits, then the run code that follows them among the w
// bits (run = code - 11, 0 for none) and its bits. Built from the stream's tree when a plane
// first reads a long batch of codes.
struct TypeTable {
  bool built = false;
  uint64_t values[512];
  uint16_t counts[512];
};

// All streams of one plane, with the colours' high-nibble trees and the carried high nibble.
struct PlaneStreams {
  ValueStream streams[STREAM_COUNT];
  CodeTree colour_high_trees[16];
  uint32_t last_high = 0;
  bool old_layout = false;       // colours use the old signed-offset coding
  OffsetTable offset_tables[2];  // x_offsets, y_offsets
  TypeTable type_table;          // block_types
};

// Batch-size field widths and capacities of the nine streams for a plane `width` pixels wide.
struct StreamLimits {
  uint32_t count_bits[STREAM_COUNT];
  uint32_t capacity[STREAM_COUNT];
};
StreamLimits ComputeStreamLimits(uint32_t width);

// True when the memories of `sizes` are large enough for a plane `width` pixels wide, including
// the room past the largest batch and the fixed place of used-up streams.
bool StreamMemoryFits(const StreamSizes& sizes, uint32_t width);

// Sets all nine streams empty (both positions null) over `memory` for a plane `width` wide.
void SetUpStreams(PlaneStreams& streams, uint8_t* const memory[STREAM_COUNT], uint32_t width,
                  bool old_layout);

// Reads the trees at the start of a plane: block_types, subblock_types, the 16 colour high-nibble
// trees and the colour tree, patterns, x_offsets, y_offsets, runs; last_high becomes 0.
void ReadStreamTrees(PlaneStreams& streams, BitReader& reader);

// Refills stream `index` when it is empty; see the batch formats in value_streams.cpp.
void ReadStream(PlaneStreams& streams, uint32_t index, BitReader& reader);

// Sets the x_offsets read position to the index of the y_offsets read position; the two are taken
// in lockstep.
inline void AlignOffsetStreams(PlaneStreams& streams) {
  ValueStream& x = streams.streams[STREAM_X_OFFSETS];
  const ValueStream& y = streams.streams[STREAM_Y_OFFSETS];
  x.read_pos = x.buffer + (y.read_pos - y.buffer);
}

}  // namespace vorn
