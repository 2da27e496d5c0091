// The waveOut driver against a wave device on the hand-moved clock: buffer sizes and the start
// threshold, prebuffering and cyclic reuse, running dry, volume and pan, pausing and the speed
// measurement, switching the device off and on.
#include "sound/waveout_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/movie.h"
#include "support/fake_devices.h"
#include "support/fake_sound.h"

namespace vorn {
namespace {

using test::FakeWaveDevice;
using test::FakeWaveDeviceList;

class WaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFakeWaveDevices();
    UseWaveDevices(test::FakeWaveDevices());
  }
  void TearDown() override {
    if (open_) track_.driver.SoundCloseTrack(&track_);
    UseWaveDevices(nullptr);
    test::ResetFakeWaveDevices();
  }

  // Opens a track for a movie of `frames` frames at 25 per second (0: no movie).
  int32_t Open(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frames = 0) {
    movie_ = VornMovie{};
    movie_.frame_count = frames;
    movie_.rate_num = 25;
    movie_.rate_den = 1;
    SoundOpenTrackFn open = WaveOutSoundEntry(nullptr);
    EXPECT_NE(open, nullptr);
    open_ = open(&track_, rate, bits, channels, 0, frames ? &movie_ : nullptr) == 1;
    return open_ ? 1 : 0;
  }
  WaveOutState* State() { return WaveOutStateOf(&track_); }
  FakeWaveDevice& Device() { return *FakeWaveDeviceList().back(); }

  // One buffer through the feed protocol: ready, get, fill with `value`, submit `bytes` (0: all).
  bool Feed(uint8_t value, uint32_t bytes = 0) {
    if (!track_.driver.SoundReady(&track_)) return false;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!track_.driver.SoundGetBuffer(&track_, &data, &size)) return false;
    const uint32_t n = bytes ? bytes : size;
    std::fill(data, data + n, value);
    return track_.driver.SoundSubmit(&track_, n) == 1;
  }
  // Keeps every free buffer filled for `ms` of the hand clock, in 10 ms steps.
  void PlaySteadily(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      while (Feed(0x11)) {
      }
      clock_.Advance(10);
    }
  }

  test::HandClock clock_;
  VornMovie movie_{};
  SoundTrack track_{};
  bool open_ = false;
};

TEST_F(WaveOut, BufferSizeThresholdAndFeedUnit) {
  struct Case {
    uint32_t rate, bits, channels, buffer, threshold, feed_unit;
  };
  for (const Case c : {Case{44100, 16, 2, 8832, 35296, 8832}, Case{22050, 8, 1, 1120, 4416, 2240},
                       Case{8000, 16, 1, 800, 3200, 800}}) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(Open(c.rate, c.bits, c.channels), 1);
    EXPECT_EQ(State()->buffer_size, c.buffer);
    EXPECT_EQ(State()->start_threshold, c.threshold);
    EXPECT_EQ(track_.feed_unit, c.feed_unit);
    EXPECT_EQ(track_.speed_factor, 0x10000u);
    EXPECT_EQ(track_.latency_ms, 0);
    const platform::WaveFormat& f = Device().format;
    EXPECT_EQ(f.format_tag, 1);
    EXPECT_EQ(f.samples_per_second, c.rate);
    EXPECT_EQ(f.block_align, c.channels * c.bits / 8);
    EXPECT_EQ(f.average_bytes_per_second, c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(Device().prepared, WAVEOUT_BUFFERS);
    track_.driver.SoundCloseTrack(&track_);
    open_ = false;
    EXPECT_TRUE(Device().closed);
    EXPECT_EQ(Device().prepared, 0u);
  }
}

