#pragma once
// Copying decoded planes into caller memory in one of the sixteen pixel formats: the whole
// frame, or only the 16x16 blocks a decode changed.
#include <cstdint>

#include "base/frame_planes.h"
#include "display/convert.h"

namespace vorn {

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
