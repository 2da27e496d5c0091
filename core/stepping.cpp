// Frame stepping and timing: the frame clock, lateness and skipping, decode bookkeeping, advancing
// and looping, pausing, and the timing steps of a frame copy.
#include "core/stepping.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/clock.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "io/service.h"
#include "platform/time.h"

namespace vorn {

namespace {

// copy_start_time right after a decode completes: the next copy opens the blit period.
constexpr uint32_t COPY_PENDING = 0xFFFFFFFFu;
// Flags read here: the copy flags (never skip, no read service, copy everything), the movie flags
// (never skip) and the display buffer's flags (no rectangles to show).
constexpr uint32_t FLAG_NO_SKIP = 0x80000;
constexpr uint32_t FLAG_NO_READ_SERVICE = 0x200000;
constexpr uint32_t FLAG_COPY_ALL = 0x80000000u;
constexpr uint32_t FLAG_NO_DIRTY_RECTS = 0x4000000;
// At most this many frames in a row are skipped.
constexpr uint32_t MAX_CONSECUTIVE_SKIPS = 3;
constexpr uint32_t SPEED_ONE = 0x10000;

// Words that another thread may change while this one reads or writes them: the decoder raises
// accumulated_changed_percent, a sound driver sets starved and measures speed_factor, and the
// input service's FillStep reads main_busy and changes the reader's failed, reading_now,
// target_fill and read-time words.
uint32_t LoadShared(const uint32_t& word) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}
void StoreShared(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}

bool TracksOpen(const VornMovie* movie) {
  return movie->open_track_count != 0;
}

bool Preloaded(const VornMovie* movie) {
  return movie->preload != nullptr;
}

// How late the next frame is at `now` (negative: not due yet).
int32_t Lateness(const VornMovie* movie, uint32_t now) {
  const uint32_t due = FrameDueTime(movie, movie->decoded_count - movie->timing_base_count);
  return static_cast<int32_t>(now - due - movie->timing_base_time);
}

// One read-ahead chunk, if the input client's mutex can be had without waiting. False when it
// was busy.
bool TryFillStep(VornMovie* movie) {
  if (!TryClientLock(&movie->io_client)) return false;
  VornReader* reader = &movie->reader;
  if (reader->FillStep) reader->FillStep(reader);
  UnlockClient(&movie->io_client);
  return true;
}

// min(read_estimate, target_fill): how much of the ring is worth keeping filled.
uint64_t FillGoal(const VornMovie* movie) {
  return std::min(movie->read_estimate, LoadShared(movie->reader.target_fill));
}

// Restarts sound behind a refilled read-ahead ring, with neither service thread working on the
// movie meanwhile.
void Resync(VornMovie* movie) {
  movie->sound_skips += 1;
  WaitClientLocks(&movie->io_client, &movie->sound_client);
  SoundOnOff(movie, 0);
  VornReader* reader = &movie->reader;
  if (!Preloaded(movie) && reader->FillStep) {
    // The mutex is ours, so FillStep cannot report contention; any result but a chunk read ends
    // the refill.
    while (BufferedBytes(reader) < uint64_t{LoadShared(reader->target_fill)} * 29 / 32) {
      if (reader->FillStep(reader) <= 0) break;
    }
  }
  ClearClockBase(movie);
  SoundOnOff(movie, 1);
  UnlockClient(&movie->sound_client);
  UnlockClient(&movie->io_client);
}

// The map the next decode writes: the one that is not being shown.
uint8_t* NextDecodeMap(const VornMovie* movie) {
  uint8_t* a = movie->block_map_a;
  uint8_t* b = movie->block_map_b;
  if (!a) return b;
  if (!b) return a;
  return movie->shown_block_map == b ? a : b;
}

uint8_t* NewBlockMap(VornMovie* movie) {
  const uint32_t bytes = movie->block_map_size + 16;
  auto* map = static_cast<uint8_t*>(MovieAllocate(movie, bytes));
  if (map) std::memset(map, 0, bytes);
  return map;
}

}  // namespace

uint32_t FrameDueTime(const VornMovie* movie, uint32_t n) {
  if (movie->rate_num == 0) return 0;
  const uint32_t ms = n * 1000u;  // a 32-bit product
  const uint32_t elapsed = static_cast<uint32_t>(uint64_t{ms} * movie->rate_den / movie->rate_num);
  const uint32_t factor = movie->tracks ? LoadShared(movie->tracks[0].speed_factor) : SPEED_ONE;
  return static_cast<uint32_t>((uint64_t{elapsed} * factor) >> 16);
}

