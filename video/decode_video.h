#pragma once
#include <cstdint>

#include "base/flags.h"
#include "base/frame_planes.h"
#include "video/stream_sizes.h"

namespace vorn {

// Decodes one video packet into the target buffer set of `planes` (the set that is not `current`
// when it exists, else `current` itself), predicting from the `current` set. `changed_map` (may be
// null) receives 1 in the cells of changed 16x16 luma areas; `map_row_stride` is its row stride.
// The packet must be followed by 4 readable bytes; nothing at or past packet_end + 4 is read.
// Returns the percentage of changed 8x8 luma blocks (0 for planes without blocks). The stream
// memory lives on the calling thread's stack, so two calls for different planes of one frame
// (luma; chroma and alpha) may run at the same time.
uint32_t DecodeVideo(const StreamSizes& sizes, const FramePlanes& planes, uint8_t* changed_map,
                     uint32_t map_row_stride, const uint8_t* packet_start,
                     const uint8_t* packet_end, uint32_t decode_flags, uint32_t header_flags);

}  // namespace vorn
