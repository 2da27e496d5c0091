// The DirectSound driver against looping buffers on the hand-moved clock: sizes, prebuffering,
// the cursor rules (guard, starvation, stalls, jitter), lost buffers, volume and pan, pausing,
// switching off and on, and the process-wide device with its reference count.
#include "sound/dsound_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/movie.h"
#include "support/fake_devices.h"
#include "support/fake_sound.h"

namespace vorn {
namespace {

using test::FakeLoopBuffer;

class DirectSound : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFakeSoundBuffers();
    UseSoundBuffers(test::FakeSoundBuffers());
  }
  void TearDown() override {
    for (SoundTrack& t : tracks_) {
      if (t.driver.SoundCloseTrack) t.driver.SoundCloseTrack(&t);
    }
    EXPECT_EQ(DirectSoundProcessState().open_tracks, 0u);
    UseSoundBuffers(nullptr);
    test::ResetFakeSoundBuffers();
  }

  // Opens track i for a movie of `frames` frames at 25 per second (0: no movie).
  int32_t Open(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frames = 0, int i = 0) {
    movie_ = VornMovie{};
    movie_.frame_count = frames;
    movie_.rate_num = 25;
    movie_.rate_den = 1;
    // The entry is asked once, as the movie core does.
    if (!open_) open_ = DirectSoundEntry(nullptr);
    if (!open_) return -1;
    return open_(&tracks_[i], rate, bits, channels, 0, frames ? &movie_ : nullptr);
  }
  SoundTrack& Track(int i = 0) { return tracks_[i]; }
  DirectSoundState* State(int i = 0) { return DirectSoundStateOf(&tracks_[i]); }
  FakeLoopBuffer& Buffer(size_t i = 0) { return *test::FakeSecondaryBuffer(i); }

  // Writes through the feed protocol, `value` in every byte, until the driver takes no more or
  // `limit` bytes are written.
  uint32_t Write(uint8_t value, uint32_t limit = UINT32_MAX, int i = 0) {
    SoundTrack* t = &tracks_[i];
    uint32_t written = 0;
    while (written < limit && t->driver.SoundReady(t)) {
      uint8_t* data = nullptr;
      uint32_t size = 0;
      if (!t->driver.SoundGetBuffer(t, &data, &size)) break;
      const uint32_t n = std::min(size, limit - written);
      std::fill(data, data + n, value);
      t->driver.SoundSubmit(t, n);
      written += n;
    }
    return written;
  }
  // Bytes queued ahead of the play cursor (not for a full buffer).
  uint32_t Queued(int i = 0) {
    const uint32_t p = Buffer(i).PlayCursor(), w = State(i)->write_pos;
    return w >= p ? w - p : State(i)->buffer_bytes - p + w;
  }

  test::HandClock clock_;
  VornMovie movie_{};
  SoundTrack tracks_[2]{};
  SoundOpenTrackFn open_ = nullptr;
};