void StartClockBase(VornMovie* movie, uint32_t now) {
  movie->timing_base_time = now;
  movie->timing_base_count = movie->decoded_count - 1;
  movie->paused_offset = 0;
}

void ClearClockBase(VornMovie* movie) {
  movie->timing_base_time = 0;
  movie->paused_offset = 0;
}

int32_t CheckLateness(VornMovie* movie, bool no_skip, uint32_t now) {
  if (movie->timing_base_time == 0) StartClockBase(movie, now);
  if (movie->rate_num == 0) return LATENESS_ON_TIME;
  const int32_t late = Lateness(movie, now);
  if (late < 0 || int64_t{late} <= int64_t{movie->late_tolerance}) {
    movie->frame_disposition = FRAME_SHOW;
    return LATENESS_ON_TIME;
  }
  if (!TracksOpen(movie)) {
    // Nothing sets the pace but the clock: a silent movie slows down instead of skipping.
    StartClockBase(movie, now);
    movie->frame_disposition = FRAME_SHOW;
    return LATENESS_ON_TIME;
  }
  if (late > static_cast<int32_t>(VERY_LATE_MS)) movie->very_late = 1;
  if (movie->consecutive_skips >= MAX_CONSECUTIVE_SKIPS) {
    movie->consecutive_skips = 0;
    movie->frame_disposition = FRAME_SHOW;
    return LATENESS_ON_TIME;
  }
  movie->consecutive_skips += 1;
  if (no_skip) return LATENESS_LATE;
  movie->skipped_blits += 1;
  movie->frame_disposition = FRAME_SKIP;
  movie->keep_block_map = 1;
  return LATENESS_SKIP;
}

void CloseBlitPeriod(VornMovie* movie, uint32_t now) {
  const uint32_t start = movie->copy_start_time;
  if (start == 0 || start == COPY_PENDING) return;
  movie->blit_time += now - start;
  movie->copy_start_time = 0;
}

void EnsureBlockMaps(VornMovie* movie) {
  const bool first = movie->block_map_a == nullptr;
  if (first) {
    movie->block_map_a = NewBlockMap(movie);
    if (!movie->block_map_a) return;
  }
  // Two maps of their own: the decode of the next frame writes one while the copy of the current
  // frame reads the other.
  if (!movie->block_map_b || movie->block_map_b == movie->block_map_a) {
    uint8_t* second = NewBlockMap(movie);
    if (second) movie->block_map_b = second;
  }
  if (first) {
    movie->changed_percent = 100;
    StoreShared(movie->accumulated_changed_percent, 100);
  }
}

int32_t ShouldWait(VornMovie* movie) {
  if (!movie || (movie->decoded_count == 0 && !movie->paused) || movie->end_of_input) return 0;
  const uint32_t now = Clock();
  if (movie->timing_base_time == 0) StartClockBase(movie, now);
  if (TracksOpen(movie)) FeedSound(movie);
  CloseBlitPeriod(movie, now);
  if (!movie->paused && (!TracksOpen(movie) || movie->sound_running == 1)) {
    if (movie->rate_num == 0) return 0;
    if (Lateness(movie, now) >= 0) return 0;
  }
  // Idle time tops up the read-ahead ring; with an input thread only when the ring runs low.
  if (!Preloaded(movie)) {
    const bool threaded = (movie->flags & OPEN_NO_READ_THREAD) == 0;
    if (!threaded || BufferedBytes(&movie->reader) < FillGoal(movie) / 2) TryFillStep(movie);
  }
  return 1;
}

VornMovie* DecodeBegin(VornMovie* movie, uint32_t now) {
  if (!movie || movie->last_decoded_frame == movie->current_frame) return nullptr;
  if (LoadShared(movie->reader.failed)) movie->end_of_input = 1;
  if (movie->end_of_input) return nullptr;
  CloseBlitPeriod(movie, now);
  if (movie->resync_request) {
    movie->resync_request = 0;
    if (movie->sound_running) {
      SoundOnOff(movie, 0);
      SoundOnOff(movie, 1);
    }
    ClearClockBase(movie);
  }
  if (movie->paused) ClearClockBase(movie);
  movie->frame_disposition = FRAME_UNDECIDED;
  StoreShared(movie->reader.main_busy, 1);
  uint8_t* map = NextDecodeMap(movie);
  movie->decode_block_map = map;
  if (map && !movie->keep_block_map) std::memset(map, 0, movie->block_map_size);
  StoreShared(movie->accumulated_changed_percent, 0);
  return movie;
}

