// Opening a movie's chosen sound tracks on the sound driver, and closing them again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/format.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "io/service.h"

namespace vorn {
namespace {

uint32_t g_open_tracks = 0;  // tracks open on a device, over all movies
ServiceThread* g_sound_service = nullptr;

// Writes up to `bytes` bytes into the track's ring at its write position, wrapping at the ring's
// end. At least 16 bytes of the ring always stay free, since a full ring (write == read) would
// read as empty; the room is the free space rounded down to a multiple of 16, less 16.
void WriteToRing(SoundTrack* track, const uint8_t* data, uint32_t bytes) {
  uint8_t* const start = track->ring_start;
  const uint32_t size = track->ring_size;
  if (!start || size == 0 || bytes == 0) return;
  const uint8_t* read = std::atomic_ref<uint8_t*>(track->ring_read).load(std::memory_order_acquire);
  uint8_t* write = std::atomic_ref<uint8_t*>(track->ring_write).load(std::memory_order_relaxed);
  const size_t write_at = static_cast<size_t>(write - start);
  const size_t read_at = static_cast<size_t>(read - start);
  if (write_at >= size || read_at >= size) return;
  const size_t used = write_at >= read_at ? write_at - read_at : size - read_at + write_at;
  const size_t free_rounded = (size - used) & ~size_t{15};
  const size_t room = free_rounded > 16 ? free_rounded - 16 : 0;
  const size_t count = std::min<size_t>(bytes, room);
  const size_t first = std::min(count, size - write_at);
  std::memcpy(start + write_at, data, first);
  std::memcpy(start, data + first, count - first);
  size_t next = write_at + count;
  if (next >= size) next -= size;
  std::atomic_ref<uint8_t*>(track->ring_write).store(start + next, std::memory_order_release);
}

void ClearTrack(SoundTrack* track) {
  std::memset(static_cast<void*>(track), 0, sizeof *track);
}

// Opens file track `slot` into `track`. False when the track is dropped; the record is then zero.
bool OpenOneTrack(VornMovie* movie, SoundOpenTrackFn open, uint32_t slot, SoundTrack* track) {
  const uint32_t format = movie->track_tables[TABLE_FORMAT][slot];
  if (!TrackHasSound(format)) return false;
  const uint32_t rate = TrackRate(format);
  const uint32_t channels = TrackChannels(format);
  const uint32_t bits = TrackBits(format);
  const uint32_t ring_size = TrackBufferBytes(movie->track_tables[TABLE_BUFFER_HINT][slot]);
  const uint32_t playback = SoundPlaybackRate(rate, movie->rate_num, movie->rate_den,
                                              movie->file_rate_num, movie->file_rate_den);
  if (!TrackBufferFits(ring_size, format, playback)) return false;

  if (!open(track, playback, bits, channels, movie->flags, movie)) {
    ClearTrack(track);
    return false;
  }
  if (track->alignment_mask == 0) track->alignment_mask = 0xFFFFFFFFu;
  const uint32_t total_before = movie->memory_total;
  auto* ring = static_cast<uint8_t*>(MovieAllocate(movie, ring_size));
  AudioTrackDecoder* decoder =
      ring ? OpenAudioDecoder(rate, channels, TrackTransformKind(format)) : nullptr;
  if (!decoder) {
    if (track->driver.SoundCloseTrack) track->driver.SoundCloseTrack(track);
    Free(ring);
    movie->memory_total = total_before;
    ClearTrack(track);
    return false;
  }

  track->ring_start = ring;
  track->ring_end = ring + ring_size;
  track->ring_size = ring_size;
  track->ring_read = ring;
  track->ring_write = ring;
  track->decoder = decoder;
  track->track_rate = rate;
  track->lead_bytes = SoundLeadBytes(channels, playback, track->latency_ms, ring_size);
  // The device's own format decides the conversion: a driver may run an 8-bit track at 16 bits.
  track->eight_bit = track->bits_per_sample == 8 ? 1 : 0;
  track->block_allowance = decoder->block_bytes - decoder->overlap_bytes + 128;
  track->tail_frame =
      SoundTailFrame(movie->frame_count, movie->file_rate_num, movie->file_rate_den);
  return true;
}

}  // namespace

uint32_t SoundPlaybackRate(uint32_t track_rate, uint32_t rate_num, uint32_t rate_den,
                           uint32_t file_rate_num, uint32_t file_rate_den) {
  double rate = track_rate;
  if (rate_num != 0 && rate_den != 0 && file_rate_num != 0 && file_rate_den != 0) {
    rate = rate * file_rate_den * rate_num / (static_cast<double>(file_rate_num) * rate_den);
  }
  if (!(rate < MAX_PLAYBACK_RATE)) return MAX_PLAYBACK_RATE;
  return static_cast<uint32_t>(std::lround(rate));
}

int32_t SoundTailFrame(uint32_t frame_count, uint32_t file_rate_num, uint32_t file_rate_den) {
  if (file_rate_den == 0) return static_cast<int32_t>(std::min<uint32_t>(frame_count, INT32_MAX));
  // 64-bit: three times a large numerator does not fit 32 bits.
  const uint64_t last_quarters = uint64_t{file_rate_num} * 3 / (uint64_t{file_rate_den} * 4);
  const int64_t tail = int64_t{frame_count} - static_cast<int64_t>(last_quarters);
  return static_cast<int32_t>(std::clamp<int64_t>(tail, INT32_MIN, INT32_MAX));
}

uint32_t SoundLeadBytes(uint32_t channels, uint32_t playback_rate, int32_t latency_ms,
                        uint32_t ring_size) {
  const int64_t ms = std::max<int64_t>(int64_t{SOUND_LEAD_MS} - latency_ms, 0);
  const uint64_t bytes = (uint64_t{channels} * playback_rate * 2 * ms / 1000) & ~uint64_t{3};
  const uint64_t limit = ring_size > 16 ? ring_size - 16 : 0;
  return static_cast<uint32_t>(std::min(bytes, limit));
}

void OpenSoundTracks(VornMovie* movie, SoundOpenTrackFn open) {
  const uint32_t selected = movie->selected_track_count;
  uint32_t opened = 0;
  for (uint32_t i = 0; open && i < selected; ++i) {
    // Records and the index list stay packed: a dropped track leaves no gap.
    const uint32_t slot = movie->open_track_index[i];
    if (!OpenOneTrack(movie, open, slot, &movie->tracks[opened])) continue;
    movie->open_track_index[opened++] = slot;
    ++g_open_tracks;
  }
  movie->open_track_count = opened;
  for (uint32_t i = 0; i < std::max(selected, 1u); ++i) {
    if (movie->tracks[i].speed_factor == 0) movie->tracks[i].speed_factor = SPEED_FACTOR_ONE;
  }
  if (opened == 0) return;

  movie->sound_running = 1;
  if (movie->tracks[0].no_sound_service) return;
  if (!g_sound_service) {
    g_sound_service = CreateService(SOUND_SERVICE_RATE);
    if (g_sound_service) StartService(g_sound_service);
  }
  // Without a service thread the sound is fed only from the stepping calls.
  if (g_sound_service) {
    movie->sound_client.context = movie;
    AddClient(g_sound_service, &movie->sound_client, SoundClientQuery, SoundClientServe);
    movie->sound_service = g_sound_service;
  }
}

void CloseSoundTracks(VornMovie* movie) {
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    SoundTrack* track = &movie->tracks[i];
    if (track->driver.SoundCloseTrack) track->driver.SoundCloseTrack(track);
    // Every track opened here has a decoder, and only those count among the open tracks.
    if (track->decoder && g_open_tracks > 0) --g_open_tracks;
    Free(track->decoder);
    Free(track->ring_start);
    track->decoder = nullptr;
    track->ring_start = track->ring_end = track->ring_read = track->ring_write = nullptr;
  }
  movie->open_track_count = 0;
}

ServiceThread* SoundService() {
  return g_sound_service;
}

void ForgetSoundService(ServiceThread* stopped) {
  if (stopped && stopped == g_sound_service) g_sound_service = nullptr;
}

uint32_t OpenSoundTrackCount() {
  return g_open_tracks;
}

void DecodeAudioPacket(const uint8_t* packet, uint32_t length, SoundTrack* track) {
  if (!packet || length < 4 || !track || !track->decoder) return;
  uint32_t remaining = LoadLE32(packet);
  const uint8_t* block = packet + 4;
  const uint8_t* const end = packet + length;
  while (remaining != 0 && block < end) {
    const AudioBlockOutput out = DecodeAudioBlock(track->decoder, block, end);
    if (out.next == block) break;  // no whole word left: no further block
    const uint32_t n = std::min(out.pcm_bytes, remaining);
    WriteToRing(track, out.pcm, n);
    remaining -= n;
    block = out.next;
  }
}

}  // namespace vorn
