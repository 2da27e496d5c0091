// The null sound driver: a device that consumes the sound it is handed in library-clock time.
#include "sound/null_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/clock.h"

namespace vorn {
namespace {

NullDeviceOptions g_options;  // for the tracks opened through the entry

// Plays the queued buffers up to now. A device that was playing and finds its queue empty has run
// dry: it reports the underrun and waits for a new prebuffer, as a real device does.
void Update(SoundTrack* track, NullDevice* d) {
  if (!d->started || d->paused) return;
  const uint64_t due =
      uint64_t{Clock() - d->start_time} * d->bytes_per_second * d->play_permille / 1000 / 1000;
  while (d->consumed < due && d->count > 0) {
    uint32_t& front = d->queue[d->head];
    const uint64_t take = std::min<uint64_t>(front, due - d->consumed);
    d->consumed += take;
    d->queued -= take;
    front -= static_cast<uint32_t>(take);
    if (front == 0) {
      d->head = (d->head + 1) % NULL_MAX_BUFFERS;
      d->count -= 1;
    }
  }
  if (d->count == 0) {
    std::atomic_ref<uint32_t>(track->starved).store(1);
    d->started = 0;
    d->underruns += 1;
  }
}

void StartIfPrimed(NullDevice* d) {
  if (d->started || d->queued < uint64_t{d->buffer.size} * d->start_buffers) return;
  d->started = 1;
  d->start_time = Clock();
  d->consumed = 0;
}

int32_t NullReady(SoundTrack* track) {
  NullDevice* d = NullDeviceOf(track);
  Update(track, d);
  return ChooseBuffer(&d->buffer, !d->paused && track->device_on && d->count < d->buffer_count);
}

int32_t NullGetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  return GetChosenBuffer(&NullDeviceOf(track)->buffer, buffer, size);
}

int32_t NullSubmit(SoundTrack* track, uint32_t bytes) {
  NullDevice* d = NullDeviceOf(track);
  if (bytes > d->buffer.size || !EndChoice(&d->buffer)) return 0;
  d->queue[(d->head + d->count) % NULL_MAX_BUFFERS] = bytes;
  d->count += 1;
  d->queued += bytes;
  StartIfPrimed(d);
  return 1;
}

void NullSetVolume(SoundTrack*, uint32_t) {}
void NullSetPan(SoundTrack*, uint32_t) {}

int32_t NullPause(SoundTrack* track, int32_t pause) {
  NullDevice* d = NullDeviceOf(track);
  Update(track, d);
  // A paused device plays nothing: on resume its clock goes on from where it stopped.
  if (pause != 0 && !d->paused) d->pause_time = Clock();
  if (pause == 0 && d->paused) d->start_time += Clock() - d->pause_time;
  d->paused = pause != 0 ? 1 : 0;
  return static_cast<int32_t>(d->paused);
}

// Off closes the device: what it had queued is gone.
int32_t NullSetOn(SoundTrack* track, int32_t on) {
  NullDevice* d = NullDeviceOf(track);
  if (on == 0 && track->device_on) {
    track->device_on = 0;
    d->head = d->count = 0;
    d->queued = 0;
    d->started = 0;
    d->buffer.chosen = 0;
  } else if (on == 1) {
    track->device_on = 1;
  }
  return static_cast<int32_t>(track->device_on);
}

// What the device has queued and not played by now.
uint32_t NullHeld(SoundTrack* track) {
  NullDevice* d = NullDeviceOf(track);
  if (!track->device_on) return 0;
  Update(track, d);
  return static_cast<uint32_t>(std::min<uint64_t>(d->queued, UINT32_MAX));
}

void NullCloseTrack(SoundTrack* track) {
  NullDevice* d = NullDeviceOf(track);
  FreeChosenBuffer(&d->buffer);
  d->head = d->count = 0;
  d->queued = 0;
  d->started = 0;
  track->device_on = 0;
}

int32_t NullOpenTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                      VornMovie*) {
  return OpenNullTrack(track, rate, bits, channels, g_options);
}

}  // namespace

int32_t OpenNullTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels,
                      const NullDeviceOptions& o) {
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  if (o.refuse || rate == 0 || (channels != 1 && channels != 2) || o.play_permille == 0) return 0;
  const uint32_t device_bits = o.device_bits ? o.device_bits : bits;
  if (device_bits != 8 && device_bits != 16) return 0;
  NullDevice* d = NullDeviceOf(track);
  d->user = o.user;
  d->buffer_count = std::clamp(o.buffer_count, 1u, NULL_MAX_BUFFERS);
  d->start_buffers = o.start_buffers;
  d->play_permille = o.play_permille;
  d->bytes_per_second = rate * channels * device_bits / 8;
  const uint32_t size = o.buffer_bytes ? o.buffer_bytes : (d->bytes_per_second / 20 + 31) & ~31u;
  if (!AllocateChosenBuffer(&d->buffer, size)) return 0;
  std::memset(d->buffer.data, 0, size);

  track->sample_rate = rate;
  track->bits_per_sample = device_bits;
  track->channels = channels;
  track->feed_unit = device_bits == 16 ? size : 2 * size;
  track->alignment_mask = o.alignment_mask;
  track->device_on = 1;
  track->latency_ms = o.latency_ms;
  // The device knows its own speed: no measurement needed.
  track->speed_factor = static_cast<uint32_t>(0x10000ull * 1000 / o.play_permille);
  track->no_sound_service = o.no_service;
  track->driver =
      SoundDriver{NullReady, NullGetBuffer,  NullSubmit, NullSetVolume, NullSetPan, NullPause,
                  NullSetOn, NullCloseTrack, nullptr,    nullptr,       NullHeld};
  return 1;
}

SoundOpenTrackFn NullSoundEntry(void* argument) {
  if (argument) g_options = *static_cast<const NullDeviceOptions*>(argument);
  return NullOpenTrack;
}

NullDevice* NullDeviceOf(SoundTrack* track) {
  return DriverState<NullDevice>(track);
}

}  // namespace vorn
