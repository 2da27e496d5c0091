#pragma once
// Copying a movie's decoded frame into caller memory in one of the sixteen pixel formats: the
// whole frame, or only the 16x16 blocks the last decode changed.
#include <cstdint>

#include "display/convert.h"
#include "video/frame_planes.h"

namespace vorn {

struct VornMovie;

// Writes the movie's current decoded frame to `destination` (rows `pitch` bytes apart, negative
// for a bottom-up buffer of `dest_height` rows), `width` x `height` in display units, in the
// format and scaling mode of `flags`. Returns 1 when the frame was skipped, or when a never-skip
// or last frame was late; else 0. The timing steps around the pixels are CopyBegin / CopyEnd
// (core/stepping.h); DirtyRects is there too.
int32_t CopyToBuffer(VornMovie* movie, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                     uint32_t width, uint32_t height, uint32_t flags);

// Converts every pixel of the rows x width rectangle of `buffer` (one buffer set of FramePlanes).
void CopyAllRows(uint8_t* destination, uint32_t rows, int32_t pitch, uint32_t dest_height,
                 const PlaneEntry* buffer, uint32_t width, uint32_t flags);
// The same for only the blocks marked in `block_map` (block rows `map_pitch` bytes apart).
void CopyChangedBlocks(uint8_t* destination, uint32_t rows, int32_t pitch, uint32_t dest_height,
                       const PlaneEntry* buffer, uint32_t width, uint32_t flags,
                       const uint8_t* block_map, uint32_t map_pitch);

// Fills the walking state for a copy starting at source row `first_row` (the destination already
// points at the row that receives it) and exchanges the dither row phase once when that row is
// odd. A negative pitch walks upwards: `destination` is then the last row of the caller's memory.
void PrepareRowContext(RowContext& ctx, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                       const PlaneEntry* buffer, uint32_t width, uint32_t first_row, uint32_t rows,
                       uint32_t flags);

}  // namespace vorn
