// The Windows vorn.exe, run under Wine, and this build's vorn write the same bytes for the same
// movies: decoded planes, the pixel formats on the vector and the table arithmetic, and sound of
// both transform kinds. VORN_TOOL names this build's tool; VORN_WINDOWS_TOOL the Windows one (a
// Windows path) and VORN_WINDOWS_RUNNER the command line that runs a Windows program here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "tools/writer/movie_writer.h"
#include "tools/writer/picture_movie.h"

namespace vorn {
namespace {

using test::CommandResult;
using test::TempDir;

constexpr const char* kFormats[] = {
    "p8",       "bgr24",    "rgb24",  "bgrx32", "rgbx32", "bgra32", "rgba32", "argb4444",
    "argb1555", "xrgb1555", "rgb565", "rgb655", "rgb664", "yuy2",   "uyvy",   "yv12"};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class SameOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    linux_tool_ = Environment("VORN_TOOL");
    windows_tool_ = Environment("VORN_WINDOWS_TOOL");
    runner_ = Words(Environment("VORN_WINDOWS_RUNNER"));
    ASSERT_FALSE(linux_tool_.empty()) << "VORN_TOOL is not set";
    ASSERT_FALSE(windows_tool_.empty()) << "VORN_WINDOWS_TOOL is not set";
    ASSERT_FALSE(runner_.empty()) << "VORN_WINDOWS_RUNNER is not set";
  }

  std::string WriteMovie(const std::string& name, const MovieSpec& spec) {
    return dir_.Write(name, BuildMovie(spec));
  }

  // Runs `vorn decode MOVIE` with the output option `output` (followed by `extra`) in both
  // builds, with VORN_CPU_FEATURES set to `features` unless that is empty, and compares the
  // files. The Windows tool gets drive-letter paths with forward slashes.
  void ExpectSameFile(const std::string& movie, const std::string& output,
                      const std::vector<std::string>& extra, const std::string& features = "") {
    SCOPED_TRACE(movie + " " + output + (extra.empty() ? "" : " " + extra.back()) +
                 (features.empty() ? "" : " VORN_CPU_FEATURES=" + features));
    std::vector<std::string> prefix = {"env"};
    if (!features.empty()) prefix.push_back("VORN_CPU_FEATURES=" + features);

    std::vector<std::string> on_linux = prefix;
    for (const std::string& word :
         {linux_tool_, std::string("decode"), movie, output, dir_.File("linux.out")}) {
      on_linux.push_back(word);
    }
    on_linux.insert(on_linux.end(), extra.begin(), extra.end());
    const CommandResult l = test::RunCommand(dir_, on_linux);
    ASSERT_EQ(l.status, 0) << l.err;

    std::vector<std::string> on_windows = prefix;
    on_windows.insert(on_windows.end(), runner_.begin(), runner_.end());
    for (const std::string& word : {windows_tool_, std::string("decode"), "Z:" + movie, output,
                                    "Z:" + dir_.File("windows.out")}) {
      on_windows.push_back(word);
    }
    on_windows.insert(on_windows.end(), extra.begin(), extra.end());
    const CommandResult w = test::RunCommand(dir_, on_windows);
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, l.err);

    const std::vector<uint8_t> expected = test::ReadFile(dir_.File("linux.out"));
    const std::vector<uint8_t> got = test::ReadFile(dir_.File("windows.out"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }

  std::string linux_tool_, windows_tool_;
  std::vector<std::string> runner_;
  TempDir dir_;
};

// Random pictures use every block type; 'i' has the newer packet layout, 'h' the older one and
// 'f' the older one with the chroma planes swapped.
TEST_F(SameOutput, PlanesOfBothLayoutsWithAlpha) {
  const std::string current =
      WriteMovie("i.vrn", RandomMovie({48, 40, 4, 'i', true, false, false, 3}));
  const std::string older =
      WriteMovie("h.vrn", RandomMovie({37, 21, 4, 'h', false, false, false, 4}));
  const std::string swapped =
      WriteMovie("f.vrn", RandomMovie({40, 24, 3, 'f', false, false, false, 5}));
  ExpectSameFile(current, "--planes", {"--alpha"});
  ExpectSameFile(older, "--planes", {});
  ExpectSameFile(swapped, "--y4m", {});
}

TEST_F(SameOutput, EveryPixelFormatOnBothArithmeticPaths) {
  const std::string movie =
      WriteMovie("m.vrn", RandomMovie({37, 21, 3, 'i', true, false, false, 9}));
  // Empty: the processor's own features (the vector conversion); 0: the table conversion.
  for (const char* features : {"", "0"}) {
    for (const char* format : kFormats) {
      ExpectSameFile(movie, "--rgb", {"--format", format, "--display-option", "4"}, features);
    }
  }
  ExpectSameFile(movie, "--rgb", {"--format", "bgra32", "--alpha"}, "0");
}

TEST_F(SameOutput, SoundOfBothTransformKinds) {
  test::SoundMovieOptions o;
  o.frames = 20;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_STEREO | TRACK_16BIT | 22050, 0},
              {0, TRACK_TRANSFORM_REAL | 11025, 7}};
  const std::string movie = WriteMovie("s.vrn", test::SoundMovieSpec(o));
  ExpectSameFile(movie, "--wav", {"--track", "0"});
  ExpectSameFile(movie, "--wav", {"--track", "7"});
}

}  // namespace
}  // namespace vorn
