#pragma once
#include <cstdint>

#include "encode/wav_reader.h"

namespace vorn {

// A deterministic music-like sound: a plucked melody over a bass line and a soft chord pad, with
// the voices spread across the stereo field. `seconds` long at `rate` Hz, mono or stereo.
PcmSound SampleMusic(uint32_t rate, uint32_t channels, double seconds);

}  // namespace vorn
