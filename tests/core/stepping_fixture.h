#pragma once
// Shared pieces of the frame-stepping tests: a clock the test moves by hand, movies opened from
// memory or from a file, a stand-in sound track, and the application's frame routine.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn::test {

inline std::atomic<uint32_t> g_fake_now{0};
inline uint32_t FakeNow() {
  return g_fake_now.load();
}
inline uint64_t NoCounter() {
  return 0;
}
// Without a high-resolution counter the clock reads the multimedia time as it is.
inline const ClockSources kHandClock = {NoCounter, NoCounter, FakeNow, FakeNow};

// A sound device that accepts everything and counts pause calls.
struct FakeSound {
  static inline int32_t pause_calls = 0;
  static int32_t Ready(SoundTrack*) { return 0; }
  static int32_t Pause(SoundTrack*, int32_t on) {
    ++pause_calls;
    return on != 0;
  }
  static int32_t SetOn(SoundTrack* track, int32_t on) {
    if (on == 0 || on == 1) track->device_on = static_cast<uint32_t>(on);
    return static_cast<int32_t>(track->device_on);
  }
};

class SteppingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPendingSettings();
    g_fake_now = 100000;
    SetClockSources(&kHandClock);
    FakeSound::pause_calls = 0;
  }
  void TearDown() override {
    for (VornMovie* movie : movies_) CloseMovie(movie);
    SetClockSources(nullptr);
    ResetPendingSettings();
  }

  static uint32_t Now() { return g_fake_now.load(); }
  static void Wait(uint32_t ms) { g_fake_now += ms; }

  // Opens a movie held in memory (so preloaded); closed by the fixture.
  VornMovie* OpenMemory(const MovieSpec& spec, uint32_t flags = 0) {
    memory_.push_back(std::make_unique<std::vector<uint32_t>>());
    VornMovie* movie =
        OpenBytes(Source::MEMORY, dir_, BuildMovie(spec), flags, memory_.back().get());
    if (movie) movies_.push_back(movie);
    return movie;
  }
  // Opens a movie from a file, streaming through the read-ahead ring unless it is small.
  VornMovie* OpenFile(const MovieSpec& spec, uint32_t flags) {
    VornMovie* movie = OpenBytes(Source::FILE_NAME, dir_, BuildMovie(spec), flags, nullptr);
    if (movie) movies_.push_back(movie);
    return movie;
  }

  // Makes the movie behave as if its first track were playing on a device.
  static void OpenFakeTrack(VornMovie* movie) {
    SoundTrack& track = movie->tracks[0];
    track.driver.SoundReady = FakeSound::Ready;
    track.driver.SoundPause = FakeSound::Pause;
    track.driver.SoundSetOn = FakeSound::SetOn;
    track.device_on = 1;
    track.speed_factor = 0x10000;
    track.tail_frame = static_cast<int32_t>(movie->frame_count);
    movie->open_track_count = 1;
    movie->sound_running = 1;
  }

  // The application's routine for a due frame: completes the pending decode, advances, starts
  // decoding the next frame and copies the completed one. Returns what the copy was told.
  static CopyTiming PlayFrame(VornMovie* movie, uint32_t copy_flags = 0) {
    DecodeEnd(Now(), movie);
    AdvanceFrame(movie);
    DecodeBegin(movie, Now());
    const CopyTiming timing = CopyBegin(movie, copy_flags);
    if (!timing.skip) CopyEnd(movie);
    return timing;
  }

  TempDir dir_;
  std::vector<VornMovie*> movies_;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> memory_;
};

}  // namespace vorn::test
