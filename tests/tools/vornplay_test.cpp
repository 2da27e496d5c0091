// vornplay without a display: it plays a movie through SDL's offscreen video in time and prints
// the playback summary; a movie that does not open ends it with the error text and exit code 1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tool_test.h"

// Offscreen play through SDL and the error text on standard error are the Linux player's; the
// Windows player shows its texts in message boxes and has no window of its own yet, so these tests
// are not part of the Windows test programs.
#ifndef _WIN32
namespace vorn {
namespace {

class VornplayTest : public test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (HasFatalFailure()) return;
    const size_t slash = tool_.find_last_of("/\\");
    player_ =
        (slash == std::string::npos ? std::string() : tool_.substr(0, slash + 1)) + "vornplay";
    ASSERT_FALSE(test::ReadFile(player_).empty())
        << player_ << " is missing: build the vornplay_program target next to the vorn tool";
  }
  // vornplay ARGUMENTS with no display to reach. The sound and video modules the system's
  // libraries load at run time while SDL looks for devices keep memory until the process ends;
  // the leak check of a sanitizer build would count those against the player.
  test::CommandResult RunPlayer(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"env",
                                        "-u",
                                        "DISPLAY",
                                        "-u",
                                        "WAYLAND_DISPLAY",
                                        "-u",
                                        "SDL_VIDEODRIVER",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        player_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::RunCommand(dir_, command);
  }
  std::string player_;
};

TEST_F(VornplayTest, PlaysHeadlessInTimeAndPrintsTheSummary) {
  const std::string movie = dir_.File("sample.vrn");
  ASSERT_EQ(RunTool({"encode", "--sample", movie}).status, 0);
  const auto start = std::chrono::steady_clock::now();
  const test::CommandResult played = RunPlayer({"-S", movie});
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_NE(played.out.find("Vorn Playback Summary"), std::string::npos) << played.out;
  // The sample: 50 frames at 25 frames per second, so two seconds when played in time.
  EXPECT_NE(played.out.find("Total frames played: 50\n"), std::string::npos) << played.out;
  EXPECT_NE(played.out.find("Frame rate played: 25.0 frames/sec"), std::string::npos);
  EXPECT_GE(ms, 1800) << "the movie played faster than its frame rate";
}

TEST_F(VornplayTest, MissingMovieEndsWithTheErrorText) {
  const test::CommandResult played = RunPlayer({"-S", dir_.File("missing.vrn")});
  EXPECT_EQ(played.status, 1);
  EXPECT_NE(played.err.find("Vorn Error\nError opening file."), std::string::npos) << played.err;
  EXPECT_EQ(played.out.find("Vorn Playback Summary"), std::string::npos) << played.out;
}

}  // namespace
}  // namespace vorn
#endif  // _WIN32
