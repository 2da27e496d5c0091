// vorn decode --wav: the WAV file holds exactly the sound the decoder makes of the chosen track.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "sound/wav_driver.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;

// Reads a little-endian 32-bit value from b[at] to b[at + 3], so at + 3 must lie inside b. For
// example, the bytes 0x44 0xAC 0x00 0x00 give 44100.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

class VornDecodeWav : public test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // If the base fixture's setup failed fatally, the movie is not built, so the test stops on
    // that first failure alone.
    if (HasFatalFailure()) return;
    test::SoundMovieOptions o;
    o.frames = 30;
    // Each track entry holds a buffer hint, flag bits with the sample rate in the low bits, and
    // the track id. The ids 0, 0x80000001 and 3 are what --track selects by. The third track has
    // no transform bit, which is why it carries no sound.
    o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0},
                {0, TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025, 0x80000001u},  // 8-bit
                {0, TRACK_STEREO | TRACK_16BIT | 22050, 3}};                    // no sound
    spec_ = test::SoundMovieSpec(o);
    // movie_ holds the path of the movie file in the temporary directory, and every test decodes
    // this same file.
    movie_ = dir_.Write("m.vrn", BuildMovie(spec_));
  }
  CommandResult Run(std::vector<std::string> arguments) {
    // Puts the subcommand first so that each case lists only its options.
    arguments.insert(arguments.begin(), "decode");
    return RunTool(std::move(arguments));
  }
  // Sum of the decoded byte counts of track t's packets.
  uint64_t DecodedBytes(uint32_t t) const {
    uint64_t total = 0;
    // Adds up the leading little-endian count of each frame's packet for track t. Every frame must
    // therefore hold at least four bytes for t. The sum is the PCM byte count that the WAV data
    // chunk must declare.
    for (const WriterFrame& frame : spec_.frames) total += Le32(frame.sound[t], 0);
    return total;
  }

  MovieSpec spec_;
  std::string movie_;
};

TEST_F(VornDecodeWav, WritesTheChosenTracksDecodedSound) {
  struct Case {
    std::vector<std::string> track;  // the --track option, if any
    uint32_t t;                      // the file track it names
    uint32_t rate, channels;
  };
  // The hex spellings with either prefix case and the decimal 2147483649 all name the second
  // track's id 0x80000001. With no --track option, file track 0 is expected.
  const Case cases[] = {
      {{}, 0, 22050, 1},
      {{"--track", "0x80000001"}, 1, 11025, 2},
      {{"--track", "0X80000001"}, 1, 11025, 2},
      {{"--track", "2147483649"}, 1, 11025, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.empty() ? "default" : c.track[1]);
    // Every case writes to the same out.wav, overwriting the previous one.
    const std::string out = dir_.File("out.wav");
    std::vector<std::string> arguments = {movie_, "--wav", out};
    arguments.insert(arguments.end(), c.track.begin(), c.track.end());
    const CommandResult r = Run(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> wav = test::ReadFile(out);
    const std::vector<uint8_t> pcm = test::DecodedTrackPcm(spec_, c.t);
    // Ties the reference PCM to the packets' own byte counts before it is used as the expected WAV
    // body.
    ASSERT_EQ(pcm.size(), DecodedBytes(c.t));
    ASSERT_EQ(wav.size(), WAV_HEADER_BYTES + pcm.size());
    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(header, c.rate, c.channels, static_cast<uint32_t>(pcm.size()));
    // Compares the whole header with the writer's own function, then checks fields at their
    // standard WAV offsets: channels at 22, rate at 24, bits at 34, data size at 40. A mistake
    // shared by both header writers still shows.
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + WAV_HEADER_BYTES),
              std::vector<uint8_t>(header, header + WAV_HEADER_BYTES));
    EXPECT_EQ(Le32(wav, 24), c.rate);
    EXPECT_EQ(wav[22], c.channels);
    EXPECT_EQ(wav[34], 16);  // 16-bit samples, for the 8-bit track too
    EXPECT_EQ(Le32(wav, 40), DecodedBytes(c.t));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + WAV_HEADER_BYTES));
  }
}

TEST_F(VornDecodeWav, ReportsATrackItCannotWrite) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* error;
  };
  const std::string out = dir_.File("x.wav");
  const Case cases[] = {
      {{"--wav", out, "--track", "5"},
       1,
       "no sound track with id 5 (the movie's track ids: 0, "
       "2147483649, 3)"},
      {{"--wav", out, "--track", "3"}, 1, "sound track 3 carries no sound"},
      {{"--wav", dir_.File("no/such/dir.wav")}, 1, "cannot create"},
      {{"--track", "1", "--planes", out}, 2, "--track goes with --wav"},
      {{"--wav", out, "--track", "0x"}, 2, "--track needs a 32-bit id"},
      {{"--wav", out, "--track", "4294967296"}, 2, "--track needs a 32-bit id"},
      {{"--wav", out, "--track", "0x123456789"}, 2, "--track needs a 32-bit id"},
      {{"--wav", out, "--track", "-1"}, 2, "--track needs a 32-bit id"},
      {{"--wav", "-"}, 2, "--wav needs a file"},
      {{"--wav"}, 2, "--wav needs an output file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {movie_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult r = Run(arguments);
    EXPECT_EQ(r.status, c.status) << c.error << "\n" << r.err;
    // Messages are matched as substrings of standard error, so the tool may print more around
    // them.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vorn
