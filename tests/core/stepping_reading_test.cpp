// Sound resynchronisation and the read-ahead top-ups made from the application's thread.
#include <algorithm>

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

// 100 frames of 20000 bytes (about 2 MB) through a ring of eight chunks, the reader placed at a
// chunk boundary with an empty ring: the counts of chunks below are then exact.
class ChunkedRing : public SteppingTest {
 protected:
  static constexpr uint32_t kRingChunks = 8;
  VornMovie* OpenChunked() {
    SetOpenReadBufferSize(kRingChunks * READ_CHUNK);
    VornMovie* movie =
        OpenFile(PatternMovieSpec(100, 20000), kStreamFlags | OPEN_PENDING_READ_BUFFER);
    if (!movie) return nullptr;
    EXPECT_EQ(movie->reader.ring_size, kRingChunks * READ_CHUNK);
    return movie;
  }
  // Empties the ring and moves the reader to the chunk boundary at or before frame n's packet,
  // then reads `chunks` chunks into the ring.
  static void PlaceAt(VornMovie* movie, uint32_t n, uint32_t chunks) {
    VornReader* r = &movie->reader;
    const uint32_t boundary = (movie->frame_index[n - 1] & ~(READ_CHUNK - 1));
    uint8_t none = 0;
    ASSERT_EQ(r->ReadBuffered(r, 0, boundary, &none, 0), 0u);
    ASSERT_EQ(BufferedBytes(r), 0u);
    ASSERT_EQ(r->file_position, boundary);
    for (uint32_t i = 0; i < chunks; ++i) ASSERT_EQ(r->FillStep(r), int32_t{READ_CHUNK});
  }
};

// The resynchronisation refills the ring until it holds 29/32 of target_fill: a ring of eight
// chunks comes back exactly full, whether it was empty or held seven chunks.
TEST_F(ChunkedRing, ResyncRefillsToTwentyNineThirtySecondsOfTheTarget) {
  for (uint32_t before : {0u, 7u}) {
    SCOPED_TRACE(before);
    VornMovie* movie = OpenChunked();
    ASSERT_NE(movie, nullptr);
    GoToFrame(movie, 10);
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    DecodeEnd(Now(), movie);
    PlaceAt(movie, 11, before);  // frame 11's packet then comes from the refilled ring
    const VornReader& r = movie->reader;
    ASSERT_EQ(r.target_fill, kRingChunks * READ_CHUNK);
    const uint32_t read_before = r.bytes_read;
    movie->frame_disposition = FRAME_SHOW;
    movie->very_late = 1;
    AdvanceFrame(movie);
    EXPECT_EQ(movie->sound_skips, 1u);
    EXPECT_EQ(movie->current_frame, 11);
    EXPECT_EQ(r.bytes_read - read_before, (kRingChunks - before) * READ_CHUNK);
    EXPECT_EQ(r.free + r.buffered, r.ring_size);
  }
}

// The copy tops the ring up by one chunk while it holds less than 3/4 of min(read_estimate,
// target_fill), also between a half and three quarters, where idle time would not.
TEST_F(ChunkedRing, CopyTopsUpBelowThreeQuartersOfTheGoal) {
  struct Case {
    uint32_t chunks;  // in the ring before the copy
    uint32_t read;    // chunks the copy reads
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
    SCOPED_TRACE(c.chunks);
    VornMovie* movie = OpenChunked();
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    DecodeEnd(Now(), movie);
    PlaceAt(movie, 2, c.chunks);
    const VornReader& r = movie->reader;
    // 25 frames of 20000 bytes a second: two chunks lie between half and three quarters of it.
    const uint64_t goal = std::min(movie->read_estimate, r.target_fill);
    ASSERT_EQ(goal, movie->read_estimate);
    ASSERT_GT(2 * READ_CHUNK, goal / 2);
    ASSERT_LT(2 * READ_CHUNK, goal * 3 / 4);
    const uint32_t read_before = r.bytes_read;
    ASSERT_EQ(CopyBegin(movie, 0).skip, 0);
    CopyEnd(movie);
    EXPECT_EQ(r.bytes_read - read_before, c.read * READ_CHUNK);
  }
}

}  // namespace
}  // namespace vorn::test
