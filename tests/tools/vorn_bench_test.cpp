// vorn bench: the shape of its report and its usage errors. The figures themselves are not checked.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/picture_movie.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;

// Each run gets `bench` before its arguments; PictureMovie writes a random 4-frame 64 by 48 movie
// as p.vrn in the test's directory and returns its path, and a RandomMovie error fails the test
// while the file is still written.
class VornBench : public test::ToolTest {
 protected:
  CommandResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "bench");
    return RunTool(std::move(arguments));
  }
  std::string PictureMovie() {
    std::string error;
    const MovieSpec spec = RandomMovie({64, 48, 4, 'i', false, false, false, 7}, &error);
    EXPECT_EQ(error, "");
    return dir_.Write("p.vrn", BuildMovie(spec));
  }
};

// Whether `text` has the shape of `shape`, where each '#' stands for a number (digits, with an
// optional sign and decimal point) and every other character for itself.
bool HasShape(const std::string& text, const std::string& shape) {
  // `t` walks `text` as `shape` is consumed; a '#' takes an optional '-' and then the longest run
  // of digits and points, which must hold at least one digit, so "-1.5" matches but "." does not.
  // The text must end exactly where the shape ends, so any extra line fails.
  size_t t = 0;
  for (char c : shape) {
    if (c != '#') {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
      continue;
    }
    if (t < text.size() && text[t] == '-') ++t;
    bool digit = false;
    while (t < text.size() && ((text[t] >= '0' && text[t] <= '9') || text[t] == '.')) {
      digit = digit || text[t] != '.';
      ++t;
    }
    if (!digit) return false;
  }
  return t == text.size();
}

// The decoding report line, repeated after "copy to bgrx32: " for the conversion.
const char* const kSpeedLine =
    "# frames, # ms per frame, # frames per second, # ns per pixel\n";

TEST_F(VornBench, ReportsDecodingAndCopySpeed) {
  const std::string movie = PictureMovie();
  // A range of several frames, and a single frame decoded again and again.
  for (const char* frames : {"2-3", "2"}) {
    const CommandResult r =
        Run({movie, "--frames", frames, "--threads", "2", "--convert", "bgrx32"});
    EXPECT_EQ(r.status, 0) << frames << "\n" << r.err;
    EXPECT_TRUE(HasShape(r.out, std::string(kSpeedLine) + "copy to bgrx32: " + kSpeedLine))
        << r.out;
  }
}

TEST_F(VornBench, ReportsSoundSpeed) {
  test::SoundMovieOptions o;
  o.frames = 10;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 5}};
  const std::string movie = dir_.Write("s.vrn", BuildMovie(test::SoundMovieSpec(o)));
  // With --sound the report gets one more line after the picture line.
  const CommandResult r = Run({movie, "--sound"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasShape(r.out, std::string(kSpeedLine) +
                                  "sound: # s of sound, # ms per frame, # times real time\n"))
      << r.out;
}

TEST_F(VornBench, UsageErrorsAndFailures) {
  const std::string movie = PictureMovie();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* text;  // expected in stderr (in stdout for help)
  };
  // Usage errors exit with 2, failures while running with 1 and help with 0; --threads takes only
  // 1 or 2, and frame ranges are checked against the movie's 4 frames.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: vorn bench MOVIE"},
      {{}, 2, "no movie named"},
      {{movie, movie}, 2, "only one movie"},
      {{movie, "--bogus"}, 2, "unknown option: --bogus"},
      {{movie, "--threads", "3"}, 2, "--threads needs 1 or 2"},
      {{movie, "--threads"}, 2, "--threads needs 1 or 2"},
      {{movie, "--frames", "3-2"}, 2, "--frames needs A-B"},
      {{movie, "--convert", "rgb48"}, 2, "unknown pixel format"},
      {{movie, "--convert"}, 2, "--convert needs a pixel format"},
      {{movie, "--frames", "9-10"}, 1, "has only 4 frames"},
      {{movie, "--sound", "--frames", "4"}, 1, "has no sound track"},
      {{dir_.File("absent.vrn")}, 1, "Error opening file."},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    // The expected text is searched for in stderr and stdout together, so help, printed to stdout,
    // is matched too.
    EXPECT_NE((r.err + r.out).find(c.text), std::string::npos) << line << "\n" << r.err;
  }
}

}  // namespace
}  // namespace vorn
