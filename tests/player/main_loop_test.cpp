// The player's loop against a scripted window on a hand-moved clock: loops over a movie and a
// list, the keys (pause, single step, skip, Esc), disabled controls, focus pause, a movie that
// fails to open, and the summary at the end.
#include "player/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "encode/movie_writer.h"
#include "player/decode_workers.h"
#include "player/player_movies.h"
#include "player/settings.h"
#include "player/statistics.h"
#include "sound/null_driver.h"
#include "sound/sound_track.h"
#include "support/fake_display.h"
#include "support/fake_sound.h"
#include "support/fake_windows.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

using platform::MessageKind;

constexpr uint32_t kStart = 100000;
// A loop still running this long after the start is stopped by closing its window.
constexpr uint32_t kBackstop = kStart + 60000;
constexpr uint32_t kFrames = 5;  // at 25 frames per second: 200 ms a play

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    display_.fake.load_ok = false;  // the DIB section style: every shown frame is one stretch
    const std::vector<uint8_t> bytes = BuildMovie(test::PictureMovie(kFrames, 48, 32, 'i', false));
    a_ = dir_.Write("a.vrn", bytes);
    b_ = dir_.Write("b.vrn", bytes);
    environment_.windows = &windows_;
    environment_.sound_driver = NullSoundEntry;
    environment_.sleep = test::AdvanceHandClock;
    environment_.argument_names = true;
    // These tests end with the list; the closing card after it is tested in closing_card_test.
    environment_.closing_card = [] { return ClosingCardBytes{}; };
    windows_.Script(kStart, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows_.Script(kBackstop, {MessageKind::CLOSE, 0, 0, 0});
  }
  void TearDown() override {
    StopDecodeWorkers();
    test::ResetPendingSettings();
  }

  // Plays with the arguments; the exit code, and the clock time at the end in `end_`.
  int32_t Play(const std::vector<std::string>& arguments) {
    const int32_t code = PlayerMain(environment_, ArgumentsToCommandLine(arguments).text);
    end_ = Clock();
    EXPECT_LT(end_, kBackstop) << "the loop did not end by itself";
    return code;
  }
  size_t FramesShown() const { return display_.fake.stretches.size(); }
  // A figure of the summary box, or -1 when there is no summary.
  long SummaryFigure(const std::string& label) const {
    for (const test::ShownBox& box : windows_.boxes) {
      if (box.title != SUMMARY_TITLE) continue;
      const size_t at = box.text.find(label + ": ");
      if (at != std::string::npos) return std::stol(box.text.substr(at + label.size() + 2));
    }
    return -1;
  }
  std::vector<std::string> MovieTitles() const {
    return {windows_.titles.begin() + 1, windows_.titles.end()};  // after the window's own title
  }

  test::HandClock clock_{kStart};
  test::FakeDisplayScope display_;
  test::FakeWindows windows_{display_.fake.window};
  test::TempDir dir_;
  std::string a_, b_;
  PlayerEnvironment environment_;
  uint32_t end_ = 0;
};

const std::string kTitleA = std::string("a.vrn") + TITLE_SUFFIX;
const std::string kTitleB = std::string("b.vrn") + TITLE_SUFFIX;

TEST_F(MainLoopTest, PlaysInTimeAndShowsTheSummary) {
  EXPECT_EQ(Play({"-S", a_}), 0);
  EXPECT_EQ(FramesShown(), kFrames);
  EXPECT_EQ(SummaryFigure("Total frames played"), long{kFrames});
  EXPECT_GE(end_ - kStart, 160u) << "five frames at 25 frames per second take 160 ms at least";
  EXPECT_EQ(MovieTitles(), std::vector<std::string>{kTitleA});
  EXPECT_EQ(windows_.destroys, 1u);
  ASSERT_FALSE(windows_.boxes.empty());
  EXPECT_EQ(windows_.boxes.back().icon, platform::BoxIcon::INFORMATION_ICON);
}

TEST_F(MainLoopTest, WithoutTheSummarySwitchNoBoxIsShown) {
  EXPECT_EQ(Play({a_}), 0);
  EXPECT_TRUE(windows_.boxes.empty());
}

