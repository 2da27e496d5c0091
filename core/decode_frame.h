#pragma once
#include <cstdint>

namespace vorn {

struct VornMovie;

// `decode_parts` bits of DecodeFrame.
inline constexpr uint32_t DECODE_PART_LUMA = 1;   // the luma plane
inline constexpr uint32_t DECODE_PART_OTHER = 2;  // sound packets, chroma and alpha planes

// Decodes the loaded frame packet of `movie`: the sound packets of the tracks being played into
// their rings, then the picture into the frame buffer set that is not current. Two calls for the
// same frame, one with DECODE_PART_LUMA and one with DECODE_PART_OTHER, may run at the same time;
// they share the changed-block map and the statistics (audio_time, video_time added atomically,
// accumulated_changed_percent raised atomically). Returns 1.
int32_t DecodeFrame(VornMovie* movie, uint32_t decode_parts);

}  // namespace vorn