TEST_F(DirectSound, SizesFormatAndTheBufferAtOpen) {
  struct Case {
    uint32_t rate, bits, channels, chunk, buffer, low_water, feed_unit;
  };
  const Case cases[] = {{44100, 16, 2, 8960, 106496, 74547, 8960},
                        {22050, 8, 1, 1280, 13312, 9318, 2560},
                        {0, 16, 1, 4608, 53248, 37273, 4608}};  // rate 0 is 44100
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(Open(c.rate, c.bits, c.channels), 1);
    EXPECT_EQ(State()->chunk_bytes, c.chunk);
    EXPECT_EQ(State()->buffer_bytes, c.buffer);
    EXPECT_EQ(State()->low_water, c.low_water);
    EXPECT_EQ(State()->prebuffer_bytes, c.buffer);
    EXPECT_EQ(State()->stall_ms, 420u);
    EXPECT_EQ(Track().feed_unit, c.feed_unit);
    EXPECT_EQ(Track().speed_factor, 0x10000u);
    EXPECT_EQ(Track().device_on, 1u);
    FakeLoopBuffer& b = Buffer(index++);
    EXPECT_EQ(b.bytes, c.buffer);
    EXPECT_EQ(b.flags, 0x180E0u);
    EXPECT_EQ(b.format.samples_per_second, c.rate ? c.rate : 44100);
    EXPECT_EQ(b.frequency, c.rate ? c.rate : 44100);
    EXPECT_EQ(b.volume, 0);
    EXPECT_EQ(b.pan, 0);
    const uint8_t silence = c.bits == 16 ? 0 : 0x80;
    EXPECT_TRUE(
        std::all_of(b.memory.begin(), b.memory.end(), [&](uint8_t v) { return v == silence; }));
    EXPECT_FALSE(b.playing);
    Track().driver.SoundCloseTrack(&Track());
    EXPECT_TRUE(b.released);
  }
  // The device was created once per opening and given priority on the main window; the primary
  // buffer took the first track's format, once per device.
  const auto& devices = test::FakeSoundDeviceList();
  ASSERT_GE(devices.size(), 1u);
  EXPECT_EQ(devices[1]->level, platform::SOUND_LEVEL_PRIORITY);
  EXPECT_EQ(devices[1]->window, test::FakeMainWindow());
  ASSERT_TRUE(devices[1]->buffers[0]->primary);
  EXPECT_EQ(devices[1]->buffers[0]->format.samples_per_second, 44100u);
  EXPECT_TRUE(devices[1]->buffers[0]->playing);
  EXPECT_TRUE(devices[1]->released);
}

// The whole buffer is prebuffered (a short movie: all its sound) before playing starts at the
// buffer's start. Less than 30 % queued then counts as starving: silence follows the sound.
TEST_F(DirectSound, PlaysOnceThePrebufferIsWritten) {
  ASSERT_EQ(Open(44100, 16, 2, 3), 1);  // 120 ms of sound
  EXPECT_EQ(State()->prebuffer_bytes, 21168u);
  EXPECT_EQ(Write(1, 20000), 20000u);
  EXPECT_FALSE(Buffer().playing);
  EXPECT_EQ(Write(1, 1168), 1168u);
  EXPECT_TRUE(Buffer().playing);
  EXPECT_EQ(State()->playing, 1u);
  EXPECT_EQ(Buffer().PlayCursor(), 0u);
  for (int i = 0; i < 30; ++i) {
    clock_.Advance(10);
    Track().driver.SoundReady(&Track());
  }
  EXPECT_EQ(Track().starved, 1u);
  const std::vector<uint8_t>& out = Buffer().output;
  ASSERT_GE(out.size(), 21168u + 17920);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 21168, [](uint8_t v) { return v == 1; }));
  EXPECT_TRUE(std::all_of(out.begin() + 21168, out.end(), [](uint8_t v) { return v == 0; }));
}

// What the device still holds to play: the sound written ahead of the play cursor, not the silence
// padded after it; nothing once the sound has played, after a stall or with the device off.
TEST_F(DirectSound, HeldSoundIsWhatIsLeftToPlay) {
  ASSERT_EQ(Open(44100, 16, 2, 3), 1);  // 120 ms of sound, 176400 bytes a second
  SoundTrack* t = &Track();
  EXPECT_EQ(Write(1, 10000), 10000u);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 10000u) << "prebuffered, not started";
  EXPECT_EQ(Write(1, 11168), 11168u);
  ASSERT_TRUE(Buffer().playing);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 21168u);
  clock_.Advance(50);
  EXPECT_NEAR(t->driver.SoundHeldBytes(t), 21168 - 8820, 1024);
  for (int i = 0; i < 5; ++i) {  // silence follows the sound
    clock_.Advance(10);
    t->driver.SoundReady(t);
  }
  EXPECT_GT(State()->write_pos, 21168u) << "silence was written after the sound";
  EXPECT_NEAR(t->driver.SoundHeldBytes(t), 21168 - 17640, 1024);
  clock_.Advance(30);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 0u);
  clock_.Advance(500);
  t->driver.SoundReady(t);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 0u);

  // Sound written again after the padding, then a stall: the silenced buffer holds nothing.
  EXPECT_GT(Write(2, 20000), 0u);
  EXPECT_GT(t->driver.SoundHeldBytes(t), 0u);
  clock_.Advance(500);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 0u);
  EXPECT_GT(Write(3, 20000), 0u);
  EXPECT_GT(t->driver.SoundHeldBytes(t), 0u);
  t->driver.SoundSetOn(t, 0);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 0u);
  t->driver.SoundSetOn(t, 1);
  EXPECT_EQ(t->driver.SoundHeldBytes(t), 0u);
}

