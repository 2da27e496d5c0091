// The waveOut sound driver over a wave device.
#include "sound/waveout_driver.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/memory.h"

namespace vorn {
namespace {

using platform::WaveDeviceOps;
using platform::WaveHeader;

// A measurement begins 1600 ms after playing starts and updates the rate once it has run 500 ms.
constexpr RateTiming kTiming = {1600, 500};

// Set by UseWaveDevices; a track copies the ops it was opened with.
const WaveDeviceOps* g_ops = nullptr;  // null: the system's

const WaveDeviceOps* Devices() {
  return g_ops ? g_ops : platform::SystemWaveDevices();
}

// 8-bit PCM is unsigned, so its silence is the midpoint.
uint8_t Silence(const SoundTrack* track) {
  return track->bits_per_sample == 16 ? 0 : 0x80;
}

// For example, 4410 becomes 4416.
uint32_t RoundUp32(uint32_t value) {
  return (value + 31) & ~31u;
}

// Opens the device with eight prepared, free buffers of silence.
bool OpenDevice(SoundTrack* track, WaveOutState* s) {
  const WaveDeviceOps* ops = s->ops;
  // q/8000 is 50 ms of sound and q/2000 is 200 ms. For 22050 Hz 16-bit stereo (88200 bytes/s),
  // that gives buffers of 4416 bytes and a threshold of 17664. The threshold is capped by the
  // whole movie's sound, so a short movie still starts.
  const uint32_t q = track->sample_rate * track->bits_per_sample * track->channels / 8 * 400;
  s->buffer_size = RoundUp32(q / 8000);
  s->start_threshold = std::min(RoundUp32(q / 2000), s->movie_sound_bytes);
  // -1 means none chosen or filled, so the next choice is buffer 0.
  s->chosen = s->last_filled = -1;
  s->started = 0;
  s->queued_bytes = 0;

  // A single allocation holds the sample buffers, then the table of header pointers, then the
  // headers.
  const uint32_t table_bytes = WAVEOUT_BUFFERS * sizeof(WaveHeader*);
  s->memory = static_cast<uint8_t*>(
      Allocate(WAVEOUT_BUFFERS * (s->buffer_size + sizeof(WaveHeader)) + table_bytes));
  if (!s->memory) return false;
  std::memset(s->memory, Silence(track), WAVEOUT_BUFFERS * s->buffer_size);
  uint8_t* tables = s->memory + WAVEOUT_BUFFERS * s->buffer_size;
  s->headers = reinterpret_cast<WaveHeader**>(tables);
  auto* headers = reinterpret_cast<WaveHeader*>(tables + table_bytes);
  for (uint32_t i = 0; i < WAVEOUT_BUFFERS; ++i) {
    headers[i] = WaveHeader{};
    headers[i].data = s->memory + i * s->buffer_size;
    s->headers[i] = &headers[i];
  }

  const uint32_t block_align = track->channels * (track->bits_per_sample / 8);
  const platform::WaveFormat format = {platform::PCM_FORMAT_TAG,
                                       static_cast<uint16_t>(track->channels),
                                       track->sample_rate,
                                       track->sample_rate * block_align,
                                       static_cast<uint16_t>(block_align),
                                       static_cast<uint16_t>(track->bits_per_sample),
                                       0};
  s->device = ops->Open(&format);
  if (s->device) {
    uint32_t prepared = 0;
    for (; prepared < WAVEOUT_BUFFERS; ++prepared) {
      WaveHeader* h = s->headers[prepared];
      h->length = s->buffer_size;
      if (!ops->PrepareHeader(s->device, h)) break;
      // Each prepared header is marked done so WaveOutReady sees all eight as free.
      ops->MarkDone(s->device, h);
    }
    if (prepared == WAVEOUT_BUFFERS) return true;
    // A header the device refuses leaves the device unusable: undo what was done.
    for (uint32_t i = 0; i < prepared; ++i) ops->UnprepareHeader(s->device, s->headers[i]);
    ops->Close(s->device);
    s->device = nullptr;
  }
  // Reached when Open failed or a header was refused; the device stays null.
  Free(s->memory);
  s->memory = nullptr;
  s->headers = nullptr;
  return false;
}

void CloseDevice(WaveOutState* s) {
  const WaveDeviceOps* ops = s->ops;
  if (s->device) {
    // Each header gets its full length back and is unprepared and marked done before the device
    // closes; the memory goes last.
    ops->Reset(s->device);
    for (uint32_t i = 0; i < WAVEOUT_BUFFERS; ++i) {
      WaveHeader* h = s->headers[i];
      h->length = s->buffer_size;
      ops->UnprepareHeader(s->device, h);
      ops->MarkDone(s->device, h);
    }
    ops->Close(s->device);
    s->device = nullptr;
  }
  Free(s->memory);
  s->memory = nullptr;
  s->headers = nullptr;
  // A reopened device begins again at buffer 0.
  s->chosen = s->last_filled = -1;
}

bool Done(const WaveOutState* s, int32_t i) {
  return s->ops->Done(s->device, s->headers[i]) != 0;
}

// Every write to the device feeds the rate measurement at the current clock.
void Write(SoundTrack* track, WaveOutState* s, int32_t i, uint32_t bytes) {
  WaveHeader* h = s->headers[i];
  h->length = bytes;
  s->ops->Write(s->device, h);
  MeasureRate(&s->measure, track, bytes, Clock(), s->started != 0, s->start_time, kTiming);
}

// Chooses the buffer after the last one filled, so buffers play in order (after buffer 7 comes 0).
// If that one is busy, it takes the first done buffer; if none is done, it returns 0.
int32_t WaveOutReady(SoundTrack* track) {
  WaveOutState* s = WaveOutStateOf(track);
  if (s->paused || !track->device_on || !s->device) return 0;
  if (s->started) {
    bool all_done = true;
    // Stops at the first buffer still held by the device.
    for (int32_t i = 0; i < int32_t{WAVEOUT_BUFFERS} && all_done; ++i) all_done = Done(s, i);
    // The device ran dry: the next data starts a new prebuffer.
    if (all_done) {
      track->starved = 1;
      s->started = 0;
      s->queued_bytes = 0;
      s->last_filled = s->chosen = -1;
    }
  }
  int32_t candidate = (s->last_filled + 1) % int32_t{WAVEOUT_BUFFERS};
  if (!Done(s, candidate)) {
    candidate = -1;
    for (int32_t i = 0; i < int32_t{WAVEOUT_BUFFERS} && candidate < 0; ++i) {
      if (Done(s, i)) candidate = i;
    }
    if (candidate < 0) return 0;
  }
  s->chosen = candidate;
  return 1;
}

int32_t WaveOutGetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  WaveOutState* s = WaveOutStateOf(track);
  // The whole buffer is offered; WaveOutSubmit records how much was filled.
  if (s->chosen < 0 || !s->device) return 0;
  *buffer = s->headers[s->chosen]->data;
  *size = s->buffer_size;
  return 1;
}

int32_t WaveOutSubmit(SoundTrack* track, uint32_t bytes) {
  WaveOutState* s = WaveOutStateOf(track);
  if (s->chosen < 0 || !s->device) return 0;
  // A count larger than the buffer is cut to its size.
  bytes = std::min(bytes, s->buffer_size);
  s->queued_bytes += bytes;
  s->last_filled = s->chosen;
  s->chosen = -1;
  if (s->started) {
    Write(track, s, s->last_filled, bytes);
  } else {
    // A prebuffered buffer keeps the length it was filled with: one filled only in part (the
    // movie's last sound) must not play the rest of what the buffer held before.
    // Playing starts at the threshold, or once every buffer is filled (many partial buffers of a
    // movie's last sound hold less than the threshold).
    s->headers[s->last_filled]->length = bytes;
    // Prebuffering always begins at buffer 0, so last_filled == 7 means all eight are filled. They
    // are then written in order with their stored lengths.
    if (s->queued_bytes >= s->start_threshold || s->last_filled == int32_t{WAVEOUT_BUFFERS} - 1) {
      for (int32_t i = 0; i <= s->last_filled; ++i) Write(track, s, i, s->headers[i]->length);
      s->started = 1;
      // The rate measurement may begin kTiming.begin_after_ms after this time.
      s->start_time = Clock();
    }
  }
  return 1;
}

// Volume is 0...32767. A pan above centre lowers left and a pan below lowers right: pan 0 silences
// right, pan 65536 silences left. Left goes in the low 16 bits and right in the high 16 bits.
void ApplyVolume(WaveOutState* s) {
  uint32_t left = s->volume, right = s->volume;
  if (s->pan > 32767) {
    left = s->volume * (65536 - s->pan) / 32769;
  } else {
    right = s->volume * s->pan / 32767;
  }
  if (s->device) s->ops->SetVolume(s->device, left | right << 16);
}

void WaveOutSetVolume(SoundTrack* track, uint32_t volume) {
  WaveOutState* s = WaveOutStateOf(track);
  // Maps 0...65536 onto 0...32767, so 65536 gives 32767, 32768 gives 16384 and 0 gives 0.
  s->volume =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{volume} + 1, 65536) * 32767 / 65536);
  ApplyVolume(s);
}

