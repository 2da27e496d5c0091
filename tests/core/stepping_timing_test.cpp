// The frame clock: due times, lateness and skipping, pausing, and the as-fast-as-possible rate.
#include <cstring>

#include "stepping_fixture.h"

namespace vorn::test {
namespace {

TEST(FrameDueTimeTest, KeepsTheIntegerWidthsOfEachStep) {
  struct Case {
    uint32_t rate_num, rate_den, factor, n, due;
  };
  const Case cases[] = {
      {25, 1, 0x10000, 1, 40},
      {30000, 1001, 0x10000, 3, 100},          // 100.1 truncated
      {25, 1, 0x10000, 4294968, 28},           // n x 1000 wraps at 32 bits to 704
      {3, 1000000, 0x10000, 5000, 219355818},  // 64-bit product, quotient cut to 32 bits
      {25, 1, 0x8000, 1, 20},                  // a device running fast halves the periods
      {25, 1, 0x18000, 3, 180},
      {1, 1, 0x20000, 4000000, 3705032704u},  // the scaled result is cut to 32 bits
      {0, 0, 0x10000, 7, 0},                  // as fast as possible
  };
  for (const Case& c : cases) {
    auto movie = std::make_unique<VornMovie>();
    std::memset(static_cast<void*>(movie.get()), 0, sizeof(VornMovie));
    SoundTrack track{};
    track.speed_factor = c.factor;
    movie->tracks = &track;
    movie->rate_num = c.rate_num;
    movie->rate_den = c.rate_den;
    EXPECT_EQ(FrameDueTime(movie.get(), c.n), c.due)
        << c.rate_num << "/" << c.rate_den << " n=" << c.n;
  }
}

using Timing = SteppingTest;

TEST_F(Timing, SilentMovieFallingBehindSlowsDownInsteadOfSkipping) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(10, 64));
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  PlayFrame(movie);  // frame 1 completes on time
  EXPECT_EQ(ShouldWait(movie), 1);
  Wait(40);
  EXPECT_EQ(ShouldWait(movie), 0);

  Wait(500);  // far more than two frame periods late
  const uint32_t late_at = Now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PlayFrame(movie).skip, 0);
    // The clock restarted at the late frame: the next one is due a period after it.
    EXPECT_EQ(movie->timing_base_time, late_at);
    EXPECT_EQ(ShouldWait(movie), 1);
  }
  EXPECT_EQ(movie->skipped_blits, 0u);
  EXPECT_EQ(movie->very_late, 0u);
}

TEST_F(Timing, WithSoundAtMostThreeFramesInARowAreSkipped) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(40, 64));
  ASSERT_NE(movie, nullptr);
  OpenFakeTrack(movie);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PlayFrame(movie).skip, 0);
    Wait(40);
  }
  Wait(300);  // 300 ms behind from now on (the tolerance is 80 ms)
  std::vector<int32_t> skipped;
  for (int i = 0; i < 8; ++i) {
    skipped.push_back(PlayFrame(movie).skip);
    EXPECT_EQ(DirtyRects(movie, 0), skipped.back() ? 0 : 1);
    Wait(40);
  }
  EXPECT_EQ(skipped, (std::vector<int32_t>{1, 1, 1, 0, 1, 1, 1, 0}));
  EXPECT_EQ(movie->skipped_blits, 6u);
  EXPECT_EQ(movie->very_late, 0u);
  EXPECT_EQ(movie->sound_skips, 0u);
}

TEST_F(Timing, LateFramesThatMustBeShownAreCopiedAndReportedLate) {
  struct Case {
    const char* name;
    uint32_t frames;
    uint32_t open_flags;
    uint32_t copy_flags;
    int32_t skip, late;
  };
  const Case cases[] = {
      {"ordinary frame", 10, 0, 0, 1, 0},
      {"last frame", 2, 0, 0, 0, 1},
      {"never skip in the copy flags", 10, 0, 0x80000, 0, 1},
      {"never skip in the movie flags", 10, OPEN_NEVER_SKIP, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornMovie* movie = OpenMemory(PatternMovieSpec(c.frames, 64), c.open_flags);
    ASSERT_NE(movie, nullptr);
    OpenFakeTrack(movie);
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    DecodeEnd(Now(), movie);
    AdvanceFrame(movie);  // frame 2 loaded; frame 1 is to be copied
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    Wait(1000);
    const CopyTiming timing = CopyBegin(movie, c.copy_flags);
    EXPECT_EQ(timing.skip, c.skip);
    EXPECT_EQ(timing.late, c.late);
    EXPECT_EQ(movie->frame_disposition, c.skip ? FRAME_SKIP : FRAME_UNDECIDED);
    EXPECT_EQ(movie->very_late, 1u);
    if (!timing.skip) CopyEnd(movie);
    EXPECT_EQ(movie->reader.main_busy, 0u);
  }
}

TEST_F(Timing, TenSecondPauseMakesNoFrameLateAndNoSlowFrame) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(40, 64));
  ASSERT_NE(movie, nullptr);
  OpenFakeTrack(movie);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  for (int i = 0; i < 5; ++i) {
    if (i) Wait(40);
    PlayFrame(movie);
  }
  Wait(20);  // paused halfway through a frame period
  EXPECT_EQ(Pause(movie, 1), 1u);
  EXPECT_EQ(FakeSound::pause_calls, 1);
  EXPECT_EQ(ShouldWait(movie), 1);
  Wait(10000);
  EXPECT_EQ(ShouldWait(movie), 1);
  EXPECT_EQ(Pause(movie, 0), 0u);
  EXPECT_EQ(ShouldWait(movie), 1);  // the rest of the period is still to come
  Wait(20);
  EXPECT_EQ(ShouldWait(movie), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(PlayFrame(movie).skip, 0);
    Wait(40);
  }
  EXPECT_EQ(movie->skipped_blits, 0u);
  EXPECT_LT(movie->slowest_time, 100u);

  // A clock cleared while paused (a resync) is started afresh, not shifted with a stale count.
  Pause(movie, 1);
  ClearClockBase(movie);
  Wait(5000);
  Pause(movie, 0);
  EXPECT_EQ(ShouldWait(movie), 1);
  Wait(40);
  EXPECT_EQ(ShouldWait(movie), 0);
}

TEST_F(Timing, AsFastAsPossibleNeverWaits) {
  SetOpenFrameRate(0, 0);
  VornMovie* movie = OpenMemory(PatternMovieSpec(5, 64), OPEN_PENDING_RATE);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->rate_num, 0u);
  EXPECT_EQ(ShouldWait(movie), 0);  // nothing decoded yet
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ShouldWait(movie), 0);
    EXPECT_EQ(PlayFrame(movie).skip, 0);
  }
  EXPECT_EQ(movie->decoded_count, 8u);
}

}  // namespace
}  // namespace vorn::test