// Nothing reaches the device until 200 ms are queued; then the queued buffers go in order, and
// later ones one by one, in cyclic order.
TEST_F(WaveOut, PrebuffersThenWritesInCyclicOrder) {
  ASSERT_EQ(Open(44100, 16, 2), 1);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(Feed(i + 1));
  EXPECT_EQ(Device().writes, 0u);
  EXPECT_EQ(State()->started, 0u);
  ASSERT_TRUE(Feed(4));
  EXPECT_EQ(State()->started, 1u);
  EXPECT_EQ(Device().written_lengths, std::vector<uint32_t>(4, 8832));
  for (uint8_t i = 4; i < 8; ++i) ASSERT_TRUE(Feed(i + 1));
  EXPECT_FALSE(track_.driver.SoundReady(&track_));  // all eight queued
  clock_.Advance(51);                               // buffer 0 played out
  ASSERT_TRUE(track_.driver.SoundReady(&track_));
  EXPECT_EQ(State()->chosen, 0);
  ASSERT_TRUE(Feed(9));
  clock_.Advance(400);
  track_.driver.SoundReady(&track_);  // the device is looked at
  const std::vector<uint8_t>& out = Device().output;
  ASSERT_EQ(out.size(), 9u * 8832);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(out[i * 8832], i + 1) << i;
}

// A movie with less than 200 ms of sound starts once all of it is queued, partial buffers
// playing only what they were filled with.
TEST_F(WaveOut, ShortMovieStartsOnceAllItsSoundIsQueued) {
  ASSERT_EQ(Open(44100, 16, 2, 3), 1);  // 120 ms: 21168 bytes
  EXPECT_EQ(State()->start_threshold, 21168u);
  ASSERT_TRUE(Feed(1));
  ASSERT_TRUE(Feed(2));
  EXPECT_EQ(Device().writes, 0u);
  ASSERT_TRUE(Feed(3, 21168 - 2 * 8832));
  EXPECT_EQ(Device().written_lengths, (std::vector<uint32_t>{8832, 8832, 3504}));
  clock_.Advance(500);
  track_.driver.SoundReady(&track_);
  EXPECT_EQ(Device().output.size(), 21168u);
}

// A device that has played every buffer out reports it once and starts a new prebuffer at buffer
// 0; the fresh 200 ms go out together again.
TEST_F(WaveOut, RunningDryIsReportedOnceAndRestartsAtBufferZero) {
  ASSERT_EQ(Open(22050, 16, 1), 1);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Feed(1));
  clock_.Advance(298);  // 6 x 2208 bytes take 300.4 ms
  ASSERT_TRUE(track_.driver.SoundReady(&track_));
  EXPECT_EQ(track_.starved, 0u);
  clock_.Advance(3);
  ASSERT_TRUE(track_.driver.SoundReady(&track_));
  EXPECT_EQ(track_.starved, 1u);
  EXPECT_EQ(State()->started, 0u);
  EXPECT_EQ(State()->chosen, 0);
  track_.starved = 0;
  ASSERT_TRUE(track_.driver.SoundReady(&track_));
  EXPECT_EQ(track_.starved, 0u);  // reported once
  const uint32_t writes = Device().writes;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Feed(2));
  EXPECT_EQ(Device().writes, writes);
  ASSERT_TRUE(Feed(2));
  EXPECT_EQ(Device().writes, writes + 4);
}

// Calls out of protocol change nothing; a paused or closed device is never ready.
TEST_F(WaveOut, RefusesCallsOutOfTurn) {
  ASSERT_EQ(Open(22050, 16, 1), 1);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(track_.driver.SoundGetBuffer(&track_, &data, &size), 0);
  EXPECT_EQ(track_.driver.SoundSubmit(&track_, 100), 0);
  EXPECT_EQ(State()->queued_bytes, 0u);
  EXPECT_EQ(track_.driver.SoundPause(&track_, 1), 1);
  EXPECT_EQ(track_.driver.SoundReady(&track_), 0);
  EXPECT_EQ(track_.driver.SoundPause(&track_, 0), 0);
  EXPECT_EQ(track_.driver.SoundSetOn(&track_, 0), 0);
  EXPECT_EQ(track_.driver.SoundReady(&track_), 0);
  EXPECT_EQ(track_.driver.SoundSetOn(&track_, 7), 0);  // only reports
}

