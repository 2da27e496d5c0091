/*
 * Measures how fast a device really plays and turns it into the track's speed factor. Each call
 * adds the device's bytes to a running count. Once the count has run long enough, it yields sample
 * frames per second, smoothed toward the track rate. A measurement starts only after playing has
 * gone on past the begin delay.
 */
#include "sound/rate_measure.h"

#include <algorithm>

namespace vorn {

void MeasureRate(RateMeasure* m, SoundTrack* track, uint32_t bytes, uint32_t now, bool playing,
                 uint32_t play_start, const RateTiming& timing) {
  if (m->count != 0) {
    // The bytes of the call that starts a measurement are not counted. Past 32 MiB, the start
    // moves halfway to `now` and the count halves, keeping the same ratio.
    m->count = (m->count + bytes) | 1;
    // Long measurements keep their weight bounded: half the span, half the bytes.
    if (m->count > 0x2000000) {
      m->start_time += (now - m->start_time) / 2;
      m->count /= 2;
    }
  }
  if (playing && m->count == 0 && now - play_start > timing.begin_after_ms) {
    m->start_time = now;
    m->count = 1;
    m->rate = track->sample_rate;
  }
  if (m->count == 0 || now - m->start_time <= timing.update_after_ms) return;
  // Bytes per second, halved for stereo and for 16-bit, gives frames per second. For example,
  // 176400 bytes/s of 16-bit stereo gives 44100.
  uint64_t r = uint64_t{m->count} * 1000 / (now - m->start_time);
  if (track->channels == 2) r /= 2;
  if (track->bits_per_sample == 16) r /= 2;
  // Smoothed: 1/64 of the difference per update.
  if (r > uint64_t{m->rate} + 1) {
    m->rate += static_cast<uint32_t>((r - m->rate + 63) / 64);
  } else if (r + 1 < m->rate) {
    m->rate -= static_cast<uint32_t>((m->rate - r + 63) / 64);
  }
  if (m->rate == 0) return;
  // Nominal over measured, 16.16. Measuring 21000 against 22050 gives 68812, just above 1.0.
  const uint64_t factor = uint64_t{track->sample_rate} * 65536 / m->rate;
  track->speed_factor = static_cast<uint32_t>(std::min<uint64_t>(factor, UINT32_MAX));
}

}  // namespace vorn
