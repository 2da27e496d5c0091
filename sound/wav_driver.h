#pragma once
// A sound driver whose device "plays" into a WAV file: 16-bit PCM at the track's playback rate and
// channel count, exactly as the movie core hands it over. The device never runs dry and never
// falls behind (its speed factor stays 1.0), takes any amount of sound at each feed, and needs no
// sound service thread: the movie's stepping calls feed it.
#include <cstdint>

#include "sound/sound_track.h"

namespace vorn {

// Where the WAV driver writes, and what came of it. The application hands one to WavSoundEntry
// before opening a movie and keeps it alive until the track playing into it is closed. One track
// at a time plays into an output; further tracks are refused while it is in use.
struct WavOutput {
  const char* path = nullptr;  // the file to create (replaced if it exists)
  // Filled in by the driver.
  uint32_t in_use = 0;      // 1 while a track plays into the file
  uint32_t opened = 0;      // a track created the file
  uint32_t failed = 0;      // creating, writing or completing the file failed
  int32_t error = 0;        // the system's error number of the first failure (0 when unknown)
  uint64_t data_bytes = 0;  // PCM bytes written so far
  uint32_t sample_rate = 0, channels = 0;  // the format of the file
};

// Bytes of one device buffer of the WAV driver.
inline constexpr uint32_t WAV_BUFFER_BYTES = 65536;
// Size of the WAV header the driver writes (RIFF, format and data chunk headers).
inline constexpr uint32_t WAV_HEADER_BYTES = 44;
// The most PCM bytes one WAV file holds (its sizes are 32-bit).
inline constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36 - 1;

// The driver's entry. With an argument (a WavOutput*), that output becomes the one the following
// track opens write into; the movie core calls it without one. Returns the driver's SoundOpenTrack.
SoundOpenTrackFn WavSoundEntry(void* argument);

// The 44 header bytes of a 16-bit PCM WAV file holding `data_bytes` bytes of sound.
void WavHeader(uint8_t* bytes, uint32_t sample_rate, uint32_t channels, uint32_t data_bytes);

}  // namespace vorn
