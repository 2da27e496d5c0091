// The DirectSound sound driver over a looping sound buffer.
#include "sound/dsound_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/clock.h"

namespace vorn {
namespace {

using platform::SoundBuffer;
using platform::SoundBufferSystem;
using platform::SoundDevice;

constexpr RateTiming kTiming = {4800, 1200};
constexpr uint32_t kGuardBytes = 1024;  // kept free before the play cursor
constexpr uint32_t kPollMs = 12;        // cursors are read at most this often
// ReadCursors accepts a set of readings when both cursors moved less than this from the first
// reading to the third.
constexpr uint32_t kCursorAgreement = 1024;
constexpr uint32_t kLostRetryMs = 10;
// After StartPlaying's Play, a play cursor that stays on one position for longer than this gets
// Play issued again.
constexpr uint32_t kStartStallMs = 50;
// Bounds on waits for the device; without them a device that never answers as hoped (a cursor
// that stays put, a buffer that stays lost, jittering readings) would hold the caller forever.
constexpr uint32_t kMaxCursorReads = 64;
constexpr uint32_t kMaxPlayRetries = 20;
constexpr uint32_t kMaxStopChecks = 100;
constexpr uint32_t kBuffersFlags =
    platform::SOUND_BUFFER_EXACT_POSITION | platform::SOUND_BUFFER_GLOBAL_FOCUS |
    platform::SOUND_BUFFER_CTRL_VOLUME | platform::SOUND_BUFFER_CTRL_PAN |
    platform::SOUND_BUFFER_CTRL_FREQUENCY;
static_assert(kBuffersFlags == 0x180E0);

const SoundBufferSystem* g_system = nullptr;  // null: the system's
// Process-wide state shared by every track; UseSoundBuffers puts it back to this same starting
// value.
DirectSoundProcess g_ds = {DirectSoundUnset(), 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0};

const SoundBufferSystem* System() {
  return g_system ? g_system : platform::SystemSoundBuffers();
}

void Wait(uint32_t ms) {
  if (const SoundBufferSystem* system = System()) system->Wait(ms);
}

// The window is looked up once and the answer kept, a null one included; only UseSoundBuffers
// clears it.
void* MainWindow() {
  if (!g_ds.main_window_found) {
    const SoundBufferSystem* system = System();
    g_ds.main_window = system ? system->MainWindow() : nullptr;
    g_ds.main_window_found = 1;
  }
  return g_ds.main_window;
}

// The primary buffer goes before the device that made it; sound_object returns to
// DirectSoundUnset, so a later entry call adopts its argument as a first call does.
void ReleaseOwnedObject() {
  if (g_ds.primary_buffer) {
    g_ds.primary_buffer->ops->Release(g_ds.primary_buffer);
    g_ds.primary_buffer = nullptr;
  }
  if (g_ds.sound_object && g_ds.sound_object != DirectSoundUnset()) {
    g_ds.sound_object->ops->Release(g_ds.sound_object);
  }
  g_ds.sound_object = DirectSoundUnset();
}

// Reference-counted: the first reference creates an owned object and asks for priority.
bool Initialise() {
  if (g_ds.init_count != 0) {
    ++g_ds.init_count;
    return true;
  }
  ++g_ds.init_count;
  // An application's own device is used as handed in, with no cooperative level set; an owned one
  // is created here, and a failure takes back the count just added.
  if (g_ds.object_owned) {
    SoundDevice* object = nullptr;
    if (!g_ds.create_function || g_ds.create_function(&object) != platform::SOUND_OK || !object) {
      --g_ds.init_count;
      return false;
    }
    g_ds.sound_object = object;
    // Only when priority was granted does the next DsOpenTrack set the primary buffer's format.
    if (object->ops->SetCooperativeLevel(object, MainWindow(), platform::SOUND_LEVEL_PRIORITY) ==
        platform::SOUND_OK) {
      g_ds.set_primary_format = 1;
    }
  }
  return true;
}

void DropReference() {
  if (g_ds.init_count == 0) return;
  // The owned device goes with the last reference; an application's device is never released here.
  if (--g_ds.init_count == 0 && g_ds.object_owned) ReleaseOwnedObject();
}

// Runs a buffer call again after a Restore for as long as the buffer reports it was lost.
template <typename Call>
int32_t RetryLost(SoundBuffer* buffer, Call call) {
  // Ends when a call returns anything but SOUND_BUFFER_LOST, or when Restore fails, in which case
  // the lost result is returned.
  int32_t result = call();
  while (result == platform::SOUND_BUFFER_LOST) {
    Wait(kLostRetryMs);
    if (buffer->ops->Restore(buffer) != platform::SOUND_OK) break;
    result = call();
  }
  return result;
}

bool Lock(DirectSoundState* s, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
          void** part2, uint32_t* bytes2) {
  *part1 = *part2 = nullptr;
  *bytes1 = *bytes2 = 0;
  SoundBuffer* b = s->buffer;
  return RetryLost(b, [&] {
           return b->ops->Lock(b, offset, bytes, part1, bytes1, part2, bytes2);
         }) == platform::SOUND_OK;
}

int32_t Play(DirectSoundState* s) {
  SoundBuffer* b = s->buffer;
  return RetryLost(b, [&] { return b->ops->Play(b, platform::SOUND_PLAY_LOOPING); });
}

// 16-bit samples are signed with silence at 0; 8-bit samples are unsigned with silence at 0x80.
uint8_t Silence(const SoundTrack* track) {
  return track->bits_per_sample == 16 ? 0 : 0x80;
}

void WriteSilence(SoundTrack* track, DirectSoundState* s, uint32_t offset, uint32_t bytes) {
  void* part[2];
  uint32_t length[2];
  if (!Lock(s, offset, bytes, &part[0], &length[0], &part[1], &length[1])) return;
  for (int i = 0; i < 2; ++i) {
    if (part[i]) std::memset(part[i], Silence(track), length[i]);
  }
  s->buffer->ops->Unlock(s->buffer, part[0], length[0], part[1], length[1]);
}

// Reads the cursors until two readings two calls apart agree within 1 KiB.
bool ReadCursors(DirectSoundState* s, uint32_t* play, uint32_t* write) {
  SoundBuffer* b = s->buffer;
  // Each attempt reads three times and compares the first with the third; the subtraction is
  // unsigned, so a cursor that went back or wrapped past the end in between gives a huge
  // difference and the attempt is repeated. Any failed read returns false at once.
  for (uint32_t attempt = 0; attempt < kMaxCursorReads; ++attempt) {
    uint32_t p[3], w[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      ok = ok && b->ops->GetCurrentPosition(b, &p[i], &w[i]) == platform::SOUND_OK;
    }
    if (!ok) return false;
    if (p[2] - p[0] < kCursorAgreement && w[2] - w[0] < kCursorAgreement) {
      *play = p[2] % s->buffer_bytes;
      *write = w[2] % s->buffer_bytes;
      return true;
    }
  }
  return false;
}

// Forward distance around the ring: with 1000 bytes, from 900 to 100 is 200; equal positions give
// 0.
uint32_t Distance(const DirectSoundState* s, uint32_t from, uint32_t to) {
  return to >= from ? to - from : s->buffer_bytes - from + to;
}

void StartPlaying(DirectSoundState* s) {
  s->playing = 1;
  Play(s);
  s->halted = 0;
  uint32_t since = Clock();
  s->play_start_time = since;
  uint32_t first = 0, play = 0, write = 0;
  if (ReadCursors(s, &play, &write)) {
    first = play;
    // The device starts from the buffer's start; a start it did not take is repeated.
    for (uint32_t retries = 0; play >= s->chunk_bytes && retries < kMaxPlayRetries;) {
      // Waits for the play cursor to lie within the first chunk; a cursor stuck at its first
      // reading for more than kStartStallMs gets Play again, and after kMaxPlayRetries of those
      // the loop gives up.
      Wait(1);
      if (!ReadCursors(s, &play, &write)) break;
      if (play == first && Clock() - since > kStartStallMs) {
        Play(s);
        since = Clock();
        ++retries;
      }
    }
    // These readings are the baseline PollCursors measures from; stream_played starts at the
    // cursor's position in the buffer.
    s->last_play_cursor = play;
    s->last_write_cursor = write;
    s->stream_played = play;
  }
  // Set even when the cursors could not be read, so the stall check counts from here.
  s->last_poll_time = Clock();
}

// IMPLAUSIBLE: readings rejected, nothing changed; STALLED: the buffer was refilled with silence;
// GOOD: cursors and rate measurement moved on.
enum class Poll { IMPLAUSIBLE, STALLED, GOOD };

// Reads the cursors and measures how far the device got since the last poll.
Poll PollCursors(SoundTrack* track, DirectSoundState* s) {
  uint32_t play, write;
  if (!ReadCursors(s, &play, &write)) return Poll::IMPLAUSIBLE;
  const uint32_t moved_play = Distance(s, s->last_play_cursor, play);
  const uint32_t moved_write = Distance(s, s->last_write_cursor, write);
  // Both moves are forward distances since the last poll; the cursors travel together, so moves
  // differing by more than half the buffer mark the readings unusable and the state stays as it
  // was.
  const uint32_t difference =
      moved_play > moved_write ? moved_play - moved_write : moved_write - moved_play;
  if (difference > s->buffer_bytes / 2) return Poll::IMPLAUSIBLE;
  s->last_play_cursor = play;
  s->last_write_cursor = write;
  s->stream_played += moved_play;
  const uint32_t now = Clock();
  // stall_ms is 420 for every track: a 420 ms gap since the last poll silences the whole buffer
  // and pulls stream_sound_end back to stream_played, so DsHeld then reports nothing held.
  if (now - s->last_poll_time >= s->stall_ms) {
    // Not serviced for too long: whatever the buffer holds is stale.
    s->last_poll_time = now;
    WriteSilence(track, s, 0, s->buffer_bytes);
    s->stream_sound_end = s->stream_played;
    return Poll::STALLED;
  }
  if (moved_write != 0) {
    MeasureRate(&s->measure, track, moved_write, now, s->playing != 0, s->play_start_time, kTiming);
  }
  s->last_poll_time = now;
  return Poll::GOOD;
}

int32_t DsReady(SoundTrack* track) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (s->halted || !track->device_on || !s->buffer) return 0;
  // Before the start, pending still holds the bytes left to prebuffer, so the caller may write at
  // once.
  if (!s->playing) return 1;
  bool starve = false;
  // Cursors are read only when more than kPollMs passed since the last poll; in between, the last
  // positions are used.
  if (Clock() - s->last_poll_time > kPollMs) {
    const Poll poll = PollCursors(track, s);
    if (poll == Poll::IMPLAUSIBLE) return 0;
    starve = poll == Poll::STALLED;
  }
  // Each round of silence queues 100 ms more, so a few rounds reach the low-water mark.
  for (uint32_t round = 0; round <= s->buffer_bytes / (2 * s->chunk_bytes) + 2; ++round) {
    // Rounds are bounded by buffer_bytes / (2 * chunk_bytes) + 3, which is 8 for the 106496-byte
    // buffer of 16-bit stereo at 44100 Hz; a round entered with starve set skips the checks and
    // writes silence straight away.
    if (!starve) {
      const uint32_t p = s->last_play_cursor, w = s->last_write_cursor;
      // Whether write_pos lies strictly between the play and write cursors, ring-wise, in the span
      // the device is already playing; sound written there would come too late.
      const bool in_play_span =
          p <= w ? s->write_pos > p && s->write_pos < w : s->write_pos > p || s->write_pos < w;
      if (in_play_span) {
        // The data ahead of the device has run out.
        s->write_pos = w;
        starve = true;
      } else {
        // Room up to the play cursor less kGuardBytes, rounded down to whole 4-byte units:
        // write_pos 1000 and play cursor 11000 give 10000 - 1024 = 8976.
        uint32_t free = Distance(s, s->write_pos, p);
        free = free < kGuardBytes ? 0 : (free - kGuardBytes) & ~3u;
        // Less than a chunk of room is refused when nothing is pending or no room is left; with
        // bytes still pending, a smaller room is offered.
        if (free < s->chunk_bytes && (s->pending == 0 || free == 0)) return 0;
        // Room below low_water means enough is queued, so the room is offered through pending for
        // DsGetBuffer to lock.
        if (free < s->low_water) {
          s->pending = free;
          return 1;
        }
        starve = true;  // less than 30 % of the buffer is queued
      }
    }
    // A silence round marks the track starved, writes two chunks at write_pos, advances it and
    // polls again; a new stall keeps starve set for the next round.
    track->starved = 1;
    WriteSilence(track, s, s->write_pos, 2 * s->chunk_bytes);
    s->write_pos = (s->write_pos + 2 * s->chunk_bytes) % s->buffer_bytes;
    const Poll poll = PollCursors(track, s);
    if (poll == Poll::IMPLAUSIBLE) return 0;
    starve = poll == Poll::STALLED;
  }
  return 0;
}

void Unlock(DirectSoundState* s) {
  if (!s->lock_part[0] && !s->lock_part[1]) return;
  s->buffer->ops->Unlock(s->buffer, s->lock_part[0], s->lock_bytes[0], s->lock_part[1],
                         s->lock_bytes[1]);
  s->lock_part[0] = s->lock_part[1] = nullptr;
  s->lock_bytes[0] = s->lock_bytes[1] = 0;
}

// Locks pending bytes at write_pos but hands out only the first part: a lock crossing the buffer's
// end offers the bytes up to the end, and the rest comes with a later get.
int32_t DsGetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->buffer) return 0;
  Unlock(s);  // a lock left by a get without a submit
  if (!Lock(s, s->write_pos, s->pending, &s->lock_part[0], &s->lock_bytes[0], &s->lock_part[1],
            &s->lock_bytes[1])) {
    // The lock record stays empty, so a following DsSubmit returns 0 and Unlock does nothing.
    s->lock_part[0] = s->lock_part[1] = nullptr;
    return 0;
  }
  if (!s->lock_part[0] || s->lock_bytes[0] == 0) {
    Unlock(s);
    return 0;
  }
  *buffer = static_cast<uint8_t*>(s->lock_part[0]);
  *size = s->lock_bytes[0];
  return 1;
}

