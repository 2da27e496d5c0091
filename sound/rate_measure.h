#pragma once
// How fast a sound device really plays: the bytes it took over time, smoothed, give the track's
// speed factor (nominal rate / measured rate, 16.16), which the movie clock follows.
#include <cstdint>

#include "sound/sound_track.h"

namespace vorn {

inline constexpr uint32_t SPEED_ONE = 0x10000;

struct RateMeasure {
  uint32_t start_time;  // when the running measurement began
  uint32_t count;       // bytes counted since then (odd while a measurement runs); 0 = none runs
  uint32_t rate;        // measured sample frames per second
};

struct RateTiming {
  uint32_t begin_after_ms;   // a measurement begins only this long after playing started
  uint32_t update_after_ms;  // and updates the rate once it has run this long
};

// Records `bytes` taken by the device at `now`. A measurement begins once the device has been
// playing (since `play_start`) for longer than the timing's start delay.
void MeasureRate(RateMeasure* measure, SoundTrack* track, uint32_t bytes, uint32_t now,
                 bool playing, uint32_t play_start, const RateTiming& timing);

// Drops the running measurement; the speed factor goes back to 1.0.
inline void ResetRate(RateMeasure* measure, SoundTrack* track) {
  measure->start_time = 0;
  measure->count = 0;
  track->speed_factor = SPEED_ONE;
}

}  // namespace vorn