void DecodeEnd(uint32_t now, VornMovie* movie) {
  if (!movie) return;
  if (FramePlanes* planes = movie->planes) {
    const uint32_t other = (planes->current & 1) ^ 1;
    if (planes->buffers[other][PLANE_LUMA].pixels) planes->current = other;
  }

  // History: newest snapshot at history_pos, older ones after it.
  const uint32_t length = movie->history_length;
  if (length) movie->history_pos = (movie->history_pos == 0 ? length : movie->history_pos) - 1;
  const uint32_t pos = movie->history_pos;

  if (movie->previous_completion_time != 0) {
    const uint32_t took = now - movie->previous_completion_time;
    const uint32_t frame = static_cast<uint32_t>(movie->last_decoded_frame);
    if (took > movie->slowest_time) {
      movie->second_slowest_time = movie->slowest_time;
      movie->second_slowest_frame = movie->slowest_frame;
      movie->slowest_time = took;
      movie->slowest_frame = frame;
    } else if (took > movie->second_slowest_time) {
      movie->second_slowest_time = took;
      movie->second_slowest_frame = frame;
    }
  }
  movie->previous_completion_time = now;

  VornReader* reader = &movie->reader;
  if (length) {
    movie->history_completion_time[pos] = now;
    movie->history_audio_time[pos] = movie->audio_time;
    movie->history_video_time[pos] = movie->video_time;
    movie->history_blit_time[pos] = movie->blit_time;
    movie->history_call_time[pos] = reader->call_time;
    movie->history_idle_read_time[pos] = LoadShared(reader->idle_read_time);
    movie->history_background_read_time[pos] = LoadShared(reader->background_read_time);
  }
  if (movie->first_completion_time == 0) {
    // A baseline one frame period back, so the first window already has a length.
    if (length && movie->file_rate_num) {
      const uint32_t period =
          static_cast<uint32_t>(1000ull * movie->file_rate_den / movie->file_rate_num);
      movie->history_completion_time[pos + 1 == length ? 0 : pos + 1] = now - period;
    }
    movie->first_completion_time = now;
    StoreShared(reader->idle_read_time, 0);
    StoreShared(reader->background_read_time, 0);
  } else if (TracksOpen(movie)) {
    FeedSound(movie);
  }

  // A frame whose copy was skipped never reached the display: its changed blocks are still to be
  // shown, so they join this frame's map (or, without a map of its own, the whole frame is copied).
  uint8_t* map = movie->decode_block_map;
  if (movie->keep_block_map && map) {
    const uint8_t* skipped = movie->shown_block_map;
    if (!skipped) {
      StoreShared(movie->accumulated_changed_percent, 100);
    } else if (skipped != map) {
      for (uint32_t i = 0; i < movie->block_map_size; ++i) map[i] |= skipped[i];
    }
  }
  movie->shown_block_map = map;
  if (map) movie->dirty_rect_count = -1;

  // The sound service reads the frame counters while it feeds.
  StoreShared(movie->decoded_count, movie->decoded_count + 1);
  if (movie->timing_base_time == 0) StartClockBase(movie, now);
  movie->copy_start_time = COPY_PENDING;
  movie->last_decoded_frame = movie->current_frame;
  movie->last_completed_frame = movie->current_frame;
  movie->changed_percent = LoadShared(movie->accumulated_changed_percent);
  StoreShared(reader->main_busy, 0);
}

void AdvanceFrame(VornMovie* movie) {
  if (!movie || movie->app_job_a || movie->app_job_b) return;
  if (movie->frame_disposition == FRAME_UNDECIDED) CheckLateness(movie, false, Clock());
  movie->frame_disposition = FRAME_UNDECIDED;
  StoreShared(movie->reader.main_busy, 0);

  bool resync = movie->very_late != 0;
  movie->very_late = 0;
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    SoundTrack* track = &movie->tracks[i];
    if (std::atomic_ref<uint32_t>(track->starved).exchange(0) != 0 && movie->current_frame > 1 &&
        movie->current_frame <= track->tail_frame) {
      resync = true;
    }
  }
  if (resync) Resync(movie);

  StoreShared(movie->reader.main_busy, 1);
  if (TracksOpen(movie)) FeedSound(movie);
  CloseBlitPeriod(movie, Clock());
  const bool last =
      movie->current_frame < 1 || static_cast<uint32_t>(movie->current_frame) >= movie->frame_count;
  GoToFrame(movie, last ? 1 : static_cast<uint32_t>(movie->current_frame) + 1);
  StoreShared(movie->reader.main_busy, 0);
}

