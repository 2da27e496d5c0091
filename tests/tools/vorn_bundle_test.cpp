// vorn bundle: a copy of the player with its movie appended and its switch text naming the movie,
// which plays the movie when started without arguments; and the errors of a player without a switch
// text, a movie that does not open and switches that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tool_test.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorn {
namespace {

class VornBundleTest : public test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (HasFatalFailure()) return;
    const size_t slash = tool_.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : tool_.substr(0, slash + 1);
#ifdef _WIN32
    player_ = folder + "vornplay.exe";
#else
    player_ = folder + "vornplay";
#endif
    ASSERT_FALSE(test::ReadFile(player_).empty())
        << player_ << " is missing: build the vornplay_program target next to the vorn tool";
    movie_ = dir_.File("sample.vrn");
    ASSERT_EQ(RunTool({"encode", "--sample", movie_}).status, 0);
  }

  // Bundles and checks what every copy holds: the player's bytes up to the movie, which starts at
  // a multiple of 4096, and the movie's bytes unchanged. Returns the movie's offset.
  size_t Bundle(const std::string& out, const std::string& switches) {
    std::vector<std::string> arguments = {"bundle", player_, movie_, out};
    if (!switches.empty()) arguments.insert(arguments.end(), {"--switches", switches});
    const test::CommandResult made = RunTool(arguments);
    EXPECT_EQ(made.status, 0) << made.err;
    const std::vector<uint8_t> player = test::ReadFile(player_);
    const std::vector<uint8_t> movie = test::ReadFile(movie_);
    const std::vector<uint8_t> copy = test::ReadFile(out);
    const size_t offset = (player.size() + 4095) / 4096 * 4096;
    EXPECT_EQ(copy.size(), offset + movie.size());
    if (copy.size() != offset + movie.size()) return 0;
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), copy.begin() + offset))
        << "the movie is not at byte " << offset;
    const std::string text =
        ":" + std::to_string(offset) + (switches.empty() ? "" : " ") + switches;
    EXPECT_NE(made.out.find("switch text \"" + text + "\""), std::string::npos) << made.out;
    return offset;
  }

  std::string player_, movie_;
};

TEST_F(VornBundleTest, RefusesWhatCannotMakeAPlayingCopy) {
  const std::string junk = dir_.Write("junk.bin", std::vector<uint8_t>(5000, 'j'));
  const std::string out = dir_.File("out");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"bundle", junk, movie_, out}, 1, "has no switch text area"},
      {{"bundle", movie_, movie_, out}, 1, "has no switch text area"},
      {{"bundle", player_, junk, out}, 1, "Not a Vorn file."},
      {{"bundle", player_, dir_.File("missing.vrn"), out}, 1, "missing.vrn"},
      {{"bundle", player_, movie_, out, "--switches", std::string(600, 'x')}, 2, "too long"},
      {{"bundle", player_, movie_, out, "--switches", "/L~"}, 2, "other than '~'"},
      {{"bundle", player_, movie_}, 2, "PLAYER, MOVIE and OUT are needed"},
      {{"bundle", player_, movie_, out, "--frobnicate"}, 2, "unknown option"},
  };
  for (const Case& c : cases) {
    const test::CommandResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments.back() << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(test::ReadFile(out).empty()) << "a failed bundle left " << out;
  }
  // The text ":OFFSET SWITCHES" may fill 510 characters, no more.
  const size_t offset = (test::ReadFile(player_).size() + 4095) / 4096 * 4096;
  const size_t room = 510 - 2 - std::to_string(offset).size();
  const test::CommandResult too_long =
      RunTool({"bundle", player_, movie_, out, "--switches", std::string(room + 1, 'x')});
  EXPECT_EQ(too_long.status, 2) << too_long.err;
  EXPECT_TRUE(test::ReadFile(out).empty());
  EXPECT_NE(Bundle(out, std::string(room, 'x')), 0u);

  const test::CommandResult help = RunTool({"bundle", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vorn bundle PLAYER MOVIE OUT"), std::string::npos);
}

#ifdef _WIN32
// The copy's string 16 as the system's resource loader reads it.
TEST_F(VornBundleTest, WindowsCopyCarriesTheOffsetAndSwitchesInString16) {
  const std::string out = dir_.File("selfplay.exe");
  const size_t offset = Bundle(out, "/S /B2");
  ASSERT_NE(offset, 0u);
  HMODULE copy = LoadLibraryExA(out.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(copy, nullptr) << "the copy is no longer a Windows program";
  char text[511] = {};
  const int length = LoadStringA(copy, 16, text, sizeof(text));
  FreeLibrary(copy);
  ASSERT_EQ(length, 510) << "string 16 keeps its 512 characters, read into 511 bytes";
  const std::string expected = ":" + std::to_string(offset) + " /S /B2";
  EXPECT_EQ(std::string(text, expected.size()), expected);
  EXPECT_EQ(std::string(text + expected.size()), std::string(510 - expected.size(), '~'));
}
#else
// The copy plays its movie when started without arguments (offscreen, as vornplay_test runs it).
TEST_F(VornBundleTest, LinuxCopyPlaysItsMovieWithoutArguments) {
  const std::string out = dir_.File("selfplay");
  ASSERT_NE(Bundle(out, "/S"), 0u);
  const test::CommandResult played =
      test::RunCommand(dir_, {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                              "SDL_VIDEODRIVER", "ASAN_OPTIONS=detect_leaks=0", out});
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_NE(played.out.find("Total frames played: 50\n"), std::string::npos) << played.out;

  // Bundled again with other switches: the copy is the player plus the new text, nothing else.
  const std::string again = dir_.File("selfplay2");
  ASSERT_NE(Bundle(again, "/L2 /S"), 0u);
  const test::CommandResult twice =
      test::RunCommand(dir_, {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                              "SDL_VIDEODRIVER", "ASAN_OPTIONS=detect_leaks=0", again});
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_NE(twice.out.find("Total frames played: 100\n"), std::string::npos) << twice.out;
}
#endif

}  // namespace
}  // namespace vorn