void WaveOutSetPan(SoundTrack* track, uint32_t pan) {
  WaveOutState* s = WaveOutStateOf(track);
  s->pan = std::min<uint32_t>(pan, 65536);
  ApplyVolume(s);
}

int32_t WaveOutPause(SoundTrack* track, int32_t pause) {
  WaveOutState* s = WaveOutStateOf(track);
  if (pause != 0) {
    if (s->device) s->ops->Pause(s->device);
    s->paused = 1;
    return 1;
  }
  if (s->device) s->ops->Restart(s->device);
  s->paused = 0;
  // Resets the speed factor to 1.0.
  ResetRate(&s->measure, track);
  // The speed is measured again only after a fresh stretch of playing.
  s->start_time = Clock();
  return 0;
}

// 1 opens only when no device exists, and a failed open leaves device_on at 0. 0 closes only an
// open device; other values just report.
int32_t WaveOutSetOn(SoundTrack* track, int32_t on) {
  WaveOutState* s = WaveOutStateOf(track);
  if (on == 1 && !s->device) {
    if (OpenDevice(track, s)) {
      track->device_on = 1;
      ResetRate(&s->measure, track);
    }
  } else if (on == 0 && track->device_on) {
    CloseDevice(s);
    track->device_on = 0;
  }
  return static_cast<int32_t>(track->device_on);
}

