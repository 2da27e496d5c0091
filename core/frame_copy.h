#pragma once
// Copying a movie's decoded frame into caller memory in one of the sixteen pixel formats: the
// whole frame, or only the 16x16 blocks the last decode changed.
#include <cstdint>

#include "display/copy.h"

namespace vorn {

struct VornMovie;

// Writes the movie's current decoded frame to `destination` (rows `pitch` bytes apart, negative
// for a bottom-up buffer of `dest_height` rows), `width` x `height` in display units, in the
// format and scaling mode of `flags`. Returns 1 when the frame was skipped, or when a never-skip
// or last frame was late; else 0. The timing steps around the pixels are CopyBegin / CopyEnd
// (core/stepping.h); DirtyRects is there too.
int32_t CopyToBuffer(VornMovie* movie, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                     uint32_t width, uint32_t height, uint32_t flags);

}  // namespace vorn