TEST_F(MainLoopTest, LoopCountRepeatsTheMovie) {
  EXPECT_EQ(Play({"-L3", a_}), 0);
  EXPECT_EQ(FramesShown(), 3 * kFrames);
  EXPECT_EQ(MovieTitles(), std::vector<std::string>{kTitleA});
}

TEST_F(MainLoopTest, LoopCountRepeatsTheWholeList) {
  EXPECT_EQ(Play({"-L2", a_, b_}), 0);
  EXPECT_EQ(FramesShown(), 4 * kFrames);
  EXPECT_EQ(MovieTitles(), (std::vector<std::string>{kTitleA, kTitleB, kTitleA, kTitleB}));
}

TEST_F(MainLoopTest, AMovieThatFailsToOpenStopsTheList) {
  EXPECT_EQ(Play({a_, dir_.File("missing.vrn"), b_}), 1);
  EXPECT_EQ(FramesShown(), kFrames);
  EXPECT_EQ(MovieTitles(), std::vector<std::string>{kTitleA});
  ASSERT_EQ(windows_.boxes.size(), 1u);
  EXPECT_EQ(windows_.boxes[0].title, ERROR_TITLE);
  EXPECT_EQ(windows_.boxes[0].text, "Error opening file.");
  EXPECT_EQ(windows_.boxes[0].icon, platform::BoxIcon::ERROR_ICON);
  EXPECT_EQ(windows_.destroys, 1u);
}

TEST_F(MainLoopTest, EscapeEndsEndlessPlay) {
  windows_.Char(kStart + 500, platform::CHAR_ESCAPE);
  EXPECT_EQ(Play({"-L", "-S", a_}), 0);
  EXPECT_LT(end_ - kStart, 1000u);
  EXPECT_GE(SummaryFigure("Total frames played"), 10);
}

TEST_F(MainLoopTest, WithEscapeDisabledOnlyClosingTheWindowEnds) {
  windows_.Char(kStart + 500, platform::CHAR_ESCAPE);
  windows_.Script(kStart + 3000, {MessageKind::CLOSE, 0, 0, 0});
  EXPECT_EQ(Play({"-L", "-U4", a_}), 0);
  EXPECT_GE(end_ - kStart, 3000u);
  EXPECT_LT(end_ - kStart, 4000u);
}

TEST_F(MainLoopTest, SkipOnTheLastMovieEndsTheList) {
  windows_.Char(kStart + 300, '.');
  EXPECT_EQ(Play({"-L", a_}), 0);
  EXPECT_LT(end_ - kStart, 1000u);
}

TEST_F(MainLoopTest, SkipGoesToTheNextMovie) {
  windows_.Char(kStart + 60, '.');
  EXPECT_EQ(Play({a_, b_}), 0);
  EXPECT_EQ(MovieTitles(), (std::vector<std::string>{kTitleA, kTitleB}));
  EXPECT_LT(FramesShown(), 2 * kFrames);
}

TEST_F(MainLoopTest, SkipDisabledPlaysOn) {
  windows_.Char(kStart + 60, '.');
  EXPECT_EQ(Play({"-U2", a_, b_}), 0);
  EXPECT_EQ(FramesShown(), 2 * kFrames);
}

// Space pauses; Enter while paused shows exactly one more frame; Esc then quits.
TEST_F(MainLoopTest, EnterWhilePausedShowsOneFrame) {
  struct Case {
    bool enter;
    bool pause_disabled;
  };
  size_t paused_frames = 0;
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "enter " << c.enter << ", pause keys off " << c.pause_disabled);
    TearDown();
    display_.fake.stretches.clear();
    test::FakeWindows windows(display_.fake.window);
    environment_.windows = &windows;
    test::AdvanceHandClock(10000);
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows.Char(start + 90, ' ');
    if (c.enter) windows.Char(start + 1000, platform::CHAR_ENTER);
    windows.Char(start + 2000, platform::CHAR_ESCAPE);
    windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
    std::vector<std::string> arguments = {"-L", a_};
    if (c.pause_disabled) arguments.insert(arguments.begin(), "-U1");
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine(arguments).text), 0);
    if (c.pause_disabled) {
      EXPECT_GT(FramesShown(), 40u) << "the pause keys were off: playing went on";
    } else if (!c.enter) {
      paused_frames = FramesShown();
      EXPECT_LT(paused_frames, 5u);
    } else {
      EXPECT_EQ(FramesShown(), paused_frames + 1);
    }
  }
}