// Bytes written to the device and not played yet (its buffers not marked done), or, before the
// device started, the bytes waiting for the start.
uint32_t WaveOutHeld(SoundTrack* track) {
  WaveOutState* s = WaveOutStateOf(track);
  if (!track->device_on || !s->device) return 0;
  // Before the start, nothing is written yet, so the prebuffered bytes are what is held.
  if (!s->started) return s->queued_bytes;
  uint32_t held = 0;
  for (int32_t i = 0; i < int32_t{WAVEOUT_BUFFERS}; ++i) {
    if (!Done(s, i)) held += s->headers[i]->length;
  }
  return held;
}

void WaveOutCloseTrack(SoundTrack* track) {
  CloseDevice(WaveOutStateOf(track));
  track->device_on = 0;
}

int32_t WaveOutOpenTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels,
                         uint32_t, VornMovie* movie) {
  // The whole record is cleared, as every SoundOpenTrack does.
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  const WaveDeviceOps* ops = Devices();
  if (!ops || rate == 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return 0;
  track->sample_rate = rate;
  track->bits_per_sample = bits;
  track->channels = channels;
  const uint32_t bytes_per_second = rate * (bits / 8) * channels;
  WaveOutState* s = WaveOutStateOf(track);
  s->ops = ops;
  // The movie's whole sound at the device rate, or one second when there is no movie or frame
  // rate. A movie of 0 frames gives a threshold of 0, so it starts at the first submit.
  s->movie_sound_bytes = static_cast<uint32_t>(
      std::min<uint64_t>(MovieSoundBytes(movie, bytes_per_second, bytes_per_second), UINT32_MAX));
  // Full volume and centre pan; they reach the device only through WaveOutSetVolume or
  // WaveOutSetPan.
  s->volume = 32767;
  s->pan = 32767;
  s->paused = 0;
  track->device_on = 1;
  track->speed_factor = SPEED_ONE;
  track->driver = SoundDriver{WaveOutReady,  WaveOutGetBuffer, WaveOutSubmit, WaveOutSetVolume,
                              WaveOutSetPan, WaveOutPause,     WaveOutSetOn,  WaveOutCloseTrack,
                              nullptr,       nullptr,          WaveOutHeld};
  if (!OpenDevice(track, s)) return 0;
  // feed_unit counts 16-bit ring bytes, so an 8-bit buffer of 4416 bytes takes 8832 of them.
  track->feed_unit = bits == 16 ? s->buffer_size : 2 * s->buffer_size;
  track->latency_ms = 0;
  return 1;
}

}  // namespace

// The argument is ignored. Without wave device ops, the driver is unusable and returns null.
SoundOpenTrackFn WaveOutSoundEntry(void*) {
  return Devices() ? WaveOutOpenTrack : nullptr;
}

// Null restores the system's devices; this affects only tracks opened afterward.
void UseWaveDevices(const platform::WaveDeviceOps* ops) {
  g_ops = ops;
}

// The state lives in the track's reserved driver area.
WaveOutState* WaveOutStateOf(SoundTrack* track) {
  return DriverState<WaveOutState>(track);
}

}  // namespace vorn