int32_t DsSubmit(SoundTrack* track, uint32_t bytes) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->lock_part[0]) return 0;  // nothing was handed out
  bytes = std::min(bytes, s->lock_bytes[0]);
  s->write_pos = (s->write_pos + bytes) % s->buffer_bytes;
  // Sound is only written in front of the play cursor, less than a buffer ahead of it.
  s->stream_sound_end = s->stream_played + Distance(s, s->last_play_cursor, s->write_pos);
  s->pending -= std::min(bytes, s->pending);
  Unlock(s);
  // Before the start, playback begins once the whole prebuffer was submitted: a 20000-byte
  // prebuffer written as two 10000-byte parts starts after the second submit, unless halted.
  if (!s->playing && s->pending == 0 && !s->halted) StartPlaying(s);
  return 1;
}

// Also sets the device rate to the track's sample_rate. Pan maps 0 ... 65536 to -10000 ... 10000;
// the default 32767 gives (32767 - 32768) * 10000 / 32768 = 0 after integer division.
void ApplyVolumeAndPan(SoundTrack* track, DirectSoundState* s) {
  SoundBuffer* b = s->buffer;
  b->ops->SetFrequency(b, track->sample_rate);
  b->ops->SetPan(b, (static_cast<int32_t>(s->pan) - 32768) * 10000 / 32768);
  int32_t level = platform::SOUND_VOLUME_MIN;
  // Volume 0 goes straight to SOUND_VOLUME_MIN, as log10 of 0 is not finite; 32767 gives 0, and
  // 3277 gives rint(log10(3277 / 32767.0) * 3333.3333) = -3333, with SOUND_VOLUME_MIN as the
  // floor.
  if (s->volume != 0) {
    level = static_cast<int32_t>(std::rint(std::log10(s->volume / 32767.0) * 3333.3333));
    level = std::max(level, platform::SOUND_VOLUME_MIN);
  }
  b->ops->SetVolume(b, level);
}