// Losing the focus pauses until it comes back, unless -J keeps playing.
TEST_F(MainLoopTest, LosingTheFocusPausesUnlessKeptPlaying) {
  windows_.Script(kStart + 50, {MessageKind::KILL_FOCUS, 0, 0, 0});
  windows_.Script(kStart + 2050, {MessageKind::SET_FOCUS, 0, 0, 0});
  EXPECT_EQ(Play({a_}), 0);
  EXPECT_GE(end_ - kStart, 2000u + 160u);
  EXPECT_EQ(FramesShown(), kFrames);
}

TEST_F(MainLoopTest, KeepPlayingUnfocused) {
  windows_.Script(kStart + 50, {MessageKind::KILL_FOCUS, 0, 0, 0});
  windows_.Script(kStart + 2050, {MessageKind::SET_FOCUS, 0, 0, 0});
  EXPECT_EQ(Play({"-J", a_}), 0);
  EXPECT_LT(end_ - kStart, 1000u);
  EXPECT_EQ(FramesShown(), kFrames);
}

// Twice the movie's size in one or both directions is the library's doubling (a buffer of the
// doubled size, nothing stretched); other sizes stretch the movie-sized buffer.
TEST_F(MainLoopTest, DoubledSizesUseTheLibrarysDoubling) {
  struct Case {
    std::vector<std::string> switches;
    int32_t buffer_width, buffer_height, shown_width, shown_height;
  } cases[] = {
      {{}, 48, 32, 48, 32},       {{"-W-2", "-H-2"}, 96, 64, 96, 64},  {{"-H-2"}, 48, 64, 48, 64},
      {{"-W-2"}, 96, 32, 96, 32}, {{"-W-3", "-H-3"}, 48, 32, 144, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.switches.size() << " switches, " << c.shown_width << "x" << c.shown_height);
    TearDown();
    display_.fake.stretches.clear();
    test::FakeWindows windows(display_.fake.window);
    environment_.windows = &windows;
    windows.Script(Clock(), {MessageKind::SET_FOCUS, 0, 0, 0});
    std::vector<std::string> arguments = c.switches;
    arguments.push_back(a_);
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine(arguments).text), 0);
    ASSERT_FALSE(display_.fake.stretches.empty());
    const platform::StretchRect& shown = display_.fake.stretches.back();
    EXPECT_EQ(shown.source_width, c.buffer_width);
    EXPECT_EQ(shown.source_height, c.buffer_height);
    EXPECT_EQ(shown.dest_width, c.shown_width);
    EXPECT_EQ(shown.dest_height, c.shown_height);
    EXPECT_EQ(windows.placed.right, c.shown_width);
    EXPECT_EQ(windows.placed.bottom, c.shown_height);
  }
}

// The null driver, noting what each track's device still held, unplayed, when it was closed, and
// when the device last told that it held sound and when it was closed.
std::vector<uint32_t> g_held_at_close;
uint32_t g_last_held_at = 0, g_closed_at = 0;
void (*g_null_close)(SoundTrack* track) = nullptr;
uint32_t (*g_null_held)(SoundTrack* track) = nullptr;
uint32_t NotingHeld(SoundTrack* track) {
  const uint32_t held = g_null_held(track);
  if (held > 0) g_last_held_at = Clock();
  return held;
}
void NotingClose(SoundTrack* track) {
  g_closed_at = Clock();
  g_held_at_close.push_back(g_null_held(track));
  g_null_close(track);
}
int32_t NotingOpen(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels,
                   uint32_t flags, VornMovie* movie) {
  const int32_t opened = NullSoundEntry(nullptr)(track, rate, bits, channels, flags, movie);
  if (opened) {
    g_null_close = track->driver.SoundCloseTrack;
    track->driver.SoundCloseTrack = NotingClose;
    g_null_held = track->driver.SoundHeldBytes;
    track->driver.SoundHeldBytes = NotingHeld;
  }
  return opened;
}
SoundOpenTrackFn NotingEntry(void*) {
  return NotingOpen;
}

