#include "player/decode_workers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/movie.h"
#include "core/stepping.h"
#include "platform/sync.h"
#include "player_movies.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

// ---- the message queue ----

struct QueueFixture {
  explicit QueueFixture(int32_t maximum) { queue.signal = platform::MakeSemaphore(0, maximum); }
  ~QueueFixture() { platform::DestroySemaphore(queue.signal); }
  MessageQueue queue;
};

TEST(MessageQueue, HoldsWhatFitsWithFourPositionsToSpare) {
  QueueFixture f(1000);
  uint64_t message = 0;
  int posted = 0;
  while (PostToQueue(&f.queue, &message, 8)) message = ++posted;
  // 31 messages of 8: the 32nd would leave fewer than 4 positions free.
  EXPECT_EQ(posted, 31);
  for (uint64_t expected = 0; expected < 31; ++expected) {
    uint64_t got = ~0ull;
    ASSERT_EQ(TakeFromQueue(0, &f.queue, &got, 8), 8u);
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(TakeFromQueue(1000, &f.queue, &message, 8), 0u);  // empty: times out
}

TEST(MessageQueue, MessagesWrapAroundTheRingIntact) {
  QueueFixture f(16);
  for (uint32_t round = 0; round < 100; ++round) {
    uint8_t message[12], got[12] = {};
    for (uint32_t k = 0; k < 12; ++k) message[k] = static_cast<uint8_t>(round * 12 + k);
    ASSERT_EQ(PostToQueue(&f.queue, message, 12), 1);
    ASSERT_EQ(PostToQueue(&f.queue, message, 12), 1);
    ASSERT_EQ(TakeFromQueue(-1, &f.queue, got, 12), 12u);
    ASSERT_EQ(std::memcmp(got, message, 12), 0) << round;
    ASSERT_EQ(TakeFromQueue(-1, &f.queue, got, 12), 12u);
    ASSERT_EQ(std::memcmp(got, message, 12), 0) << round;
  }
}

TEST(MessageQueue, RefusesBeyondItsSignalAndWithoutOne) {
  QueueFixture f(QUEUE_SIGNAL_MAX);
  const uint64_t message = 5;
  for (int i = 0; i < QUEUE_SIGNAL_MAX; ++i) ASSERT_EQ(PostToQueue(&f.queue, &message, 8), 1);
  // A message that cannot be signalled is not stored either.
  const uint32_t write = f.queue.write_pos.load();
  EXPECT_EQ(PostToQueue(&f.queue, &message, 8), 0);
  EXPECT_EQ(f.queue.write_pos.load(), write);

  MessageQueue none;
  EXPECT_EQ(PostToQueue(&none, &message, 8), 0);
  uint64_t got = 0;
  EXPECT_EQ(TakeFromQueue(-1, &none, &got, 8), 0u);
}

// ---- the workers ----

// Plays movies as the player does: the frame is posted to the workers right after advancing and
// collected when it is due, in hand-driven time, with the sound going to simulated devices.
class DecodeWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    test::ResetFakeDevices();
    test::FakeDeviceOptions device;
    device.no_service = 1;
    test::SetFakeDeviceOptions(device);
    ASSERT_EQ(SelectSoundDriver(test::FakeSoundEntry), 1);
  }
  void TearDown() override {
    StopDecodeWorkers();
    test::ResetFakeDevices();
    test::ResetPendingSettings();
  }

  VornMovie* Open(const MovieSpec& spec, const std::string& name) {
    const std::string path = dir_.Write(name, BuildMovie(spec));
    VornMovie* movie = OpenMovie(path.c_str(), flags_);
    EXPECT_NE(movie, nullptr) << LastError();
    return movie;
  }

  // The planes of every frame as the workers decode them; `jobs` receives the two job words seen
  // after posting each frame.
  std::vector<std::vector<uint8_t>> Play(VornMovie* movie, std::vector<uint32_t>* jobs) {
    std::vector<std::vector<uint8_t>> frames;
    EXPECT_EQ(StartDecode(movie), 1);
    for (;;) {
      if (jobs) {
        jobs->push_back(movie->app_job_a);
        jobs->push_back(movie->app_job_b);
      }
      // A second post of the same movie while its frame is in flight is refused.
      EXPECT_EQ(StartDecode(movie), 0);
      for (int guard = 0; ShouldWait(movie) && guard < 100000; ++guard) clock_.Advance(1);
      EXPECT_EQ(FinishDecode(movie), 1);
      EXPECT_EQ(movie->app_job_a | movie->app_job_b, 0u);
      frames.push_back(test::CurrentPlanes(movie));
      if (movie->current_frame >= static_cast<int32_t>(movie->frame_count)) break;
      AdvanceFrame(movie);
      EXPECT_EQ(StartDecode(movie), 1);
      if (!CopyBegin(movie, 0).skip) CopyEnd(movie);
    }
    // The devices take the rest of the sound.
    for (int i = 0; i < 2000; ++i) {
      ShouldWait(movie);
      clock_.Advance(1);
    }
    return frames;
  }

  // What the library's own decode on this thread makes of the movie.
  std::vector<std::vector<uint8_t>> Reference(const MovieSpec& spec) {
    SetOpenTracks(0, nullptr);  // no sound: only the pictures are compared
    const std::string path = dir_.Write("reference.vrn", BuildMovie(spec));
    VornMovie* movie = OpenMovie(path.c_str(), flags_ | OPEN_PENDING_TRACKS);
    EXPECT_NE(movie, nullptr) << LastError();
    std::vector<std::vector<uint8_t>> frames;
    if (movie) frames = test::DecodeOnThisThread(movie);
    CloseMovie(movie);
    return frames;
  }

  test::HandClock clock_;
  test::TempDir dir_;
  uint32_t flags_ = 0;  // open flags
};

