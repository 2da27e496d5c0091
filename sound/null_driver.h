#pragma once
// A sound driver whose device plays into nothing, but at a device's pace: the submitted buffers
// are queued and consumed in library-clock time at the device's rate, playing starts once a few
// buffers are queued, and a device whose queue empties while playing has run dry (reported through
// `starved`, and a new prebuffer starts). It keeps a movie in step with its sound where no sound
// device exists, and with a hand-moved clock it is the tests' simulated device.
#include <cstdint>

#include "sound/chosen_buffer.h"
#include "sound/sound_track.h"

namespace vorn {

// The most buffers a null device queues.
inline constexpr uint32_t NULL_MAX_BUFFERS = 16;

// How the next null devices behave.
struct NullDeviceOptions {
  uint32_t buffer_count = 8;      // buffers queued at most (1 ... NULL_MAX_BUFFERS)
  uint32_t buffer_bytes = 0;      // 0: 50 ms of the device's sound, rounded up to 32 bytes
  uint32_t start_buffers = 2;     // full buffers queued before the device starts playing
  uint32_t device_bits = 0;       // 0: as asked; 8 or 16: the device runs at that sample size
  uint32_t play_permille = 1000;  // how fast the device really plays, per mille of nominal
  int32_t latency_ms = 0;
  uint32_t alignment_mask = 0;
  uint32_t no_service = 0;  // 1: the movie's stepping calls alone feed the device
  uint32_t refuse = 0;      // 1: the device cannot be opened
  void* user = nullptr;     // kept in the device for whoever opened it
};

// The device: the driver state of a track opened on the null driver.
struct NullDevice {
  ChosenBuffer buffer;
  void* user;
  uint32_t buffer_count, start_buffers, play_permille, bytes_per_second;
  uint32_t queue[NULL_MAX_BUFFERS];  // bytes left in each queued buffer, from `head` on
  uint32_t head, count;
  uint64_t queued;    // bytes in the queue
  uint64_t consumed;  // bytes played since playing started
  uint32_t started, paused;
  uint32_t start_time, pause_time;
  uint32_t underruns;  // times the device ran dry while playing
};

// Opens a track on a null device with these options (SoundOpenTrack with the options given).
int32_t OpenNullTrack(SoundTrack* track, uint32_t sample_rate, uint32_t bits_per_sample,
                      uint32_t channels, const NullDeviceOptions& options);

// The driver's entry. With an argument (a NullDeviceOptions*), those options are copied for the
// tracks opened after; the movie core calls it without one. Returns the driver's SoundOpenTrack.
SoundOpenTrackFn NullSoundEntry(void* argument);

// The device behind a track opened on the null driver.
NullDevice* NullDeviceOf(SoundTrack* track);

}  // namespace vorn
