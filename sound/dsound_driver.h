#pragma once
// The DirectSound sound driver: one looping sound buffer of 600 ms per track, written like a ring
// in 50 ms units ahead of the device's play cursor. The driver watches the cursors itself: it pads
// with silence when the device is about to play stale data and reports that through `starved`,
// and measures the device's playing rate from the write cursor's movement.
#include <cstdint>

#include "platform/sound_buffer.h"
#include "sound/rate_measure.h"
#include "sound/sound_track.h"

namespace vorn {

// The driver part of a track.
struct DirectSoundState {
  platform::SoundBuffer* buffer;
  uint32_t buffer_bytes;  // 600 ms
  uint32_t chunk_bytes;   // 50 ms
  uint32_t volume;        // 0 ... 32767
  uint32_t pan;           // 0 ... 65536
  uint32_t playing, halted;
  uint32_t write_pos;  // next byte of the buffer to write
  uint32_t pending;    // bytes that may be written now; before the start, bytes still to prebuffer
  uint32_t prebuffer_bytes;
  uint32_t last_write_cursor, last_play_cursor;
  uint32_t low_water;  // 70 % of the buffer
  uint32_t last_poll_time;
  uint32_t stall_ms;
  uint32_t play_start_time;
  RateMeasure measure;
  void* lock_part[2];
  uint32_t lock_bytes[2];
  // Positions in the stream of bytes the buffer plays from its first byte on, counted on past its
  // end: bytes played (at last_play_cursor) and the end of the last sound written.
  uint32_t stream_played, stream_sound_end;
};

// The driver's entry. The argument is the application's own sound device (used, never released)
// or none, for a device the driver creates from the system's sound library. Returns the driver's
// SoundOpenTrack, or none when no device can be had or a different device is asked for while
// tracks are open.
SoundOpenTrackFn DirectSoundEntry(void* argument);

// The sound library the driver loads (null: the system's). Forgets the library and window found
// before; only while no track is open.
void UseSoundBuffers(const platform::SoundBufferSystem* system);

// The driver part of a track opened on this driver.
DirectSoundState* DirectSoundStateOf(SoundTrack* track);

// The process-wide state, for tests.
struct DirectSoundProcess {
  platform::SoundDevice* sound_object;  // DirectSoundUnset() when none
  uint32_t object_owned;
  uint32_t open_tracks;
  uintptr_t dsound_module;
  platform::SoundDeviceCreateFn create_function;
  uint32_t set_primary_format;
  platform::SoundBuffer* primary_buffer;
  uint32_t init_count;
  void* main_window;
  uint32_t main_window_found;
};
const DirectSoundProcess& DirectSoundProcessState();
// The sound_object before the first entry call and after an owned object was released.
inline platform::SoundDevice* DirectSoundUnset() {
  return reinterpret_cast<platform::SoundDevice*>(~uintptr_t{0});
}

}  // namespace vorn
