// vorn listen: a movie's track played in real time through each sound driver to a real sound
// device whose output is captured (SDL's disk audio driver writes it to a file) is the sound
// `vorn decode --wav` gives of that track, apart from silence before and after; the device's
// measured rate is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/sound_capture.h"
#include "support/tool_test.h"
#include "encode/movie_writer.h"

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

  // Plays the movie on a driver to SDL's disk audio driver; the captured bytes.
  std::vector<uint8_t> ListenOnDisk(const std::string& driver, std::string* report) {
    const std::string capture = dir_.File("capture-" + driver + ".raw");
    std::remove(capture.c_str());
    const test::CommandResult r =
        RunTool({"listen", movie_, "--driver", driver},
                {"env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture});
    EXPECT_EQ(r.status, 0) << "vorn listen --driver " << driver
                           << " failed (is the tool built with SDL2's audio?): " << r.err;
    *report = r.out;
    std::ifstream probe(capture, std::ios::binary);
    EXPECT_TRUE(probe.good()) << "SDL's disk audio driver wrote no capture file " << capture
                              << ": SDL2 with its disk audio driver is needed (libsdl2)";
    return ReadAll(capture);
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

// The capture through SDL's disk audio driver exists in the Linux build only; the Windows
// programs play on the system's own devices.
#ifndef _WIN32
// Long enough for both drivers' rate measurement (the looping buffer's begins 4.8 s in).
TEST_F(VornListen, EachDriverPlaysTheDecodedSoundOnARealDevice) {
  MakeMovie(TRACK_TRANSFORM_DCT | TRACK_16BIT | TRACK_STEREO | 22050, 8);
  for (const char* driver : {"dsound", "waveout"}) {
    SCOPED_TRACE(driver);
    std::string report;
    const std::vector<uint8_t> captured = ListenOnDisk(driver, &report);
    EXPECT_TRUE(test::PlayedWithSilenceAround(captured, pcm_, 0));
    // The rate the movie clock followed, and what the device really did on average. SDL's disk
    // driver paces itself with sleeps, so on a busy machine it plays up to a few per cent slow;
    // the bound catches a measurement that is plainly wrong (a missed halving for stereo or
    // 16-bit samples is a factor of two), and the figures are reported for a look.
    const double rate = MeasuredRate(report);
    const size_t at = report.find("devices open for ");
    const double ms = at == std::string::npos ? 0 : std::atof(report.c_str() + at + 17);
    const double device = ms > 0 ? captured.size() / 4 / ms * 1000 : 0;
    EXPECT_NEAR(rate, 22050.0, 22050.0 * 0.05) << report;
    EXPECT_NEAR(device, 22050.0, 22050.0 * 0.05) << report;
    std::printf("[ rate     ] %s: measured %.1f Hz (%+.2f %%), device average %.1f Hz (%+.2f %%)\n",
                driver, rate, (rate / 22050 - 1) * 100, device, (device / 22050 - 1) * 100);
    RecordProperty(std::string(driver) + "_rate", std::to_string(rate));
  }
}

// An 8-bit device gets each sample's high byte + 128.
TEST_F(VornListen, EightBitTrackOnARealDevice) {
  MakeMovie(TRACK_TRANSFORM_REAL | 11025, 3);
  for (const char* driver : {"dsound", "waveout"}) {
    SCOPED_TRACE(driver);
    std::string report;
    const std::vector<uint8_t> captured = ListenOnDisk(driver, &report);
    EXPECT_TRUE(test::PlayedWithSilenceAround(captured, test::EightBitPcm(pcm_), 0x80));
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