void GoToFrame(VornMovie* movie, uint32_t n) {
  if (!movie) return;
  if (n == 0) n = 1;
  if (n > movie->frame_count) n = movie->frame_count;
  movie->frame_disposition = FRAME_UNDECIDED;
  if (TracksOpen(movie)) FeedSound(movie);
  movie->last_completed_frame = movie->current_frame;
  if (n == 1) {
    // A looping movie re-synchronises its sound at the loop point, at most every five minutes.
    const uint32_t now = Clock();
    if (movie->loop_start_time == 0) movie->loop_start_time = now;
    if (now - movie->loop_start_time > LOOP_RESYNC_MS) {
      movie->loop_start_time = now;
      movie->resync_request = 1;
    }
  }
  ReadFramePacket(movie, n);
  if (TracksOpen(movie)) FeedSound(movie);
  std::atomic_ref<int32_t>(movie->current_frame).store(static_cast<int32_t>(n));
}

uint32_t Pause(VornMovie* movie, int32_t on) {
  if (!movie) return 0;
  const uint32_t now = Clock();
  CloseBlitPeriod(movie, now);
  const uint32_t was_paused = movie->paused;
  movie->previous_completion_time = 0;  // a pause is never a slow frame
  movie->paused = static_cast<uint32_t>(on);
  if (TracksOpen(movie)) {
    LockClient(&movie->sound_client);
    for (uint32_t i = 0; i < movie->open_track_count; ++i) {
      SoundTrack* track = &movie->tracks[i];
      if (track->driver.SoundPause) track->driver.SoundPause(track, on);
    }
    UnlockClient(&movie->sound_client);
  }
  if (!was_paused && on) {
    movie->paused_offset = movie->timing_base_time ? now - movie->timing_base_time : 0;
  }
  if (TracksOpen(movie)) FeedSound(movie);
  // Resuming shifts a running clock by the time spent paused. A clock that was cleared meanwhile
  // stays cleared: its frame count is stale, and the next step starts it afresh.
  if (was_paused && !on && movie->timing_base_time) {
    movie->timing_base_time = now - movie->paused_offset;
  }
  return movie->paused;
}

int32_t DirtyRects(VornMovie* movie, uint32_t buffer_flags) {
  if (!movie || (buffer_flags & FLAG_NO_DIRTY_RECTS)) return 0;
  if (movie->frame_disposition == FRAME_SKIP && !((buffer_flags | movie->flags) & FLAG_NO_SKIP)) {
    return 0;
  }
  EnsureBlockMaps(movie);
  movie->dirty_rect[0] = {0, 0, static_cast<int32_t>(movie->width),
                          static_cast<int32_t>(movie->height)};
  movie->dirty_rect_count = 1;
  return 1;
}

CopyTiming CopyBegin(VornMovie* movie, uint32_t copy_flags) {
  CopyTiming timing{};
  if (!movie) return timing;
  if (movie->frame_disposition == FRAME_SKIP) {
    timing.skip = 1;
    return timing;
  }
  const uint32_t now = Clock();
  if (movie->copy_start_time == COPY_PENDING) movie->copy_start_time = now;
  StoreShared(movie->reader.main_busy, 1);

  if (TracksOpen(movie) && movie->rate_num && !movie->paused &&
      movie->frame_disposition == FRAME_UNDECIDED) {
    const bool no_skip = ((copy_flags | movie->flags) & FLAG_NO_SKIP) ||
                         int64_t{movie->current_frame} >= int64_t{movie->frame_count};
    const int32_t lateness = CheckLateness(movie, no_skip, now);
    if (no_skip) {
      timing.late = lateness == LATENESS_LATE;
    } else if (lateness == LATENESS_SKIP) {
      StoreShared(movie->reader.main_busy, 0);
      timing.skip = 1;
      return timing;
    }
  }
  movie->keep_block_map = 0;

  // Read-ahead top-up, unless a file read is running already.
  VornReader* reader = &movie->reader;
  if (!Preloaded(movie) && !LoadShared(reader->reading_now) &&
      !(copy_flags & FLAG_NO_READ_SERVICE) && BufferedBytes(reader) < FillGoal(movie) * 3 / 4) {
    if (!TryFillStep(movie) && !(movie->flags & OPEN_NO_READ_THREAD)) platform::SleepMs(0);
  }

  movie->last_copy_flags = copy_flags;
  if (!(copy_flags & FLAG_COPY_ALL) && movie->changed_percent < CHANGED_BLOCKS_BELOW) {
    EnsureBlockMaps(movie);
    timing.changed_blocks = movie->shown_block_map != nullptr;
  }
  return timing;
}

void CopyEnd(VornMovie* movie) {
  if (movie) StoreShared(movie->reader.main_busy, 0);
}

}  // namespace vorn