void DsSetVolume(SoundTrack* track, uint32_t volume) {
  DirectSoundState* s = DirectSoundStateOf(track);
  s->volume = std::min<uint32_t>(volume, 32767);
  if (s->buffer) ApplyVolumeAndPan(track, s);
}

void DsSetPan(SoundTrack* track, uint32_t pan) {
  DirectSoundState* s = DirectSoundStateOf(track);
  s->pan = std::min<uint32_t>(pan, 65536);
  if (s->buffer) ApplyVolumeAndPan(track, s);
}

int32_t DsPause(SoundTrack* track, int32_t pause) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->buffer) return pause != 0 ? 1 : 0;
  if (pause != 0) {
    if (s->playing) s->buffer->ops->Stop(s->buffer);
    // halted makes DsReady answer 0 until the resume.
    s->halted = 1;
    return 1;
  }
  ResetRate(&s->measure, track);
  if (s->playing) {
    Play(s);
    // Resetting last_poll_time keeps the pause from counting as a stall at the next poll.
    s->last_poll_time = Clock();
  } else if (s->pending == 0) {
    // Paused before the start: playback begins if the prebuffer was already complete.
    StartPlaying(s);
  }
  s->halted = 0;
  return 0;
}

int32_t DsSetOn(SoundTrack* track, int32_t on) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->buffer) return static_cast<int32_t>(track->device_on);
  // Switching on returns the track to its prebuffer state, writing from the buffer's start; only a
  // change of state acts, other values just report device_on.
  if (on == 1 && !track->device_on) {
    s->playing = 0;
    track->device_on = 1;
    s->write_pos = 0;
    s->last_play_cursor = 0;
    s->stream_played = s->stream_sound_end = 0;
    s->pending = s->prebuffer_bytes;
    ResetRate(&s->measure, track);
  } else if (on == 0 && track->device_on) {
    SoundBuffer* b = s->buffer;
    Unlock(s);
    b->ops->Stop(b);
    // Waits up to kMaxStopChecks checks of 1 ms for the device to report it stopped, then rewinds
    // and silences the whole buffer for the next switch-on.
    for (uint32_t check = 0; check < kMaxStopChecks; ++check) {
      uint32_t status = 0;
      if (b->ops->GetStatus(b, &status) != platform::SOUND_OK) break;
      if (!(status & platform::SOUND_STATUS_PLAYING)) break;
      Wait(1);
    }
    b->ops->SetCurrentPosition(b, 0);
    WriteSilence(track, s, 0, s->buffer_bytes);
    track->device_on = 0;
  }
  return static_cast<int32_t>(track->device_on);
}