// After the last frame the movie waits for its sound to play out, and the system's output latency
// after that, before it closes; a quit (Esc) or a skip does not wait.
TEST_F(MainLoopTest, SoundPlaysOutAfterTheLastFrame) {
  constexpr uint32_t kSoundFrames = 25;  // one second
  const std::string sound =
      dir_.Write("sound.vrn", BuildMovie(test::PictureMovie(kSoundFrames, 48, 32, 'i', true)));
  struct Case {
    uint32_t key;               // 0: none
    uint32_t key_at;            // after the start
    bool played_out;            // nothing held when the device closed
    uint32_t end_from, end_to;  // after the start
  } cases[] = {
      {0, 0, true, 960, 2000},
      {platform::CHAR_ESCAPE, 900, false, 900, 960},
      {'.', 900, false, 900, 960},
  };
  environment_.sound_driver = NotingEntry;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    TearDown();
    g_held_at_close.clear();
    test::FakeWindows windows(display_.fake.window);
    environment_.windows = &windows;
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    if (c.key) windows.Char(start + c.key_at, c.key);
    windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine({sound}).text), 0);
    ASSERT_EQ(g_held_at_close.size(), 1u) << "one track, closed once";
    if (c.played_out) {
      EXPECT_EQ(g_held_at_close[0], 0u) << "the device still held sound when the movie closed";
      // Less a few milliseconds: the player reads its clock just before it asks the device.
      EXPECT_GE(g_closed_at - g_last_held_at, PLAY_OUT_TAIL_MS - 5)
          << "the movie closed without waiting for the system's own latency";
    } else {
      EXPECT_GT(g_held_at_close[0], 0u) << "the movie waited for its sound";
    }
    EXPECT_GE(Clock() - start, c.end_from);
    EXPECT_LT(Clock() - start, c.end_to);
  }
}

TEST_F(MainLoopTest, AWindowThatCannotOpenEndsWithItsError) {
  windows_.open_ok = false;
  EXPECT_EQ(Play({a_}), 1);
  ASSERT_EQ(windows_.boxes.size(), 1u);
  EXPECT_EQ(windows_.boxes[0].text, WINDOW_ERROR_TEXT);
  EXPECT_EQ(windows_.boxes[0].title, WINDOW_ERROR_TITLE);
}

TEST_F(MainLoopTest, NoNameShowsTheHelp) {
  EXPECT_EQ(Play({"-S"}), 1);
  ASSERT_EQ(windows_.boxes.size(), 1u);
  EXPECT_EQ(windows_.boxes[0].title, HELP_TITLE);
  EXPECT_EQ(windows_.boxes[0].icon, platform::BoxIcon::INFORMATION_ICON);
  EXPECT_EQ(windows_.opens, 0u);
}

TEST(MovieNames, TitleAndDefaultExtension) {
  EXPECT_EQ(MovieTitle("dir/sub\\c:movie.vrn"), std::string("movie.vrn") + TITLE_SUFFIX);
  EXPECT_EQ(MovieTitle("movie"), std::string("movie") + TITLE_SUFFIX);
  struct Case {
    const char* name;
    bool slash;
    const char* opened;
  } cases[] = {
      {"movie", false, "movie.vrn"},
      {"movie.dat", false, "movie.dat"},
      {"c:\\dir.x\\movie", false, "c:\\dir.x\\movie.vrn"},
      {"dir.x/movie", true, "dir.x/movie.vrn"},
      {"dir.x/movie", false, "dir.x/movie"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDefaultExtension(c.name, c.slash), c.opened) << c.name;
  }
}

}  // namespace
}  // namespace vorn
