/*
 * Runs the vorn program's commands as a separate process and checks their exit status and output
 * text. Help exits 0, usage errors exit 2 and runtime failures exit 1. info must print the
 * library's own error for movies it refuses, and describe a movie built from a spec field by
 * field. encode --sample must produce a movie that info opens. Each test builds its input files in
 * the fixture's temporary directory and passes the command name as the first argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;
using test::TempDir;

class VornTool : public test::ToolTest {
 protected:
  // The arguments go to RunTool unchanged, so the subcommand, if any, is each case's first
  // argument.
  CommandResult Run(std::vector<std::string> arguments) { return RunTool(std::move(arguments)); }
};

TEST_F(VornTool, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out;  // expected in stdout
    const char* err;  // expected in stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, "info", ""},
      {{"--help"}, 0, "encode", ""},
      {{}, 2, "", "Usage: vorn"},
      {{"play"}, 2, "", "unknown command: play"},
      {{"info", "--help"}, 0, "Usage: vorn info MOVIE", ""},
      {{"info"}, 2, "", "no movie named"},
      {{"info", "a.vrn", "b.vrn"}, 2, "", "only one movie"},
      {{"info", "--bogus", "a.vrn"}, 2, "", "unknown option: --bogus"},
      {{"encode", "--help"}, 0, "--sample OUT", ""},
      {{"encode"}, 2, "", "nothing to encode"},
      {{"encode", "--sample"}, 2, "", "needs an output file"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line;
    // An empty expected text matches any output, since find("") is always 0.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
  }
}

TEST_F(VornTool, InfoReportsTheLibrarysErrorForARefusedMovie) {
  MovieImage no_frames = LayoutMovie(test::PatternMovieSpec(3, 10));
  // A frame count of 0 makes the movie one the library refuses with its no-frames error.
  no_frames.header.frame_count = 0;
  MovieImage bad_index = LayoutMovie(test::PatternMovieSpec(3, 10));
  // Copying index entry 1 over entry 2 leaves two equal entries, which the library rejects as bad
  // frame sizes.
  bad_index.index[2] = bad_index.index[1];
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {dir_.File("missing.vrn"), ERROR_OPENING_FILE},
      {dir_.Write("text.vrn", {'h', 'e', 'l', 'l', 'o'}), ERROR_NOT_VORN},
      {dir_.Write("empty.vrn", Serialize(no_frames)), ERROR_NO_FRAMES},
      {dir_.Write("index.vrn", Serialize(bad_index)), ERROR_BAD_FRAME_SIZES},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run({"info", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    // A refused movie prints nothing on standard output; only the error reaches standard error.
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(VornTool, InfoDescribesAMovie) {
  // The expected text below shows 60 frames, an index capacity of 100, two sound tracks, and key
  // frames every 10 frames.
  MovieSpec spec = test::PatternMovieSpec(60, 100, 2);
  spec.revision = 'g';
  spec.width = 320;
  spec.height = 200;
  spec.video_flags = VIDEO_GRAYSCALE | 0x10000000;  // display option 1: height doubled
  spec.tracks[0] = {1000, TRACK_TRANSFORM_REAL | TRACK_STEREO | TRACK_16BIT | 44100, 7};
  // This track's flags hold only a rate, with no transform bit, so info reports it as carrying no
  // sound.
  spec.tracks[1] = {2000, 11025, 9};  // no transform bit: no sound
  spec.spare_capacity = 40;
  const std::string path = dir_.Write("movie.vrn", BuildMovie(spec));
  const CommandResult r = Run({"info", path});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line is matched as a substring. Entries without a trailing newline allow more text after
  // them on the same line.
  const char* expected[] = {
      "revision: g\n",
      "frames: 60 (index capacity 100)\n",
      "picture: 320 x 200 (shown 320 x 400)\n",
      "frame rate: 25/1",
      "video flags: 0x10020000\n",
      "movie flags: 0x1003A000 preload old-layout swap-chroma grayscale display-option-1\n",
      "sound tracks: 2\n",
      "track 0: id 7, 44100 Hz, 2 channels, 16 bits, transform kind 0 (real), block length "
      "2048, 25 bands, buffer hint 1000 (ring 1296 bytes)\n",
      "track 1: id 9, 11025 Hz, 1 channel, 8 bits, no sound, buffer hint 2000",
      "key frames: 6 (1, 11, 21, 31, 41, 51)\n",
      "first frame offset: 472\n",
      "placement: preload",
  };
  for (const char* line : expected) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(VornTool, EncodesASampleThatInfoOpens) {
  const std::string path = dir_.File("sample.vrn");
  const CommandResult encoded = Run({"encode", "--sample", path});
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  const CommandResult r = Run({"info", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The sample movie has 50 frames and a 44100 Hz stereo 16-bit track with id 0.
  EXPECT_NE(r.out.find("frames: 50"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("track 0: id 0, 44100 Hz, 2 channels, 16 bits, transform kind 0 (real), "
                       "block length 2048, 25 bands"),
            std::string::npos)
      << r.out;
  const CommandResult unwritable = Run({"encode", "--sample", dir_.File("no/such/dir.vrn")});
  // An output path in a directory that does not exist makes encode fail with status 1, not a usage
  // error.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace vorn