// Sound written and not played yet: from the play cursor to the end of the last sound written
// (silence written after it does not count). Before the start, the prebuffered sound.
uint32_t DsHeld(SoundTrack* track) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->buffer || !track->device_on) return 0;
  if (s->playing && !s->halted) PollCursors(track, s);
  // Signed difference of the wrapping counters: once the device has played past the last sound
  // into silence it goes negative, and 0 is returned.
  const int32_t held = static_cast<int32_t>(s->stream_sound_end - s->stream_played);
  return held > 0 ? static_cast<uint32_t>(held) : 0;
}

void DsCloseTrack(SoundTrack* track) {
  DirectSoundState* s = DirectSoundStateOf(track);
  if (!s->buffer) return;
  Unlock(s);
  s->buffer->ops->Stop(s->buffer);
  s->halted = 1;
  s->buffer->ops->Release(s->buffer);
  s->buffer = nullptr;
  if (g_ds.open_tracks > 0) --g_ds.open_tracks;
  // May release an owned device when this was its last reference.
  DropReference();
  track->device_on = 0;
}

// Rounds up to a multiple of unit: 8820 with 256 gives 8960.
uint32_t RoundUp(uint32_t value, uint32_t unit) {
  return (value + unit - 1) / unit * unit;
}

int32_t DsOpenTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                    VornMovie* movie) {
  if (rate == 0) rate = 44100;
  // Cleared before the checks, so a refused track is left all zero.
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return 0;
  if (!Initialise()) return 0;
  SoundDevice* object = g_ds.sound_object;
  if (!object || object == DirectSoundUnset()) {  // the entry was not called
    DropReference();
    return 0;
  }
  DirectSoundState* s = DirectSoundStateOf(track);
  track->sample_rate = rate;
  track->bits_per_sample = bits;
  track->channels = channels;
  const uint32_t block_align = channels * (bits / 8);
  const uint32_t bytes_per_second = rate * block_align;
  const platform::WaveFormat format = {
      platform::PCM_FORMAT_TAG,           static_cast<uint16_t>(channels), rate, bytes_per_second,
      static_cast<uint16_t>(block_align), static_cast<uint16_t>(bits),     0};
  // For 16-bit stereo at 44100 Hz, 176400 bytes per second give a chunk of 8820 rounded to 8960, a
  // buffer of 105840 rounded to 106496 and a low_water of 74547.
  s->chunk_bytes = RoundUp(static_cast<uint32_t>(uint64_t{bytes_per_second} * 50 / 1000), 256);
  s->buffer_bytes = RoundUp(static_cast<uint32_t>(uint64_t{bytes_per_second} * 600 / 1000), 1024);
  s->low_water = static_cast<uint32_t>(uint64_t{s->buffer_bytes} * 70 / 100);
  s->stall_ms = 420;
  track->latency_ms = 0;
  s->prebuffer_bytes = static_cast<uint32_t>(
      std::min<uint64_t>(s->buffer_bytes, MovieSoundBytes(movie, bytes_per_second, UINT64_MAX)));

  // Done for the first track opened after priority was granted: the primary buffer takes that
  // track's format, and the flag is cleared even when no primary buffer could be made.
  if (g_ds.set_primary_format) {
    const platform::SoundBufferDesc primary = {platform::SOUND_BUFFER_PRIMARY, 0, nullptr};
    SoundBuffer* buffer = nullptr;
    if (object->ops->CreateSoundBuffer(object, &primary, &buffer) == platform::SOUND_OK && buffer) {
      g_ds.primary_buffer = buffer;
      buffer->ops->SetFormat(buffer, &format);
      buffer->ops->Play(buffer, platform::SOUND_PLAY_LOOPING);
    }
    g_ds.set_primary_format = 0;
  }
  const platform::SoundBufferDesc desc = {kBuffersFlags, s->buffer_bytes, &format};
  if (object->ops->CreateSoundBuffer(object, &desc, &s->buffer) != platform::SOUND_OK ||
      !s->buffer) {
    s->buffer = nullptr;
    DropReference();
    return 0;
  }

  // 8-bit sound is fed in units of twice the chunk.
  track->feed_unit = bits == 16 ? s->chunk_bytes : 2 * s->chunk_bytes;
  s->volume = 32767;
  s->pan = 32767;
  ApplyVolumeAndPan(track, s);
  WriteSilence(track, s, 0, s->buffer_bytes);
  s->write_pos = 0;
  s->pending = s->prebuffer_bytes;
  s->playing = s->halted = 0;
  ++g_ds.open_tracks;
  track->device_on = 1;
  track->speed_factor = SPEED_ONE;
  track->driver = SoundDriver{DsReady, DsGetBuffer,  DsSubmit, DsSetVolume, DsSetPan, DsPause,
                              DsSetOn, DsCloseTrack, nullptr,  nullptr,     DsHeld};
  return 1;
}

}  // namespace

