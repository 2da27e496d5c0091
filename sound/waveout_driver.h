#pragma once
// The waveOut sound driver: eight 50 ms buffers per track, written to a wave device in cyclic
// order after a 200 ms prebuffer, their completion polled through the headers' done flags.
#include <cstdint>

#include "platform/wave_device.h"
#include "sound/rate_measure.h"
#include "sound/sound_track.h"

namespace vorn {

inline constexpr uint32_t WAVEOUT_BUFFERS = 8;

// The driver part of a track.
struct WaveOutState {
  uint32_t volume;  // 0 ... 32767
  uint32_t pan;     // 0 ... 65536
  uint32_t started, paused;
  int32_t chosen;         // buffer index, or -1
  int32_t last_filled;    // buffer index, or -1
  uint32_t queued_bytes;  // since the last start
  uint32_t start_threshold;
  uint32_t movie_sound_bytes;
  uint32_t buffer_size;
  uint32_t start_time;
  RateMeasure measure;
  platform::WaveDevice* device;
  platform::WaveHeader** headers;  // WAVEOUT_BUFFERS, inside `memory`
  uint8_t* memory;                 // the buffers, the header table and the headers
  const platform::WaveDeviceOps* ops;
};

// The driver's entry: its SoundOpenTrack, or none when the system has no wave devices. The
// argument is not used.
SoundOpenTrackFn WaveOutSoundEntry(void* argument);

// The wave devices the following tracks open on (null: the system's).
void UseWaveDevices(const platform::WaveDeviceOps* ops);

// The driver part of a track opened on this driver.
WaveOutState* WaveOutStateOf(SoundTrack* track);

}  // namespace vorn
