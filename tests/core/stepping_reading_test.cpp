// Sound resynchronisation and the read-ahead top-ups made from the application's thread.
#include "stepping_fixture.h"

namespace vorn::test {
namespace {

using Reading = SteppingTest;

// 40 frames of 20000 bytes: about 800 KB, streamed through a ring of 512 KiB. No input thread and
// no fill at open, so the ring holds only what the stepping calls read into it.
constexpr uint32_t kStreamFlags = OPEN_NO_READ_THREAD | OPEN_NO_PREFILL;
MovieSpec StreamedSpec() {
  return PatternMovieSpec(40, 20000);
}

TEST_F(Reading, StarvedSoundOrAVeryLateFrameResyncsBehindARefilledRing) {
  struct Case {
    const char* name;
    uint32_t frame;  // frame loaded when the advance happens
    int32_t tail_frame;
    uint32_t starved, very_late;
    uint32_t resyncs;
  };
  const Case cases[] = {
      {"starved", 5, 30, 1, 0, 1},
      {"very late", 5, 30, 0, 1, 1},
      {"starved at the very start", 1, 30, 1, 0, 0},
      {"starved in the tail", 31, 30, 1, 0, 0},
      {"nothing wrong", 5, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornMovie* movie = OpenFile(StreamedSpec(), kStreamFlags);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->preload, nullptr);
    OpenFakeTrack(movie);
    movie->tracks[0].tail_frame = c.tail_frame;
    GoToFrame(movie, c.frame);
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    DecodeEnd(Now(), movie);
    movie->frame_disposition = FRAME_SHOW;
    movie->tracks[0].starved = c.starved;
    movie->very_late = c.very_late;
    ASSERT_NE(movie->timing_base_time, 0u);
    AdvanceFrame(movie);

    EXPECT_EQ(movie->sound_skips, c.resyncs);
    EXPECT_EQ(movie->tracks[0].starved, 0u);
    EXPECT_EQ(movie->very_late, 0u);
    EXPECT_EQ(movie->current_frame, static_cast<int32_t>(c.frame) + 1);
    const VornReader& reader = movie->reader;
    if (c.resyncs) {
      // Refilled until the ring was full (less than a chunk free) before the next packet was
      // taken from it.
      EXPECT_GE(uint64_t{BufferedBytes(&reader)} + movie->packet_size + READ_CHUNK,
                reader.ring_size);
      EXPECT_EQ(movie->timing_base_time, 0u);
    } else {
      EXPECT_EQ(BufferedBytes(&reader), 0u);
      EXPECT_NE(movie->timing_base_time, 0u);
    }
  }
}

TEST_F(Reading, IdleAndCopyTimeTopUpTheRingOneChunkAtATime) {
  struct Case {
    const char* name;
    bool copy;  // CopyBegin, else ShouldWait while the next frame is not due
    uint32_t copy_flags;
    uint32_t chunks;
  };
  const Case cases[] = {
      {"idle", false, 0, 1},
      {"copy", true, 0, 1},
      {"copy without read service", true, 0x200000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VornMovie* movie = OpenFile(StreamedSpec(), kStreamFlags);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    DecodeEnd(Now(), movie);
    const uint32_t before = movie->reader.bytes_read;
    if (c.copy) {
      ASSERT_EQ(CopyBegin(movie, c.copy_flags).skip, 0);
      CopyEnd(movie);
    } else {
      ASSERT_EQ(ShouldWait(movie), 1);
    }
    const uint32_t read = movie->reader.bytes_read - before;
    EXPECT_EQ(read > 0, c.chunks > 0);
    EXPECT_LE(read, READ_CHUNK);
    EXPECT_EQ(BufferedBytes(&movie->reader), read);
  }
}

}  // namespace
}  // namespace vorn::test
