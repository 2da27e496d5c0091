// Moving decoded sound from the tracks' rings to their drivers, switching the devices on and off,
// and priming a ring with silence.
//
// The decoder advances a ring's write pointer (possibly on a decode worker) and the feed advances
// its read pointer (on the application's thread or the sound service thread, under the movie's
// sound client mutex); both pointers are published with release stores and read with acquire
// loads, so the bytes between them are complete when seen.
#include "core/sound_feed.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/stepping.h"
#include "io/service.h"

namespace vorn {
namespace {

uint8_t* LoadPointer(uint8_t* const& pointer) {
  return std::atomic_ref<uint8_t*>(const_cast<uint8_t*&>(pointer)).load(std::memory_order_acquire);
}
void StorePointer(uint8_t*& pointer, uint8_t* value) {
  std::atomic_ref<uint8_t*>(pointer).store(value, std::memory_order_release);
}
template <typename T>
T LoadWord(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}

// Position of a ring pointer from the ring start, or the ring size when it lies outside the ring.
uint32_t RingOffset(const SoundTrack* track, const uint8_t* pointer) {
  const uint8_t* start = track->ring_start;
  if (pointer < start || pointer >= start + track->ring_size) return track->ring_size;
  return static_cast<uint32_t>(pointer - start);
}

// Copies n ring bytes from offset `from` into a 16-bit device buffer, wrapping at the ring end.
void CopyPcm16(const SoundTrack* track, uint32_t from, uint8_t* out, uint32_t n) {
  const uint32_t first = std::min(n, track->ring_size - from);
  std::memcpy(out, track->ring_start + from, first);
  std::memcpy(out + first, track->ring_start, n - first);
}

// Writes the n/2 samples at ring offset `from` as unsigned 8-bit: the high byte of each 16-bit
// sample plus 128. A sample may straddle the ring end when damaged data left an odd count behind.
void CopyPcm8(const SoundTrack* track, uint32_t from, uint8_t* out, uint32_t n) {
  const uint8_t* ring = track->ring_start;
  const uint32_t size = track->ring_size;
  uint32_t high = from + 1 < size ? from + 1 : from + 1 - size;
  for (uint32_t i = 0; i < n / 2; ++i) {
    out[i] = static_cast<uint8_t>(ring[high] ^ 0x80);
    high += 2;
    if (high >= size) high -= size;
  }
}

// Hands one track's queued ring bytes to its driver, one device buffer at a time, while the
// driver has buffers free. Outside the tail only whole feed units are handed over (and the count
// is cut to the driver's alignment); in the tail whatever is left goes out.
void FeedTrack(SoundTrack* track, int32_t current_frame) {
  const SoundDriver& driver = track->driver;
  if (!track->ring_start || track->ring_size == 0 || !driver.SoundReady || !driver.SoundGetBuffer ||
      !driver.SoundSubmit) {
    return;
  }
  if (!driver.SoundReady(track)) return;
  const bool tail = current_frame > track->tail_frame;
  const bool eight_bit = track->eight_bit != 0;
  for (;;) {
    const uint32_t read = RingOffset(track, track->ring_read);
    const uint32_t write = RingOffset(track, LoadPointer(track->ring_write));
    if (read >= track->ring_size || write >= track->ring_size) return;
    const uint32_t available = write >= read ? write - read : track->ring_size - read + write;
    if (available <= track->feed_unit && (!tail || available == 0)) return;

    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!driver.SoundGetBuffer(track, &buffer, &size) || !buffer) return;
    uint64_t n = eight_bit ? uint64_t{size} * 2 : size;
    if (n > available) n = available;
    if (!tail) n &= eight_bit ? track->alignment_mask << 1 : track->alignment_mask;
    // An 8-bit device takes whole samples only.
    if (eight_bit) n &= ~uint64_t{1};
    // Nothing to hand over (a zero-sized buffer, or an alignment that leaves nothing): try again
    // at the next feed rather than spinning on an empty submit.
    if (n == 0) return;
    const uint32_t count = static_cast<uint32_t>(n);

    if (eight_bit) {
      CopyPcm8(track, read, buffer, count);
    } else {
      CopyPcm16(track, read, buffer, count);
    }
    const uint32_t next =
        read + count < track->ring_size ? read + count : read + count - track->ring_size;
    StorePointer(track->ring_read, track->ring_start + next);
    driver.SoundSubmit(track, eight_bit ? count / 2 : count);
    if (!driver.SoundReady(track)) return;
  }
}

}  // namespace

uint32_t RingQueuedBytes(const SoundTrack* track) {
  if (!track->ring_start || track->ring_size == 0) return 0;
  const uint32_t read = RingOffset(track, LoadPointer(track->ring_read));
  const uint32_t write = RingOffset(track, LoadPointer(track->ring_write));
  if (read >= track->ring_size || write >= track->ring_size) return 0;
  return write >= read ? write - read : track->ring_size - read + write;
}

