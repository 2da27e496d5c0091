// vorn listen: a movie's track played in real time through each sound driver to a real sound
// device whose output is recorded (a PulseAudio server of the test's own, its null sink paced by
// the system clock) is the sound `vorn decode --wav` gives of that track, apart from silence
// before and after, and the rate the movie clock follows is the device's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/pulse_device.h"
#include "support/sound_capture.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class VornListen : public test::ToolTest {
 protected:
  // A movie of `seconds` at 25 frames per second with one sounding track of `format`, and the
  // 16-bit PCM `vorn decode --wav` makes of it.
  void MakeMovie(uint32_t format, uint32_t seconds) {
    test::SoundMovieOptions o;
    o.frames = 25 * seconds;
    o.tracks = {{0, format, 0}};
    movie_ = dir_.Write("m.vrn", BuildMovie(test::SoundMovieSpec(o)));
    const test::CommandResult decoded = RunTool({"decode", movie_, "--wav", dir_.File("ref.wav")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::vector<uint8_t> wav = ReadAll(dir_.File("ref.wav"));
    ASSERT_GT(wav.size(), 44u);
    pcm_.assign(wav.begin() + 44, wav.end());
  }

  // Plays the movie on a driver to a PulseAudio sink of the track's format; the recorded bytes.
  std::vector<uint8_t> ListenOnPulse(const std::string& driver, uint32_t rate, uint32_t channels,
                                     std::string* report) {
    test::PulseDevice device(dir_, rate, channels);
    EXPECT_EQ(device.error(), "");
    device.StartCapture();
    std::vector<std::string> env = {"env"};
    for (const std::string& word : device.Environment()) env.push_back(word);
    const test::CommandResult r = RunTool({"listen", movie_, "--driver", driver}, env);
    EXPECT_EQ(r.status, 0) << "vorn listen --driver " << driver
                           << " failed (is the tool built with SDL2's audio?): " << r.err;
    *report = r.out;
    return device.StopCapture();
  }

  // Plays until the device played `expected` with silence around it, up to three times: when
  // the machine is busy, the player can be late for the device, which then plays a moment of
  // silence of its own. A fault of the drivers fails every time.
  ::testing::AssertionResult PlaysExactly(const std::string& driver, uint32_t rate,
                                          uint32_t channels, const std::vector<uint8_t>& expected,
                                          std::string* report) {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int attempt = 1; attempt <= 3 && !result; ++attempt) {
      result =
          test::PlayedWithSilenceAround(ListenOnPulse(driver, rate, channels, report), expected, 0);
      if (!result) std::printf("attempt %d on %s: %s\n", attempt, driver.c_str(), result.message());
    }
    return result << "\n" << *report;
  }

  // The measured rate from the report line "device rate R Hz measured, N Hz nominal".
  static double MeasuredRate(const std::string& report) {
    const size_t at = report.find("device rate ");
    double rate = 0;
    if (at == std::string::npos ||
        std::sscanf(report.c_str() + at, "device rate %lf Hz measured", &rate) != 1) {
      return 0;
    }
    return rate;
  }

  std::string movie_;
  std::vector<uint8_t> pcm_;
};

// The recording through PulseAudio exists in the Linux build only; the Windows programs play on
// the system's own devices.
#ifndef _WIN32
// Long enough for both drivers' rate measurements to settle (the looping buffer's begins 4.8 s
// in and counts whole periods).
TEST_F(VornListen, EachDriverPlaysTheDecodedSoundOnARealDevice) {
  MakeMovie(TRACK_TRANSFORM_DCT | TRACK_16BIT | TRACK_STEREO | 22050, 12);
  for (const char* driver : {"dsound", "waveout"}) {
    SCOPED_TRACE(driver);
    std::string report;
    EXPECT_TRUE(PlaysExactly(driver, 22050, 2, pcm_, &report));
    // The device keeps the system clock's pace, so the rate the movie clock followed is its
    // nominal rate within the measurement's error. The looping buffer's measurement follows the
    // device's cursor and stays within 0.5 %. The wave device's is taken at each 50 ms buffer
    // written, whenever the player gets to it, and smoothed slowly: on a busy machine it is off
    // by up to 2 % a dozen seconds in, which the bound allows while catching a plainly wrong
    // measurement (a missed halving for stereo or 16-bit samples is a factor of two).
    const double rate = MeasuredRate(report);
    const double bound = std::string(driver) == "dsound" ? 0.005 : 0.03;
    EXPECT_NEAR(rate, 22050.0, 22050.0 * bound) << report;
    std::printf("[ rate     ] %s: measured %.1f Hz (%+.3f %%)\n", driver, rate,
                (rate / 22050 - 1) * 100);
    RecordProperty(std::string(driver) + "_rate", std::to_string(rate));
  }
}

// An 8-bit track reaches the device as 8-bit samples: the sink records each one's value - 128
// as the high byte of a 16-bit sample.
TEST_F(VornListen, EightBitTrackOnARealDevice) {
  MakeMovie(TRACK_TRANSFORM_REAL | 11025, 3);
  std::vector<uint8_t> expected;
  for (uint8_t v : test::EightBitPcm(pcm_)) {
    expected.push_back(0);
    expected.push_back(static_cast<uint8_t>(v - 128));
  }
  for (const char* driver : {"dsound", "waveout"}) {
    SCOPED_TRACE(driver);
    std::string report;
    EXPECT_TRUE(PlaysExactly(driver, 11025, 1, expected, &report));
  }
}
#endif  // _WIN32

// The WAV driver writes the file decode --wav writes; unknown drivers and missing files are
// usage errors.
TEST_F(VornListen, WavDriverAndUsage) {
  MakeMovie(TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 1);
  const test::CommandResult r =
      RunTool({"listen", movie_, "--driver", "wav", "--out", dir_.File("l.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir_.File("l.wav")), ReadAll(dir_.File("ref.wav")));
  EXPECT_EQ(RunTool({"listen", movie_, "--driver", "nothing"}).status, 2);
  EXPECT_EQ(RunTool({"listen", movie_, "--driver", "wav"}).status, 2);
  EXPECT_EQ(RunTool({"listen"}).status, 2);
  const test::CommandResult missing =
      RunTool({"listen", movie_, "--track", "9", "--driver", "null"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("sound track 9 cannot be played"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vorn