TEST_F(WaveOut, VolumeAndPanAtTheirLimits) {
  struct Case {
    uint32_t volume, pan, device_volume;
  };
  const Case cases[] = {
      {0, 32767, 0},                    // silence
      {65536, 32767, 0x7FFF7FFF},       // full
      {0xFFFFFFFF, 32767, 0x7FFF7FFF},  // above full
      {65536, 32768, 0x7FFF7FFE},       // just right of centre: left a little lower
      {65536, 0, 0x00007FFF},           // left only
      {65536, 65536, 0x7FFF0000},       // right only
      {32767, 32767, 0x3FFF3FFF},       // half, centre
      {65536, 16384, 0x40007FFF},       // left of centre: right at half
  };
  ASSERT_EQ(Open(22050, 16, 2), 1);
  EXPECT_EQ(Device().volume_calls, 0u);  // the device keeps its own volume until asked
  for (const Case& c : cases) {
    track_.driver.SoundSetVolume(&track_, c.volume);
    track_.driver.SoundSetPan(&track_, c.pan);
    EXPECT_EQ(Device().volume, c.device_volume) << c.volume << " " << c.pan;
  }
}

// The speed factor follows the device's measured rate once playing has lasted 1.6 s, and is
// exactly 1.0 again for 1.6 s after a resume.
TEST_F(WaveOut, SpeedFactorMeasuredAfterStartAndHeldAfterResume) {
  test::ResetFakeWaveDevices({.play_permille = 1050});
  ASSERT_EQ(Open(22050, 16, 2), 1);
  PlaySteadily(1600);
  EXPECT_EQ(track_.speed_factor, 0x10000u);
  PlaySteadily(3000);
  EXPECT_LT(track_.speed_factor, 0x10000u);  // plays fast: the movie clock runs slower
  EXPECT_GT(track_.speed_factor, 0x10000u * 1000 / 1050);

  EXPECT_EQ(track_.driver.SoundPause(&track_, 1), 1);
  clock_.Advance(500);
  EXPECT_EQ(track_.driver.SoundPause(&track_, 0), 0);
  EXPECT_EQ(track_.speed_factor, 0x10000u);
  EXPECT_EQ(Device().pauses, 1u);
  EXPECT_EQ(Device().restarts, 1u);
  PlaySteadily(2000);
  EXPECT_EQ(track_.speed_factor, 0x10000u);
  PlaySteadily(1000);
  EXPECT_LT(track_.speed_factor, 0x10000u);
}

// Off closes the device (reset, headers unprepared); on opens a new one that prebuffers again.
TEST_F(WaveOut, OffClosesTheDeviceAndOnReopensIt) {
  ASSERT_EQ(Open(22050, 16, 1), 1);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Feed(1));
  EXPECT_EQ(track_.driver.SoundSetOn(&track_, 0), 0);
  EXPECT_EQ(Device().resets, 1u);
  EXPECT_TRUE(Device().closed);
  EXPECT_EQ(track_.driver.SoundSetOn(&track_, 1), 1);
  ASSERT_EQ(FakeWaveDeviceList().size(), 2u);
  EXPECT_EQ(Device().prepared, WAVEOUT_BUFFERS);
  EXPECT_EQ(State()->started, 0u);
  EXPECT_EQ(track_.speed_factor, 0x10000u);
  ASSERT_TRUE(Feed(1));
  EXPECT_EQ(Device().writes, 0u);
}

TEST_F(WaveOut, DeviceThatCannotOpenRefusesTheTrack) {
  test::ResetFakeWaveDevices({.refuse_open = true});
  EXPECT_EQ(Open(22050, 16, 1), 0);
  test::ResetFakeWaveDevices({.refuse_prepare = true});
  EXPECT_EQ(Open(22050, 16, 1), 0);
  ASSERT_EQ(FakeWaveDeviceList().size(), 1u);
  EXPECT_TRUE(Device().closed);
  test::ResetFakeWaveDevices();
  EXPECT_EQ(Open(44100, 12, 2), 0);  // no such sample size
  EXPECT_TRUE(FakeWaveDeviceList().empty());
}

}  // namespace
}  // namespace vorn