// With the writer stopped, starvation is reported once less than 30 % is queued: silence goes in
// 100 ms steps until more than 30 % is queued again, and the device never plays stale sound.
TEST_F(DirectSound, StarvationInsertsSilenceInHundredMillisecondSteps) {
  ASSERT_EQ(Open(44100, 16, 2), 1);
  ASSERT_EQ(Write(7), 106496u);
  ASSERT_TRUE(Buffer().playing);
  const uint32_t chunk = State()->chunk_bytes;
  uint32_t starved_at = 0;
  for (uint32_t t = 0; t < 2000 && !Track().starved; t += 10) {
    clock_.Advance(10);
    Track().driver.SoundReady(&Track());
    if (Track().starved) starved_at = t + 10;
  }
  ASSERT_NE(starved_at, 0u);
  EXPECT_NEAR(starved_at, 430, 20);  // 70 % of 600 ms and the guard have played
  EXPECT_EQ(State()->write_pos % (2 * chunk), 0u);
  EXPECT_GT(Queued(), 106496u * 30 / 100);
  // Silence behind the data that is left, stale sound nowhere ahead of the play cursor.
  for (uint32_t i = 0; i < State()->write_pos; ++i) ASSERT_EQ(Buffer().memory[i], 0) << i;
  // Keeps padding while nothing is written.
  for (int i = 0; i < 100; ++i) {
    clock_.Advance(10);
    Track().starved = 0;
    Track().driver.SoundReady(&Track());
  }
  const std::vector<uint8_t>& out = Buffer().output;
  const auto first_silence = std::find(out.begin(), out.end(), 0);
  EXPECT_TRUE(std::all_of(first_silence, out.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(first_silence - out.begin(), 106496);
}

// A driver not asked for 420 ms silences its whole buffer before anything else.
TEST_F(DirectSound, StallSilencesTheWholeBuffer) {
  ASSERT_EQ(Open(22050, 16, 2), 1);
  ASSERT_EQ(Write(9), State()->buffer_bytes);
  clock_.Advance(200);
  Write(9);
  ASSERT_TRUE(std::any_of(Buffer().memory.begin(), Buffer().memory.end(),
                          [](uint8_t v) { return v == 9; }));
  clock_.Advance(419);
  Track().driver.SoundReady(&Track());
  EXPECT_EQ(Track().starved, 0u);
  EXPECT_TRUE(std::any_of(Buffer().memory.begin(), Buffer().memory.end(),
                          [](uint8_t v) { return v == 9; }));
  clock_.Advance(420);
  Track().driver.SoundReady(&Track());
  EXPECT_EQ(Track().starved, 1u);
  EXPECT_TRUE(std::all_of(Buffer().memory.begin(), Buffer().memory.end(),
                          [](uint8_t v) { return v == 0; }));
}

TEST_F(DirectSound, VolumeInHundredthsOfADecibelAndPan) {
  struct Case {
    uint32_t volume;
    int32_t level;
  };
  ASSERT_EQ(Open(22050, 16, 2), 1);
  for (const Case c : {Case{32767, 0}, Case{65536, 0}, Case{16384, -1003}, Case{8192, -2007},
                       Case{1, -10000}, Case{0, -10000}}) {
    Track().driver.SoundSetVolume(&Track(), c.volume);
    EXPECT_EQ(Buffer().volume, c.level) << c.volume;
  }
  struct PanCase {
    uint32_t pan;
    int32_t level;
  };
  for (const PanCase c : {PanCase{0, -10000}, PanCase{32768, 0}, PanCase{65536, 10000},
                          PanCase{100000, 10000}, PanCase{16384, -5000}}) {
    Track().driver.SoundSetPan(&Track(), c.pan);
    EXPECT_EQ(Buffer().pan, c.level) << c.pan;
  }
  EXPECT_EQ(Buffer().frequency, 22050u);
}

// A lost buffer is restored after 10 ms and the lock or start tried again.
TEST_F(DirectSound, LostBufferIsRestoredAndWrittenAgain) {
  ASSERT_EQ(Open(22050, 16, 1), 1);
  Buffer().lost_calls = 2;
  const uint32_t before = clock_.Now();
  EXPECT_EQ(Write(3, 1000), 1000u);
  EXPECT_EQ(Buffer().restores, 2u);
  EXPECT_EQ(clock_.Now() - before, 20u);
  Write(3);
  ASSERT_EQ(State()->pending, 0u);
  EXPECT_TRUE(Buffer().playing);
  // A start that finds the buffer lost is retried too.
  EXPECT_EQ(Track().driver.SoundSetOn(&Track(), 0), 0);
  EXPECT_EQ(Track().driver.SoundSetOn(&Track(), 1), 1);
  Write(4, State()->prebuffer_bytes - 2);
  Buffer().lost_calls = 1;
  Write(4);
  EXPECT_TRUE(Buffer().playing);
  EXPECT_EQ(Buffer().restores, 3u);
}

// Readings that jump are read again until two of them agree; the decision is the same.
TEST_F(DirectSound, JitteringCursorsAreReadAgain) {
  ASSERT_EQ(Open(22050, 16, 1), 1);
  Write(5);
  clock_.Advance(300);
  Buffer().jitter_reads = 9;
  const uint32_t reads = Buffer().position_reads;
  EXPECT_EQ(Track().driver.SoundReady(&Track()), 1);
  EXPECT_GT(Buffer().position_reads - reads, 3u);
  EXPECT_EQ(State()->last_play_cursor, Buffer().PlayCursor());
  EXPECT_EQ(Track().starved, 0u);
}

TEST_F(DirectSound, PauseStopsAndResumesWithTheSpeedAtOne) {
  ASSERT_EQ(Open(22050, 16, 2), 1);
  Write(5);
  Track().speed_factor = 0x10500;
  EXPECT_EQ(Track().driver.SoundPause(&Track(), 1), 1);
  EXPECT_FALSE(Buffer().playing);
  EXPECT_EQ(Track().driver.SoundReady(&Track()), 0);
  clock_.Advance(1000);
  EXPECT_EQ(Track().driver.SoundPause(&Track(), 0), 0);
  EXPECT_TRUE(Buffer().playing);
  EXPECT_EQ(Track().speed_factor, 0x10000u);
  clock_.Advance(5);
  EXPECT_EQ(Track().driver.SoundReady(&Track()), 0);  // still full: not starved by the pause
  EXPECT_EQ(Track().starved, 0u);
}

// Off stops at the start with silence in the buffer; on prebuffers again from the start.
TEST_F(DirectSound, OffAndOnRestartFromTheBuffersStart) {
  ASSERT_EQ(Open(22050, 16, 2), 1);
  Write(5);
  clock_.Advance(100);
  EXPECT_EQ(Track().driver.SoundSetOn(&Track(), 0), 0);
  EXPECT_FALSE(Buffer().playing);
  EXPECT_EQ(Buffer().PlayCursor(), 0u);
  EXPECT_TRUE(std::all_of(Buffer().memory.begin(), Buffer().memory.end(),
                          [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(Track().driver.SoundReady(&Track()), 0);
  EXPECT_EQ(Track().driver.SoundSetOn(&Track(), 1), 1);
  EXPECT_EQ(State()->write_pos, 0u);
  EXPECT_EQ(State()->pending, State()->prebuffer_bytes);
  EXPECT_EQ(State()->playing, 0u);
  Write(6);
  EXPECT_TRUE(Buffer().playing);
}

// The measured rate follows the write cursor, only from 4.8 s after the start.
TEST_F(DirectSound, SpeedFactorFollowsTheWriteCursorAfterAWhile) {
  test::ResetFakeSoundBuffers({.play_permille = 1020});
  ASSERT_EQ(Open(22050, 16, 2), 1);
  for (uint32_t t = 0; t < 6000; t += 10) {
    Write(1);
    clock_.Advance(10);
    if (t < 4800 + 1200) {
      ASSERT_EQ(Track().speed_factor, 0x10000u) << t;
    }
  }
  for (uint32_t t = 0; t < 4000; t += 10) {
    Write(1);
    clock_.Advance(10);
  }
  EXPECT_LT(Track().speed_factor, 0x10000u);
  EXPECT_GE(Track().speed_factor, 0x10000u * 1000 / 1020);
  EXPECT_EQ(Track().starved, 0u);
}

// The device is created with the first open and released with the last close; an application's
// own device is used and never released; another device is refused while tracks are open.
TEST_F(DirectSound, OneDeviceWhileTracksAreOpen) {
  ASSERT_EQ(Open(22050, 16, 2, 0, 0), 1);
  ASSERT_EQ(Open(11025, 8, 1, 0, 1), 1);
  EXPECT_EQ(DirectSoundProcessState().open_tracks, 2u);
  EXPECT_EQ(DirectSoundProcessState().init_count, 2u);
  test::FakeSoundDevice* other = test::NewFakeSoundDevice();
  EXPECT_EQ(DirectSoundEntry(other), nullptr);
  Track(0).driver.SoundCloseTrack(&Track(0));
  EXPECT_EQ(DirectSoundEntry(other), nullptr);
  Track(1).driver.SoundCloseTrack(&Track(1));
  EXPECT_EQ(DirectSoundProcessState().init_count, 0u);
  for (const auto& d : test::FakeSoundDeviceList()) {
    if (d.get() != other) {
      EXPECT_TRUE(d->released);
    }
  }

  SoundOpenTrackFn open = DirectSoundEntry(other);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open(&Track(0), 22050, 16, 2, 0, nullptr), 1);
  EXPECT_EQ(other->buffers.size(), 1u);  // no cooperative level asked: no primary buffer
  EXPECT_EQ(other->level, 0u);
  Track(0).driver.SoundCloseTrack(&Track(0));
  EXPECT_FALSE(other->released);
  Track(0) = SoundTrack{};
  Track(1) = SoundTrack{};
}

TEST_F(DirectSound, NoDeviceNoDriver) {
  struct Case {
    const char* name;
    test::FakeSoundOptions options;
    int32_t open;
  };
  const Case cases[] = {
      {"no library", {.no_library = true}, -1},
      {"no create function", {.no_create = true}, -1},
      {"create fails", {.refuse_create = true}, -1},
      {"no buffer", {.refuse_buffer = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseSoundBuffers(test::FakeSoundBuffers());  // forgets the library found before
    test::ResetFakeSoundBuffers(c.options);
    open_ = nullptr;
    EXPECT_EQ(Open(22050, 16, 2), c.open);
    EXPECT_EQ(DirectSoundProcessState().init_count, 0u);
    Track() = SoundTrack{};
  }
  // Without the cooperative level the primary buffer is left alone; playing still works.
  UseSoundBuffers(test::FakeSoundBuffers());
  test::ResetFakeSoundBuffers({.refuse_level = true});
  open_ = nullptr;
  ASSERT_EQ(Open(22050, 16, 2), 1);
  EXPECT_EQ(test::FakeSoundDeviceList().back()->buffers.size(), 1u);
  Write(1);
  EXPECT_TRUE(Buffer().playing);
}

}  // namespace
}  // namespace vorn
