// The player's frame loop with every thread it has: the application's thread stepping and copying,
// a decode worker, and the live input and sound services. Run in the ThreadSanitizer build, it also
// shows that no word is shared between these threads without an atomic access or a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/format.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "core/frame_copy.h"
#include "io/service.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/picture_movie.h"
#include "encode/sample_movie.h"
#include "core/decode_frame.h"

namespace vorn {
namespace {

// One decode worker, as the player runs it: a frame is posted, decoded on the worker's thread and
// collected before the application ends it.
class DecodeWorker {
 public:
  DecodeWorker()
      : posted_(platform::MakeEvent()),
        done_(platform::MakeEvent()),
        thread_(platform::MakeSuspendedThread(&DecodeWorker::Main, this, 0)) {
    platform::StartThread(thread_);
  }
  ~DecodeWorker() {
    quit_.store(true);
    platform::SignalEvent(posted_);
    platform::WaitThread(thread_, platform::WAIT_FOREVER);
    platform::CloseThread(thread_);
    platform::DestroyEvent(posted_);
    platform::DestroyEvent(done_);
  }
  void Post(VornMovie* movie) {
    job_.store(movie);
    platform::SignalEvent(posted_);
  }
  void Collect() { platform::WaitEvent(done_, platform::WAIT_FOREVER); }

 private:
  static uint32_t Main(void* self) {
    static_cast<DecodeWorker*>(self)->Run();
    return 0;
  }
  void Run() {
    for (;;) {
      platform::WaitEvent(posted_, platform::WAIT_FOREVER);
      if (quit_.load()) return;
      DecodeFrame(job_.exchange(nullptr), DECODE_PART_LUMA | DECODE_PART_OTHER);
      platform::SignalEvent(done_);
    }
  }

  platform::Event* posted_;  // auto-reset: one post wakes the worker once
  platform::Event* done_;
  std::atomic<VornMovie*> job_{nullptr};
  std::atomic<bool> quit_{false};
  platform::Thread* thread_;
};

// A stereo track of real sound, and pictures of the realistic sequence: a clip of 24 frames
// starting with a key frame, repeated. Large enough to stream through the read-ahead ring.
MovieSpec StreamingSoundMovie(uint32_t frames) {
  constexpr uint32_t kClip = 24;
  test::SoundMovieOptions o;
  o.frames = frames;
  o.tracks = {{0, TRACK_TRANSFORM_REAL | TRACK_16BIT | TRACK_STEREO | 44100, 0}};
  MovieSpec spec = test::SoundMovieSpec(o);
  const MovieSpec clip = RealisticMovie(kClip, 3, 128, 96);
  spec.width = clip.width;
  spec.height = clip.height;
  for (uint32_t i = 0; i < frames; ++i) {
    spec.frames[i].picture = clip.frames[i % kClip].picture;
    spec.frames[i].key = i % kClip == 0;
  }
  return spec;
}

TEST(FrameLoopThreads, StreamingMovieWithSoundPlaysWithLiveServicesAndADecodeWorker) {
  constexpr uint32_t kFrames = 120;
  constexpr uint32_t kPlayed = 300;  // past the end: the movie loops to frame 1, twice
  test::ResetPendingSettings();
  test::ResetFakeDevices();
  ASSERT_EQ(SelectSoundDriver(test::FakeSoundEntry), 1);
  test::TempDir dir;
  // Four times the file's rate, so that a few hundred frames play in a few seconds.
  SetOpenFrameRate(100, 1);
  VornMovie* movie =
      test::OpenBytes(test::Source::FILE_NAME, dir, BuildMovie(StreamingSoundMovie(kFrames)),
                      OPEN_PENDING_RATE, nullptr);
  ASSERT_NE(movie, nullptr) << LastError();
  // Closed however the test ends, after the worker has finished with it.
  const std::unique_ptr<VornMovie, void (*)(VornMovie*)> closer(movie, CloseMovie);
  ASSERT_EQ(movie->preload, nullptr) << "the movie must stream through the read-ahead ring";
  ASSERT_NE(movie->io_service, nullptr) << "no input service";
  ASSERT_NE(movie->sound_service, nullptr) << "no sound service";
  ASSERT_EQ(movie->open_track_count, 1u);

  std::vector<int32_t> completed;
  const uint32_t width = movie->width, height = movie->height;
  std::vector<uint8_t> screen(size_t{width} * height * 4);
  {
    DecodeWorker worker;
    ASSERT_EQ(DecodeBegin(movie, Clock()), movie);
    worker.Post(movie);
    for (uint32_t frame = 0; frame < kPlayed; ++frame) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ShouldWait(movie)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "frame " << frame << " never due";
        FeedSound(movie);
        platform::SleepMs(1);
      }
      worker.Collect();
      DecodeEnd(Clock(), movie);
      completed.push_back(movie->last_decoded_frame);
      AdvanceFrame(movie);
      if (DecodeBegin(movie, Clock())) worker.Post(movie);
      CopyToBuffer(movie, screen.data(), static_cast<int32_t>(width * 4), height, width, height,
                   PF_BGRX32);
      DirtyRects(movie, 0);
    }
    worker.Collect();
  }

  // Every frame was decoded once, in order, and the movie wrapped to its start.
  ASSERT_EQ(completed.size(), kPlayed);
  for (uint32_t i = 0; i < kPlayed; ++i) {
    ASSERT_EQ(completed[i], static_cast<int32_t>(i % kFrames + 1)) << "completion " << i;
  }
  EXPECT_EQ(movie->end_of_input, 0u);
  LockClient(&movie->io_client);  // the input service may be reading
  EXPECT_EQ(movie->reader.failed, 0u);
  EXPECT_GT(movie->reader.bytes_read, 0u);
  UnlockClient(&movie->io_client);
  LockClient(&movie->sound_client);  // the sound service may be feeding
  ASSERT_EQ(test::FakeDevices().size(), 1u);
  EXPECT_GT(test::FakeDevices()[0]->played.size(), 0u);
  UnlockClient(&movie->sound_client);
}

}  // namespace
}  // namespace vorn
