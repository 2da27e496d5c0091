#pragma once
#include <cstdint>

#include "base/flags.h"
#include "video/stream_sizes.h"
#include "video/value_streams.h"
#include "video/video_kernels.h"

namespace vorn {

// Block types of the block_types and subblock_types streams.
enum BlockType : uint32_t {
  BLOCK_SKIP = 0,
  BLOCK_SCALED = 1,
  BLOCK_MOTION = 2,
  BLOCK_RUN = 3,
  BLOCK_RESIDUE = 4,
  BLOCK_INTRA = 5,
  BLOCK_FILL = 6,
  BLOCK_INTER = 7,
  BLOCK_PATTERN = 8,
  BLOCK_RAW = 9
};

// The 16 orders in which a run block lays out its 64 pixels (raster indices).
extern const uint8_t run_patterns[16][64];

// Everything one plane decode needs.
struct PlaneInput {
  const uint8_t* reference = nullptr;  // same plane of the previous frame
  uint8_t* target = nullptr;           // plane being written (may equal reference)
  uint32_t width = 0;                  // pixels, multiple of 8
  uint32_t height = 0;                 // pixels, multiple of 8
  uint32_t stride = 0;                 // bytes per row, for reference and target
  const uint8_t* data = nullptr;       // the plane's first word in the video packet
  const uint8_t* limit = nullptr;      // end of the video packet + 4
  uint8_t* changed_map = nullptr;      // first row of the map of changed 16x16 areas
  uint32_t map_row_stride = 0;
  uint32_t map_step = 0;                      // 1 for luma and alpha, 2 for chroma, 0 without a map
  uint8_t* stream_memory[STREAM_COUNT] = {};  // 16-byte aligned, sizes in `stream_sizes`
  StreamSizes stream_sizes = {};
  uint32_t decode_flags = 0;              // only DECODE_OLD_LAYOUT matters here
  const VideoKernels* kernels = nullptr;  // the routines to use; null: ActiveVideoKernels()
};

struct PlaneResult {
  const uint8_t* end = nullptr;  // just past the last word the plane's bits used
  uint32_t unchanged_blocks = 0;
};

// Decodes one plane into `target`, marks changed map cells (byte stores of 1, safe against a
// concurrent decode of another plane that shares the map) and counts unchanged blocks. Stream
// memory too small for the width decodes nothing and returns the data start.
PlaneResult DecodePlane(const PlaneInput& input);

}  // namespace vorn
