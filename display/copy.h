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
// or last frame was late; else 0.
int32_t CopyToBuffer(VornMovie* movie, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                     uint32_t width, uint32_t height, uint32_t flags);

// Number of rectangles to show for the current frame (0 or 1); the rectangle is in dirty_rect.
int32_t DirtyRects(VornMovie* movie, uint32_t buffer_flags);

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

// Frame timing used by the copy: the due time of the n-th decoded frame after the clock base, and
// the lateness check. The check returns LATENESS_ON_TIME (shown), LATENESS_LATE (late, but
// `no_skip` keeps it) or LATENESS_SKIP (marked as skipped).
uint32_t FrameDueTime(const VornMovie* movie, uint32_t n);
inline constexpr int32_t LATENESS_ON_TIME = 0;
inline constexpr int32_t LATENESS_LATE = 1;
inline constexpr int32_t LATENESS_SKIP = 2;
int32_t CheckLateness(VornMovie* movie, bool no_skip, uint32_t now);

// Makes sure the changed-block maps exist: the first use allocates one map (block_map_size + 16
// bytes, zeroed) for both block_map_a and block_map_b and sets the changed percentages to 100.
void EnsureBlockMaps(VornMovie* movie);

}  // namespace vorn
