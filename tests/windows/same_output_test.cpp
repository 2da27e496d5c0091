// Another build's vorn (the Windows vorn.exe under Wine, or the 32-bit Linux one under
// qemu-i386-static) and this build's vorn write the same bytes for the same movies: decoded
// planes, the pixel formats on the vector and the table arithmetic, and sound of both transform
// kinds. VORN_TOOL names this build's tool; VORN_OTHER_TOOL the other one, VORN_OTHER_RUNNER the
// command line that runs it here, and VORN_OTHER_PATH_PREFIX what turns a path of this system
// into one of the other program ("Z:" for Wine, whose drive Z: is the root).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "encode/movie_writer.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/picture_movie.h"
#include "windows/other_build.h"

namespace vorn {
namespace {

using test::CommandResult;
using test::TempDir;

constexpr const char* kFormats[] = {
    "p8",       "bgr24",    "rgb24",  "bgrx32", "rgbx32", "bgra32", "rgba32", "argb4444",
    "argb1555", "xrgb1555", "rgb565", "rgb655", "rgb664", "yuy2",   "uyvy",   "yv12"};

class SameOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    linux_tool_ = test::EnvironmentValue("VORN_TOOL");
    other_ = test::OtherBuild::FromEnvironment();
    ASSERT_FALSE(linux_tool_.empty()) << "VORN_TOOL is not set";
    ASSERT_FALSE(other_.tool.empty()) << "VORN_OTHER_TOOL is not set";
    ASSERT_FALSE(other_.runner.empty()) << "VORN_OTHER_RUNNER is not set";
  }

  std::string WriteMovie(const std::string& name, const MovieSpec& spec) {
    return dir_.Write(name, BuildMovie(spec));
  }

  // Runs `vorn decode MOVIE` with the output option `output` (followed by `extra`) in both
  // builds, with VORN_CPU_FEATURES set to `features` unless that is empty, and compares the
  // files. Wine's tool gets drive-letter paths with forward slashes.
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

    std::vector<std::string> on_other =
        other_.Command(prefix, {"decode", other_.path_prefix + movie, output,
                                other_.path_prefix + dir_.File("other.out")});
    on_other.insert(on_other.end(), extra.begin(), extra.end());
    const CommandResult o = test::RunCommand(dir_, on_other);
    ASSERT_EQ(o.status, 0) << "standard error: \"" << o.err << "\"\nstandard output: \"" << o.out
                           << "\"";
    EXPECT_EQ(o.err, l.err);

    const std::vector<uint8_t> expected = test::ReadFile(dir_.File("linux.out"));
    const std::vector<uint8_t> got = test::ReadFile(dir_.File("other.out"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }

  std::string linux_tool_;
  test::OtherBuild other_;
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
