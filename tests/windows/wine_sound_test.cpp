// The Windows vorn.exe plays a movie's sound through each of its drivers to a real device under
// Wine, and the sound the device plays is the sound `vorn decode --wav` gives, apart from
// silence around it. The device is a PulseAudio server of the test's own whose sink keeps the
// system clock's pace and records what it plays; it takes 44.1 kHz 16-bit stereo, the track's
// format, so Wine's mixer hands both drivers' samples on unchanged. The environment is the one
// of the comparison test (VORN_OTHER_TOOL, VORN_OTHER_RUNNER, VORN_OTHER_PATH_PREFIX); this
// build's VORN_TOOL is not needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/pulse_device.h"
#include "support/sound_capture.h"
#include "windows/other_build.h"

namespace vorn {
namespace {

class WineSound : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = test::OtherBuild::FromEnvironment();
    ASSERT_FALSE(other_.tool.empty()) << "VORN_OTHER_TOOL is not set";
    ASSERT_FALSE(other_.runner.empty()) << "VORN_OTHER_RUNNER is not set";

    // Three seconds of a 44.1 kHz 16-bit stereo track.
    test::SoundMovieOptions o;
    o.frames = 75;
    o.tracks = {{0, TRACK_TRANSFORM_REAL | TRACK_16BIT | TRACK_STEREO | 44100, 0}};
    const MovieSpec spec = test::SoundMovieSpec(o);
    movie_ = dir_.Write("m.vrn", BuildMovie(spec));
    pcm_ = test::DecodedTrackPcm(spec, 0);
  }

  // Plays the movie on `driver` under Wine until the device played the decoded track with
  // silence around it, up to three times: when the machine is busy, the player can be late for
  // the device, which then plays a moment of silence of its own. A fault fails every time.
  ::testing::AssertionResult PlaysExactly(const std::string& driver) {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int attempt = 1; attempt <= 3 && !result; ++attempt) {
      test::PulseDevice device(dir_, 44100, 2);
      if (!device.error().empty()) return ::testing::AssertionFailure() << device.error();
      device.StartCapture();
      std::vector<std::string> env = {"env"};
      for (const std::string& word : device.Environment()) env.push_back(word);
      const test::CommandResult r = test::RunCommand(
          dir_, other_.Command(env, {"listen", other_.path_prefix + movie_, "--driver", driver}));
      if (r.status != 0) {
        return ::testing::AssertionFailure()
               << "vorn.exe listen --driver " << driver << ": " << r.err << r.out;
      }
      result = test::PlayedWithSilenceAround(device.StopCapture(), pcm_, 0);
      if (!result) std::printf("attempt %d on %s: %s\n", attempt, driver.c_str(), result.message());
      report_ = r.out;
    }
    return result << "\n" << report_;
  }

  test::OtherBuild other_;
  test::TempDir dir_;
  std::string movie_, report_;
  std::vector<uint8_t> pcm_;
};

TEST_F(WineSound, EachDriverPlaysTheDecodedSamples) {
  EXPECT_TRUE(PlaysExactly("waveout"));
  EXPECT_TRUE(PlaysExactly("dsound"));
}

}  // namespace
}  // namespace vorn