// A first call adopts its argument, null included; a later different argument replaces the device
// only while no track is open.
SoundOpenTrackFn DirectSoundEntry(void* argument) {
  auto* object = static_cast<SoundDevice*>(argument);
  if (g_ds.sound_object == DirectSoundUnset()) {
    g_ds.sound_object = object;
  } else if (object != g_ds.sound_object) {
    if (g_ds.open_tracks > 0) return nullptr;
    g_ds.sound_object = object;
  }
  // A non-null argument is the application's device; null means the driver creates its own through
  // the create function found in the system's sound library, loaded once.
  if (object) {
    g_ds.object_owned = 0;
    g_ds.dsound_module = 0;
  } else {
    g_ds.object_owned = 1;
    if (!g_ds.create_function) {
      const SoundBufferSystem* system = System();
      if (!system) return nullptr;
      if (g_ds.dsound_module == 0) g_ds.dsound_module = system->LoadSoundLibrary();
      // A module value of 31 or less counts as a failed load and is cleared, so a later call loads
      // again.
      if (g_ds.dsound_module <= 31) {
        g_ds.dsound_module = 0;
        return nullptr;
      }
      g_ds.create_function = system->FindCreate(g_ds.dsound_module);
      if (!g_ds.create_function) return nullptr;
    }
  }
  // Takes and drops one reference: with an owned device and no other reference this creates a
  // device, proving one can be had, and releases it again.
  if (!Initialise()) return nullptr;
  DropReference();
  return DsOpenTrack;
}

void UseSoundBuffers(const platform::SoundBufferSystem* system) {
  // Ignored while any track is open.
  if (g_ds.open_tracks > 0) return;
  g_system = system;
  g_ds = DirectSoundProcess{DirectSoundUnset(), 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0};
}

DirectSoundState* DirectSoundStateOf(SoundTrack* track) {
  return DriverState<DirectSoundState>(track);
}

const DirectSoundProcess& DirectSoundProcessState() {
  return g_ds;
}

}  // namespace vorn