void FeedSound(VornMovie* movie) {
  if (!movie || movie->open_track_count == 0 || !movie->tracks) return;
  if (!movie->tracks[movie->open_track_count - 1].driver.SoundReady) return;
  if (LoadWord(movie->decoded_count) == 0) return;
  if (!TryClientLock(&movie->sound_client)) return;
  const int32_t current_frame = LoadWord(movie->current_frame);
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    FeedTrack(&movie->tracks[i], current_frame);
  }
  UnlockClient(&movie->sound_client);
}

uint32_t HeldSoundMs(VornMovie* movie) {
  if (!movie || movie->open_track_count == 0 || !movie->tracks) return 0;
  LockClient(&movie->sound_client);
  uint32_t most = 0;
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    SoundTrack* track = &movie->tracks[i];
    const uint64_t frame_bytes = uint64_t{track->sample_rate} * track->channels;
    if (frame_bytes == 0) continue;
    // The ring holds 16-bit samples; the device holds samples of its own size.
    // Rounded up: a device holding less than a millisecond still holds sound.
    const auto ms_of = [](uint64_t bytes, uint64_t per_second) {
      return (bytes * 1000 + per_second - 1) / per_second;
    };
    uint64_t ms = ms_of(RingQueuedBytes(track), frame_bytes * 2);
    if (track->driver.SoundHeldBytes && track->device_on) {
      const uint64_t device_bytes = frame_bytes * (track->bits_per_sample == 8 ? 1 : 2);
      ms += ms_of(track->driver.SoundHeldBytes(track), device_bytes);
    }
    most = static_cast<uint32_t>(std::max<uint64_t>(most, std::min<uint64_t>(ms, UINT32_MAX)));
  }
  UnlockClient(&movie->sound_client);
  return most;
}

int32_t SoundOnOff(VornMovie* movie, int32_t on) {
  if (!movie || movie->open_track_count == 0 || !movie->tracks) return 0;
  LockClient(&movie->sound_client);
  // Every track that goes off from playing is re-primed, not only the first one to report it.
  const bool was_running = movie->sound_running != 0;
  const bool very_start = movie->current_frame == 1 && movie->last_decoded_frame != 1;
  bool any_on = false;
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    SoundTrack* track = &movie->tracks[i];
    if (!track->driver.SoundSetOn) continue;
    if (track->driver.SoundSetOn(track, on != 0 ? 1 : 0)) {
      any_on = true;
    } else if (was_running && track->ring_start) {
      // Sound restarts behind newly decoded data: the old ring contents are dropped and the sound
      // lead is put in front as silence, except at the movie's very start.
      StorePointer(track->ring_read, track->ring_start);
      StorePointer(track->ring_write, track->ring_start);
      if (!very_start) PadSilence(track);
    }
  }
  if (any_on) {
    if (!was_running) ClearClockBase(movie);
    std::atomic_ref<uint32_t>(movie->sound_running).store(1, std::memory_order_release);
  } else if (was_running) {
    std::atomic_ref<uint32_t>(movie->sound_running).store(0, std::memory_order_release);
  }
  UnlockClient(&movie->sound_client);
  return any_on ? 1 : 0;
}

uint32_t PadSilence(SoundTrack* track) {
  if (!track || !track->ring_start || track->ring_size == 0) return 0;
  const uint32_t queued = RingQueuedBytes(track);
  if (queued >= track->lead_bytes) return 0;
  // lead_bytes stays below the ring size, so the padded ring is never full.
  const uint32_t added = track->lead_bytes - queued;
  const uint32_t read = RingOffset(track, track->ring_read);
  if (read >= track->ring_size) return 0;
  const uint32_t start = read >= added ? read - added : track->ring_size - (added - read);
  if (start < read) {
    std::memset(track->ring_start + start, 0, added);
  } else {
    std::memset(track->ring_start + start, 0, track->ring_size - start);
    std::memset(track->ring_start, 0, read);
  }
  StorePointer(track->ring_read, track->ring_start + start);
  // The ring holds 16-bit samples whatever the device's format, at the device's rate.
  const uint64_t bytes_per_second = uint64_t{track->sample_rate} * track->channels * 2;
  return bytes_per_second ? static_cast<uint32_t>(uint64_t{added} * 1000 / bytes_per_second) : 0;
}

void SoundClientServe(ServiceClient* client, uint32_t tick) {
  auto* movie = static_cast<VornMovie*>(client->context);
  // The service holds the client mutex already; FeedSound takes it once more without waiting.
  if (movie && LoadWord(movie->sound_running)) FeedSound(movie);
  client->served_tick = tick;
}

}  // namespace vorn