TEST_F(DecodeWorkersTest, OneProcessorOneWorkerDecodesWholeFrames) {
  ASSERT_EQ(StartDecodeWorkers(1), 1u);
  EXPECT_FALSE(MultiProcessor());
  const MovieSpec spec = test::PictureMovie(12, 80, 48, 'i', true);
  const auto expected = Reference(spec);
  ASSERT_EQ(expected.size(), 12u);

  VornMovie* movie = Open(spec, "m.vrn");
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->open_track_count, 1u);
  std::vector<uint32_t> jobs;
  EXPECT_EQ(Play(movie, &jobs), expected);
  for (size_t i = 0; i < jobs.size(); i += 2) {
    EXPECT_EQ(jobs[i], JOB_POSTED_0);
    EXPECT_EQ(jobs[i + 1], 0u);
  }
  ASSERT_EQ(test::FakeDevices().size(), 1u);
  EXPECT_EQ(test::FakeDevices()[0]->played, test::DecodedTrackPcm(spec, 0));
  CloseMovie(movie);
}

TEST_F(DecodeWorkersTest, TwoProcessorsSplitTheFrameAndDecodeTheSame) {
  ASSERT_EQ(StartDecodeWorkers(2), 3u);
  EXPECT_TRUE(MultiProcessor());
  struct Case {
    const char* name;
    uint8_t revision;
    bool alpha;
  };
  // Revision 'h' keeps the older layout: worker 0's luma job has nothing to do there and worker 1
  // decodes the whole picture.
  for (const Case& c : {Case{"revision i", 'i', false}, Case{"alpha plane", 'i', true},
                        Case{"revision h", 'h', false}}) {
    SCOPED_TRACE(c.name);
    flags_ = c.alpha ? OPEN_ALPHA : 0;
    MovieSpec spec = test::PictureMovie(12, 80, 48, c.revision, true, 11);
    if (c.alpha) {
      RandomMovieOptions options;
      options.width = 80;
      options.height = 48;
      options.frame_count = 12;
      options.has_alpha = true;
      options.seed = 11;
      const MovieSpec pictures = RandomMovie(options);
      spec.video_flags = pictures.video_flags;
      for (uint32_t i = 0; i < 12; ++i) spec.frames[i].picture = pictures.frames[i].picture;
    }
    const auto expected = Reference(spec);
    ASSERT_EQ(expected.size(), 12u);

    VornMovie* movie = Open(spec, "m.vrn");
    ASSERT_NE(movie, nullptr);
    std::vector<uint32_t> jobs;
    EXPECT_EQ(Play(movie, &jobs), expected);
    for (size_t i = 0; i < jobs.size(); i += 2) {
      EXPECT_EQ(jobs[i], JOB_POSTED_0);
      EXPECT_EQ(jobs[i + 1], JOB_POSTED_1);
    }
    ASSERT_EQ(test::FakeDevices().size(), 1u);
    EXPECT_EQ(test::FakeDevices()[0]->played, test::DecodedTrackPcm(spec, 0));
    CloseMovie(movie);
    test::ResetFakeDevices();
  }
}

TEST_F(DecodeWorkersTest, ClosingAMovieWaitsForItsFrame) {
  ASSERT_EQ(StartDecodeWorkers(2), 3u);
  // Large frames, so that the close comes while the workers are still at it.
  const MovieSpec big = RealisticMovie(3, 5, 640, 480);
  const MovieSpec small = test::PictureMovie(6, 64, 48, 'i', false);
  const auto expected = Reference(small);
  for (int round = 0; round < 3; ++round) {
    VornMovie* movie = Open(big, "big.vrn");
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(StartDecode(movie), 1);
    CloseMovie(movie);  // the close hook collects both completions first
  }
  // No completion of the closed movies is left to be taken for another one.
  VornMovie* movie = Open(small, "small.vrn");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Play(movie, nullptr), expected);
  CloseMovie(movie);
}

TEST_F(DecodeWorkersTest, WithoutWorkersTheFrameIsDecodedHere) {
  // No worker started: nothing is lost, the main thread decodes the frame itself.
  ASSERT_EQ(RunningWorkers(), 0u);
  const MovieSpec spec = test::PictureMovie(5, 64, 48, 'i', true, 3);
  const auto expected = Reference(spec);
  VornMovie* movie = Open(spec, "m.vrn");
  ASSERT_NE(movie, nullptr);
  std::vector<uint32_t> jobs;
  EXPECT_EQ(Play(movie, &jobs), expected);
  EXPECT_EQ(jobs[0], JOB_DONE_HERE);
  EXPECT_EQ(test::FakeDevices()[0]->played, test::DecodedTrackPcm(spec, 0));
  CloseMovie(movie);
}

}  // namespace
}  // namespace vorn
