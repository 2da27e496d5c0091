#pragma once
#include <cstdint>
#include <vector>

#include "audio/audio_decoder.h"

namespace vorn {

// One run of coefficients as the sound decoder reads it: a short run covers 8 coefficients, a
// long run 8 * kRunLengths[length_index] (both cut at the end of the transform). With width 0 the
// run is all zeros and carries no values; otherwise `values` holds one signed value per coefficient
// of the run, |value| < 2^width.
struct SoundRun {
  bool long_run = false;
  uint32_t length_index = 0;  // 0 ... 15, long runs only
  uint32_t width = 0;         // 0 ... 15
  std::vector<int32_t> values;
};

// The data of one transform of a block.
struct SoundChannelData {
  uint32_t first = 0;                  // coefficient 0 as a 29-bit float field
  uint32_t second = 0;                 // coefficient 1 as a 29-bit float field
  std::vector<uint8_t> scale_indices;  // one per band
  std::vector<SoundRun> runs;          // coefficients 2 ... N-1
};

// A 29-bit float field: value = mantissa * 2^(exponent - 23), negated when `negative`.
uint32_t Float29Field(bool negative, uint32_t exponent, uint32_t mantissa);

// Splits coefficients 2 ... N-1 (values[0] is coefficient 2) into short runs of the smallest width
// that holds them; stretches of all-zero groups of 8 become zero-width runs, as long as possible.
std::vector<SoundRun> MakeSoundRuns(const std::vector<int32_t>& values);

// One block for a track of the given kind (AUDIO_KIND_*): two ignored bits first for the cosine
// kind, then each transform's data in order without realignment; padded to a whole 32-bit word.
std::vector<uint8_t> SoundBlockBytes(uint32_t kind, const std::vector<SoundChannelData>& channels);

// A track's packet of one frame: the count of PCM bytes it yields, then the blocks.
std::vector<uint8_t> SoundPacket(uint32_t decoded_bytes,
                                 const std::vector<std::vector<uint8_t>>& blocks);

}  // namespace vorn
