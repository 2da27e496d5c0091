// Movies played through the waveOut and DirectSound drivers to devices on the hand-moved clock:
// what the devices play is the decoded sound, and a device that runs dry counts one sound skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "sound/dsound_driver.h"
#include "sound/waveout_driver.h"
#include "support/fake_devices.h"
#include "support/fake_sound.h"
#include "support/sound_capture.h"
#include "support/movies.h"
#include "core/decode_frame.h"

namespace vorn {
namespace {

// The drivers as they are, but fed only from the stepping calls (no sound service thread), so
// that the test alone moves the devices.
SoundOpenTrackFn g_inner = nullptr;
int32_t OpenFedBySteppingOnly(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels,
                              uint32_t flags, VornMovie* movie) {
  const int32_t opened = g_inner(track, rate, bits, channels, flags, movie);
  if (opened) track->no_sound_service = 1;
  return opened;
}
SoundOpenTrackFn WaveOutByStepping(void*) {
  g_inner = WaveOutSoundEntry(nullptr);
  return g_inner ? OpenFedBySteppingOnly : nullptr;
}
SoundOpenTrackFn DirectSoundByStepping(void*) {
  g_inner = DirectSoundEntry(nullptr);
  return g_inner ? OpenFedBySteppingOnly : nullptr;
}

enum class Driver { WAVEOUT, DSOUND };

class DriverPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    test::ResetFakeWaveDevices();
    test::ResetFakeSoundBuffers();
    UseWaveDevices(test::FakeWaveDevices());
    UseSoundBuffers(test::FakeSoundBuffers());
  }
  void TearDown() override {
    Close();
    UseWaveDevices(nullptr);
    UseSoundBuffers(nullptr);
    test::ResetPendingSettings();
  }
  void Close() {
    CloseMovie(movie_);
    movie_ = nullptr;
  }

  void Open(Driver driver, const MovieSpec& spec) {
    spec_ = spec;
    ASSERT_EQ(
        SelectSoundDriver(driver == Driver::WAVEOUT ? WaveOutByStepping : DirectSoundByStepping),
        1);
    movie_ = test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(spec), 0, &memory_);
    ASSERT_NE(movie_, nullptr);
    ASSERT_EQ(movie_->open_track_count, 1u);
    ASSERT_EQ(DecodeBegin(movie_, clock_.Now()), movie_);
    DecodeFrame(movie_, DECODE_PART_LUMA | DECODE_PART_OTHER);
  }
  void PlayFrame() { test::PlayFrameOnHandClock(movie_, clock_, false); }
  void PlayFrames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) PlayFrame();
  }
  void Idle(uint32_t ms) { test::IdleOnHandClock(movie_, clock_, ms); }

  test::HandClock clock_;
  test::TempDir dir_;
  MovieSpec spec_;
  std::vector<uint32_t> memory_;
  VornMovie* movie_ = nullptr;
};

TEST_F(DriverPlayback, DevicesPlayTheDecodedSound) {
  struct Case {
    const char* name;
    Driver driver;
    uint32_t format;
  };
  const Case cases[] = {
      {"waveOut 16-bit stereo", Driver::WAVEOUT,
       TRACK_TRANSFORM_DCT | TRACK_16BIT | TRACK_STEREO | 22050},
      {"waveOut 8-bit mono", Driver::WAVEOUT, TRACK_TRANSFORM_REAL | 11025},
      {"DirectSound 16-bit stereo", Driver::DSOUND,
       TRACK_TRANSFORM_DCT | TRACK_16BIT | TRACK_STEREO | 22050},
      {"DirectSound 8-bit mono", Driver::DSOUND, TRACK_TRANSFORM_REAL | 11025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SoundMovieOptions o;
    o.frames = 100;
    o.tracks = {{0, c.format, 0}};
    Open(c.driver, test::SoundMovieSpec(o));
    PlayFrames(100);
    Idle(2000);
    EXPECT_EQ(movie_->sound_skips, 0u);
    std::vector<uint8_t> expected = test::DecodedTrackPcm(spec_, 0);
    const bool eight_bit = !(c.format & TRACK_16BIT);
    if (eight_bit) expected = test::EightBitPcm(expected);
    Close();
    const std::vector<uint8_t>& played = c.driver == Driver::WAVEOUT
                                             ? test::FakeWaveDeviceList().back()->output
                                             : test::FakeSecondaryBuffer(0)->output;
    EXPECT_TRUE(test::PlayedWithSilenceAround(played, expected, eight_bit ? 0x80 : 0));
    test::ResetFakeWaveDevices();
    test::ResetFakeSoundBuffers();
  }
}

// Every waveOut buffer played out while the movie has frames ahead: one sound skip, the device
// reopened behind the sound lead, and playing goes on without another.
TEST_F(DriverPlayback, WaveOutRunningDryCountsExactlyOneSkip) {
  test::SoundMovieOptions o;
  o.frames = 100;
  Open(Driver::WAVEOUT, test::SoundMovieSpec(o));
  PlayFrames(30);
  ASSERT_EQ(movie_->sound_skips, 0u);
  clock_.Advance(600);  // nothing fed: the 400 ms the device holds play out
  PlayFrame();
  EXPECT_EQ(movie_->sound_skips, 1u);
  ASSERT_EQ(test::FakeWaveDeviceList().size(), 2u);  // closed and opened again
  PlayFrames(40);
  EXPECT_EQ(movie_->sound_skips, 1u);
  EXPECT_GT(test::FakeWaveDeviceList().back()->output.size(), 0u);
}

}  // namespace
}  // namespace vorn
