// Screen-saver mode and the new-version reminder: the "scr" name and the verbs, the input that ends
// a screen saver, the password check, the reminder's dates; then the player as a screen saver and
// with the reminder, against a scripted window, a fake desktop and a hand-moved clock.
#include "player/screen_saver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "encode/movie_writer.h"
#include "player/closing_card.h"
#include "player/decode_workers.h"
#include "player/main_loop.h"
#include "player/player_movies.h"
#include "player/version_check.h"
#include "support/fake_desktop.h"
#include "support/fake_display.h"
#include "support/fake_settings.h"
#include "support/fake_sound.h"
#include "support/fake_windows.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

using platform::MessageKind;
using platform::WindowMessage;

// Each case shows the rule: "scr" in any case at the very end, with one trailing quote dropped
// first. More than four characters must remain, so ".scr" and "scr\"" fail while "a.scr" passes,
// no dot is needed ("moviescr"), and a trailing blank defeats it.
TEST(ScreenSaverName, EndsInScrAnyCaseAfterATrailingQuote) {
  struct Case {
    const char* name;
    int32_t is_saver;
  } cases[] = {
      {"C:\\WINDOWS\\movie.SCR", 1},
      {"/home/u/vornplay.scr", 1},
      {"\"C:\\x\\Movie.sCr\"", 1},
      {"movie.scr\"", 1},
      {"a.scr", 1},
      {"moviescr", 1},
      {".scr", 0},
      {"scr\"", 0},
      {"", 0},
      {"vornplay.exe", 0},
      {"movie.scr ", 0},
      {"movie.sc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsScreenSaverName(c.name), c.is_saver) << c.name;
}

// Only the letter after the first slash or dash counts. "a-b /s" gives 1 because the dash inside
// the word comes first, and "/S /c" gives 2. An unknown letter or no switch gives 1, c gives 3 and
// s gives 2. For p the value is the first run of digits anywhere after the letter, so "/p x 77"
// gives 77, "/p 0x20" stops at the x and gives 0, and no digits give 0.
TEST(ScreenSaverVerb, LetterAfterTheFirstSlashOrDash) {
  struct Case {
    const char* line;
    int64_t mode;
  } cases[] = {
      {"", 1},          {"movie.vrn", 1}, {"/c", 3},     {"-C:1234", 3},
      {"/s", 2},        {"-S", 2},        {"/S /c", 2},  {"/p 1234", 1234},
      {"-P1234", 1234}, {"/p", 0},        {"/p x", 0},   {"/p x 77", 77},
      {"/x /s", 1},     {"/", 1},         {"a-b /s", 1}, {"/p 0x20", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenSaverVerb(c.line), c.mode) << c.line;
  // Twenty-three nines must not wrap to a small or negative number; they stay above two to the
  // fortieth.
  EXPECT_GT(ScreenSaverVerb("/p 99999999999999999999999"), int64_t{1} << 40) << "no wrap-around";
}

// Builds a mouse-move message with code 0 at the given position.
WindowMessage Move(int32_t x, int32_t y) {
  return {MessageKind::MOUSE_MOVE, 0, x, y};
}

// In run mode only a change of position counts. Five distinct positions are ignored, repeating a
// position adds nothing, and the sixth distinct one ends the screen saver.
TEST(ScreenSaverInputs, TheSixthChangeOfTheMousePositionEnds) {
  ScreenSaverState state;
  state.screensaver_mode = SCREENSAVER_RUN;
  // The second round passes only because the counter is reset when the END is returned.
  for (int round = 0; round < 2; ++round) {
    for (int32_t i = 1; i <= 5; ++i) {
      EXPECT_EQ(ClassifyScreenSaverInput(&state, Move(round * 100 + i, 7)),
                ScreenSaverInput::IGNORED);
      // The same position again is no change.
      EXPECT_EQ(ClassifyScreenSaverInput(&state, Move(round * 100 + i, 7)),
                ScreenSaverInput::IGNORED);
    }
    EXPECT_EQ(ClassifyScreenSaverInput(&state, Move(round * 100 + 6, 7)), ScreenSaverInput::END)
        << "round " << round;
    EXPECT_EQ(state.mouse_moves, 0);
  }
}

// Modes 1, 2 and 15 behave alike: keys, buttons, deactivation and suspension end them, while
// characters and paint pass on to the player.
TEST(ScreenSaverInputs, WhatEndsWhichMode) {
  const WindowMessage key{MessageKind::KEY_DOWN, 'A', 0, 0};
  const WindowMessage button{MessageKind::BUTTON_DOWN, platform::BUTTON_RIGHT, 3, 4};
  const WindowMessage deactivated{MessageKind::DEACTIVATED, 0, 0, 0};
  const WindowMessage suspending{MessageKind::SUSPENDING, 0, 0, 0};
  const WindowMessage character{MessageKind::CHAR, platform::CHAR_ESCAPE, 0, 0};
  const WindowMessage paint{MessageKind::PAINT, 0, 0, 0};
  for (const int64_t mode : {int64_t{1}, int64_t{2}, int64_t{15}}) {
    ScreenSaverState state;
    state.screensaver_mode = mode;
    for (const WindowMessage& m : {key, button, deactivated, suspending}) {
      EXPECT_EQ(ClassifyScreenSaverInput(&state, m), ScreenSaverInput::END) << mode;
    }
    // Characters go to the player, whose keys are disabled in a screen saver.
    EXPECT_EQ(ClassifyScreenSaverInput(&state, character), ScreenSaverInput::NOT_MINE);
    EXPECT_EQ(ClassifyScreenSaverInput(&state, paint), ScreenSaverInput::NOT_MINE);
  }
  // A preview ignores all input during its grace time, then leaves it to the player.
  ScreenSaverState preview;
  // A preview mode is a window handle, here 1234, and while screensaver_grace is nonzero the
  // preview swallows input.
  preview.screensaver_mode = 1234;
  preview.screensaver_grace = 5;
  for (const WindowMessage& m : {key, button, character, Move(1, 1)}) {
    EXPECT_EQ(ClassifyScreenSaverInput(&preview, m), ScreenSaverInput::IGNORED);
  }
  EXPECT_EQ(ClassifyScreenSaverInput(&preview, paint), ScreenSaverInput::NOT_MINE);
  // Once the grace is over a preview claims nothing, not even deactivation or moves, so only the
  // player's own keys can end it.
  preview.screensaver_grace = 0;
  for (const WindowMessage& m : {key, button, character, deactivated, Move(9, 9)}) {
    EXPECT_EQ(ClassifyScreenSaverInput(&preview, m), ScreenSaverInput::NOT_MINE);
  }
}

// The third argument is the clock, and the last two are the client-area width and height used by a
// preview.
TEST(ScreenSaverStartUp, SettingsOfEachMode) {
  const uint32_t kChangeMode = 0x800000;
  for (const int64_t mode : {int64_t{1}, int64_t{2}}) {
    ScreenSaverState state;
    state.screensaver_mode = mode;
    PlayerSettings settings;
    settings.BufferOpenOptions = kChangeMode;
    // In modes 1 and 2 the window is topmost, disabled_controls is 15, the buffer options are kept
    // and no grace time is started.
    ApplyScreenSaverStartUp(&state, &settings, 500, 0, 0);
    EXPECT_EQ(settings.topmost, 1);
    EXPECT_EQ(settings.disabled_controls, 15);
    EXPECT_EQ(settings.BufferOpenOptions, kChangeMode);
    EXPECT_EQ(state.screensaver_grace, 0u);
    const platform::WindowStyle style = ScreenSaverWindowStyle(state, {});
    EXPECT_TRUE(style.screen_saver);
    EXPECT_EQ(style.parent, 0u);
  }
  ScreenSaverState state;
  state.screensaver_mode = 1234;
  PlayerSettings settings;
  // The kChangeMode bit is cleared for a preview and the other bits are kept, so 0x800000 | 2
  // becomes 2.
  settings.BufferOpenOptions = kChangeMode | 2;
  ApplyScreenSaverStartUp(&state, &settings, 0, 152, 112);
  EXPECT_EQ(settings.BufferOpenOptions, 2u);
  // A preview plays no sound track (-1), sits at 0,0 inside parent 1234 and is scaled to exactly
  // 152 by 112 as fractions over 1.
  EXPECT_EQ(settings.sound_track, -1);
  // The grace start is the clock value, but 0 becomes 1 so that a running grace is never mistaken
  // for none.
  EXPECT_EQ(state.screensaver_grace, 1u) << "a clock at 0 still starts the grace time";
  EXPECT_EQ(settings.parent_window, 1234);
  EXPECT_EQ(settings.disabled_controls, 0);
  EXPECT_EQ(settings.width_num, 152);
  EXPECT_EQ(settings.width_den, 1);
  EXPECT_EQ(settings.height_num, 112);
  EXPECT_EQ(settings.height_den, 1);
  EXPECT_EQ(settings.pos_x, 0);
  EXPECT_EQ(settings.pos_y, 0);
  platform::WindowStyle style = ScreenSaverWindowStyle(state, {});
  EXPECT_EQ(style.parent, 1234u);
  EXPECT_FALSE(style.screen_saver);
  // Handles up to 16 are no real windows: the player opens its own.
  state.screensaver_mode = 16;
  EXPECT_EQ(ScreenSaverWindowStyle(state, {}).parent, 0u);
}

// The password is asked only when the Windows 95 family is reported and a password is in use.
// False answers give 0 and keep asking; the first true answer gives 1, and later checks return 1
// without asking again.
TEST(ScreenSaverPassword, AskedOnlyOnTheWindows95FamilyAndOnlyUntilGiven) {
  struct Case {
    bool windows95, uses_password;
    std::vector<bool> answers;
    std::vector<int32_t> results;  // of successive checks
    uint32_t questions;
  } cases[] = {
      {false, true, {false}, {1, 1}, 0},
      {true, false, {false}, {1, 1}, 0},
      {true, true, {false, false, true}, {0, 0, 1, 1}, 3},
      {true, true, {}, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    test::FakeDesktop desktop;
    desktop.windows95 = c.windows95;
    desktop.uses_password = c.uses_password;
    desktop.password_answers = c.answers;
    ScreenSaverState state;
    std::vector<int32_t> results;
    for (size_t i = 0; i < c.results.size(); ++i) {
      results.push_back(CheckPassword(&state, &desktop, nullptr));
    }
    EXPECT_EQ(results, c.results) << c.windows95 << c.uses_password;
    EXPECT_EQ(desktop.password_questions, c.questions);
  }
}

// ---- the new-version reminder ----

TEST(VersionCheckDates, TwoMonthsAndAWeekBack) {
  // Dates are zero-padded year-month-day text. Two months back keeps the day number and wraps
  // across the year. A week back subtracts 7 from the day, and when that leaves 0 or less it adds
  // 30 and steps back one month whatever that month's length, so the 7th gives the 30th of the
  // month before, February too.
  struct Case {
    platform::LocalDate today;
    const char* two_months;
    const char* week;
  } cases[] = {
      {{2009, 3, 15}, "2009-01-15", "2009-03-08"}, {{2009, 1, 7}, "2008-11-07", "2008-12-30"},
      {{2009, 2, 1}, "2008-12-01", "2009-01-24"},  {{2010, 3, 8}, "2010-01-08", "2010-03-01"},
      {{2010, 3, 7}, "2010-01-07", "2010-02-30"},  {{2012, 12, 31}, "2012-10-31", "2012-12-24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwoMonthsBack(c.today), c.two_months);
    EXPECT_EQ(WeekBack(c.today), c.week);
  }
}

// The version query is appended to the site string, and true adds a win64 marker before it.
TEST(VersionCheckAddress, Win64OnlyForA32BitProgramOnA64BitSystem) {
  EXPECT_EQ(VersionCheckAddress(MAKER_SITE, false),
            std::string(MAKER_SITE) + "/scripts/vornver.asp?ver=1.9L");
  EXPECT_EQ(VersionCheckAddress(MAKER_SITE, true),
            std::string(MAKER_SITE) + "/scripts/vornver.asp?win64&ver=1.9L");
}

// A global so that CountSleep, a plain function stored in context.sleep, can add up every wait;
// RunReminder zeroes it before each run.
uint32_t g_slept = 0;
void CountSleep(uint32_t ms) {
  g_slept += ms;
}

// Holds what one reminder run leaves behind: the return value, the boxes shown, the setting writes
// and the addresses opened.
struct ReminderRun {
  int32_t result;
  std::vector<test::ShownBox> boxes;
  std::vector<std::pair<std::string, std::string>> writes;
  std::vector<std::string> opened;
};

// A null stored value leaves the setting absent, while "" stores an empty text. The yes flag is
// the answer the scripted window gives, and wow64 is what the desktop reports.
ReminderRun RunReminder(platform::LocalDate today, const char* stored, bool yes, int32_t wow64) {
  test::FakeDesktop desktop;
  desktop.today = today;
  desktop.wow64 = wow64;
  test::FakeSettingsStore saved;
  if (stored) saved.values[VERSION_CHECK_SETTING] = {stored, true};
  test::FakeWindows windows(nullptr);
  windows.yes_answer = yes;
  g_slept = 0;
  VersionCheckContext context;
  context.desktop = &desktop;
  context.saved = &saved;
  context.windows = &windows;
  context.sleep = CountSleep;
  const int32_t result = VersionCheck(context);
  return {result, windows.boxes, saved.writes, desktop.opened};
}

// The reminder stays silent until two months back from today lies after the build date. On the day
// itself two months back equals that date, so the first box comes a day later.
TEST(VersionCheck, NotBeforeTwoMonthsAfterTheBuildDate) {
  const ReminderRun early = RunReminder({2009, 3, 13}, nullptr, true, 0);
  EXPECT_EQ(early.result, 0);
  EXPECT_TRUE(early.boxes.empty());
  EXPECT_TRUE(early.writes.empty());
  const ReminderRun on_the_day = RunReminder({2009, 3, 14}, nullptr, true, 0);
  EXPECT_TRUE(on_the_day.boxes.empty()) << "two months back is the build date itself";
  // Answering No returns 0 and opens nothing.
  const ReminderRun late = RunReminder({2009, 3, 15}, nullptr, false, 0);
  EXPECT_EQ(late.result, 0);
  ASSERT_EQ(late.boxes.size(), 1u);
  EXPECT_EQ(late.boxes[0].title, VERSION_CHECK_TITLE);
  EXPECT_EQ(late.boxes[0].text, VERSION_CHECK_TEXT);
  EXPECT_EQ(late.boxes[0].icon, platform::BoxIcon::QUESTION_ICON);
  // Stored before asking, so that a "No" is not asked again for a week.
  EXPECT_EQ(late.writes, (decltype(late.writes){{VERSION_CHECK_SETTING, "2009-03-15"}}));
  EXPECT_TRUE(late.opened.empty());
}

// The cases fit an ordering of the stored text against WeekBack's text: the box is shown only when
// the stored text sorts before it. An equal text is not yet a week, an empty text always asks, and
// "junk" sorts after any digit and never asks.
TEST(VersionCheck, AtMostOnceAWeek) {
  struct Case {
    platform::LocalDate today;
    const char* stored;
    bool asked;
  } cases[] = {
      {{2010, 6, 20}, "2010-06-19", false},  // yesterday
      {{2010, 6, 20}, "2010-06-13", false},  // exactly a week
      {{2010, 6, 20}, "2010-06-12", true},  {{2010, 1, 3}, "2009-12-26", false},
      {{2010, 1, 3}, "2009-12-25", true},   {{2010, 6, 20}, "", true},
      {{2010, 6, 20}, "junk", false},
  };
  for (const Case& c : cases) {
    const ReminderRun run = RunReminder(c.today, c.stored, false, 0);
    EXPECT_EQ(run.boxes.size(), c.asked ? 1u : 0u) << c.stored;
  }
}

// A yes returns 1 and opens the address with the win64 marker exactly when wow64 is 1. It then
// sleeps VERSION_CHECK_WAIT_MS in total and writes today's date a second time after the first
// write made before asking.
TEST(VersionCheck, YesOpensTheAddressWaitsAndStoresTheDateAgain) {
  for (const int32_t wow64 : {0, 1}) {
    const ReminderRun run = RunReminder({2011, 2, 5}, "2010-12-24", true, wow64);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.opened, std::vector<std::string>{VersionCheckAddress(MAKER_SITE, wow64 == 1)});
    EXPECT_EQ(g_slept, VERSION_CHECK_WAIT_MS);
    EXPECT_EQ(run.writes, (decltype(run.writes){{VERSION_CHECK_SETTING, "2011-02-05"},
                                                {VERSION_CHECK_SETTING, "2011-02-05"}}));
  }
}

// Without a settings store the check returns 0 before showing anything, even with a yes answer
// ready.
TEST(VersionCheck, NothingWithoutAPlaceForTheDate) {
  test::FakeDesktop desktop;
  test::FakeWindows windows(nullptr);
  windows.yes_answer = true;
  VersionCheckContext context;
  context.desktop = &desktop;
  context.windows = &windows;
  EXPECT_EQ(VersionCheck(context), 0);
  EXPECT_TRUE(windows.boxes.empty());
}

// ---- the player as a screen saver ----

constexpr uint32_t kStart = 100000;
// A scripted CLOSE 30 s after the start ends any run whose expected input fails to end it, so a
// failure shows up as a long end_ rather than as a hang.
constexpr uint32_t kBackstop = kStart + 30000;
// The frame count of the test movie; one pass through it shows exactly this many frames.
constexpr uint32_t kFrames = 5;

// The runs play against scripted window messages timed on a hand clock that starts at kStart.
// windows_ is built from display_.fake.window, so it must stay declared after display_.
class ScreenSaverPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pending settings and fake devices are shared state; clearing them keeps an earlier test's
    // devices out of FakeDevices() counts.
    test::ResetPendingSettings();
    test::ResetFakeDevices();
    display_.fake.load_ok = false;  // the DIB section style: every shown frame is one stretch
    // The movie is written to a temporary folder, and its path reaches the player only through
    // switch_text.
    movie_ = dir_.Write("a.vrn", BuildMovie(test::PictureMovie(kFrames, 48, 32, 'i', true)));
    environment_.windows = &windows_;
    environment_.desktop = &desktop_;
    environment_.saved = &saved_;
    environment_.sound_driver = test::FakeSoundEntry;
    // Sleeping advances the hand clock, so waits move scripted time forward without real delay.
    environment_.sleep = test::AdvanceHandClock;
    environment_.argument_names = true;
    // These tests end with the movie; the closing card after it is tested in closing_card_test.
    environment_.closing_card = [] { return ClosingCardBytes{}; };
    // The screen saver's movie comes from its own switch text.
    environment_.switch_text = EncodeArgumentName(movie_);
    // The name ends in SCR, so PlayerMain runs as a screen saver.
    desktop_.program = "C:\\Savers\\Movie.SCR";
    windows_.Script(kStart, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows_.Script(kBackstop, {MessageKind::CLOSE, 0, 0, 0});
  }
  void TearDown() override {
    // Stops the decode workers left by PlayerMain before the shared fakes are reset for the next
    // test.
    StopDecodeWorkers();
    test::ResetPendingSettings();
    test::ResetFakeDevices();
  }

  // Runs the player and records in end_ how much hand-clock time passed since kStart.
  int32_t Play(const std::string& command_line) {
    const int32_t code = PlayerMain(environment_, command_line);
    end_ = Clock() - kStart;
    return code;
  }
  // Schedules a message at the given number of milliseconds after kStart.
  void At(uint32_t after, MessageKind kind, uint32_t code = 0, int32_t x = 0, int32_t y = 0) {
    windows_.Script(kStart + after, {kind, code, x, y});
  }
  // With load_ok false each shown frame is one stretch, so the stretch count is the frame count.
  size_t FramesShown() const { return display_.fake.stretches.size(); }

  test::HandClock clock_{kStart};
  test::FakeDisplayScope display_;
  test::FakeWindows windows_{display_.fake.window};
  test::FakeDesktop desktop_;
  test::FakeSettingsStore saved_;
  test::TempDir dir_;
  std::string movie_;
  PlayerEnvironment environment_;
  uint32_t end_ = 0;
};

// Started without a verb it plays endlessly, full screen on black, with the keys disabled, and a
// key press ends it; the command line is not read for switches or names.
TEST_F(ScreenSaverPlayerTest, WithoutAVerbPlaysEndlesslyUntilAKey) {
  // Esc and Space arrive as characters, which go to the player with its keys disabled, so neither
  // ends or pauses the run; only the key-down at 2000 does.
  At(300, MessageKind::CHAR, platform::CHAR_ESCAPE);
  At(400, MessageKind::CHAR, ' ');
  At(2000, MessageKind::KEY_DOWN, 'A');
  // "/Q no-such-movie" is ignored: without a verb the movie comes from switch_text and the command
  // line is not read.
  EXPECT_EQ(Play("/Q no-such-movie"), 0);
  EXPECT_GE(end_, 2000u);
  EXPECT_LT(end_, 5000u);
  // More than three passes of the five-frame movie prove it loops instead of stopping after one
  // pass.
  EXPECT_GT(FramesShown(), 3 * kFrames) << "endless play, not paused by Space";
  EXPECT_FALSE(windows_.style.frame);
  EXPECT_FALSE(windows_.style.caption);
  EXPECT_TRUE(windows_.style.topmost);
  EXPECT_TRUE(windows_.style.screen_saver);
  EXPECT_EQ(windows_.style.parent, 0u);
  // The window is placed over the whole fake screen.
  EXPECT_EQ(windows_.placed.right, static_cast<int32_t>(display_.fake.screen_width));
  EXPECT_EQ(windows_.placed.bottom, static_cast<int32_t>(display_.fake.screen_height));
  EXPECT_TRUE(windows_.boxes.empty());
  EXPECT_TRUE(desktop_.running_notices.empty()) << "only the run verb tells the system";
  // Exactly one sound device is opened.
  EXPECT_EQ(test::FakeDevices().size(), 1u) << "a screen saver plays its sound";
}

// Each kind gets a fresh fixture and its own FakeWindows timed from the current clock, because the
// hand clock keeps running across rounds and windows_ holds messages scripted at kStart.
TEST_F(ScreenSaverPlayerTest, AButtonTheDeactivationOrASuspendEndsIt) {
  for (const MessageKind kind :
       {MessageKind::BUTTON_DOWN, MessageKind::DEACTIVATED, MessageKind::SUSPENDING}) {
    TearDown();
    SetUp();
    test::FakeWindows windows(display_.fake.window);
    environment_.windows = &windows;
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows.Script(start + 700, {kind, platform::BUTTON_LEFT, 5, 5});
    windows.Script(start + 20000, {MessageKind::CLOSE, 0, 0, 0});
    EXPECT_EQ(PlayerMain(environment_, "/s"), 0);
    // The message at 700 must end the run well before the CLOSE at 20000.
    EXPECT_LT(Clock() - start, 3000u) << static_cast<int>(kind);
  }
}

TEST_F(ScreenSaverPlayerTest, FiveMouseMovesAreIgnoredTheSixthEnds) {
  // Five moves to distinct positions at 200 to 600 are ignored; the sixth at 3000 ends the run.
  for (int32_t i = 0; i < 5; ++i) At(200 + 100 * i, MessageKind::MOUSE_MOVE, 0, 10 + i, 20);
  At(3000, MessageKind::MOUSE_MOVE, 0, 40, 20);
  EXPECT_EQ(Play("/s"), 0);
  EXPECT_GE(end_, 3000u);
  EXPECT_LT(end_, 6000u);
}

TEST_F(ScreenSaverPlayerTest, RunModeTellsTheSystemAndChecksThePassword) {
  desktop_.windows95 = true;
  desktop_.uses_password = true;
  // The first key gets a refused password and playing goes on; the second key gets an accepted
  // one.
  desktop_.password_answers = {false, true};
  At(500, MessageKind::KEY_DOWN, 'A');
  At(1500, MessageKind::KEY_DOWN, 'B');
  EXPECT_EQ(Play("-S"), 0);
  EXPECT_GE(end_, 1500u) << "the password was refused at the first key";
  EXPECT_LT(end_, 4000u);
  EXPECT_EQ(desktop_.password_questions, 2u);
  // Run mode tells the system once when it starts (true) and once when it stops (false).
  EXPECT_EQ(desktop_.running_notices, (std::vector<bool>{true, false}));
}

TEST_F(ScreenSaverPlayerTest, ConfigureShowsItsBoxAndEnds) {
  // Configure shows its box and returns without opening a window or advancing the clock.
  EXPECT_EQ(Play("/c:4242"), 0);
  ASSERT_EQ(windows_.boxes.size(), 1u);
  EXPECT_EQ(windows_.boxes[0].text, NO_SETTINGS_TEXT);
  EXPECT_EQ(windows_.boxes[0].title, PLAYER_TITLE);
  EXPECT_EQ(windows_.opens, 0u);
  EXPECT_EQ(end_, 0u);
}

TEST_F(ScreenSaverPlayerTest, PreviewWithoutAWindowNumberEndsAtOnce) {
  // "/p" without digits yields mode 0, so the player ends without a box or a window.
  EXPECT_EQ(Play("/p"), 0);
  EXPECT_TRUE(windows_.boxes.empty());
  EXPECT_EQ(windows_.opens, 0u);
}

// /p 1234 plays without sound inside window 1234, scaled to its client area, and takes no input
// for its first 500 ms; after that Esc ends it as in the player.
TEST_F(ScreenSaverPlayerTest, PreviewPlaysSilentlyInsideTheGivenWindow) {
  // The desktop reports window 1234 with a 152 by 112 client area, which becomes the preview's
  // output size.
  desktop_.system_windows[1234] = {152, 112};
  // The key, Esc and button all fall inside the 500 ms grace time and are ignored; the moves after
  // it are left to the player, which does not end on them.
  At(50, MessageKind::KEY_DOWN, 'A');
  At(300, MessageKind::CHAR, platform::CHAR_ESCAPE);
  At(400, MessageKind::BUTTON_DOWN, platform::BUTTON_LEFT);
  for (int32_t i = 0; i < 8; ++i) At(600 + 10 * i, MessageKind::MOUSE_MOVE, 0, i, i);
  // This Esc comes after the grace time and ends the preview as it would end the player.
  At(2500, MessageKind::CHAR, platform::CHAR_ESCAPE);
  EXPECT_EQ(Play("/p 1234"), 0);
  EXPECT_GE(end_, 2500u);
  EXPECT_LT(end_, 5000u);
  EXPECT_EQ(windows_.style.parent, 1234u);
  EXPECT_FALSE(windows_.style.screen_saver);
  ASSERT_FALSE(display_.fake.stretches.empty());
  // The last stretch fills the parent's client area exactly.
  EXPECT_EQ(display_.fake.stretches.back().dest_width, 152);
  EXPECT_EQ(display_.fake.stretches.back().dest_height, 112);
  EXPECT_TRUE(test::FakeDevices().empty()) << "a preview plays no sound";
  EXPECT_TRUE(desktop_.running_notices.empty());
}

// With a name not ending in scr the command line is read as for the player, which plays the movie
// once.
TEST_F(ScreenSaverPlayerTest, APlayerWithAnotherNameTakesItsCommandLine) {
  desktop_.program = "/opt/vorn/vornplay";
  environment_.switch_text.clear();
  EXPECT_EQ(Play(EncodeArgumentName(movie_)), 0);
  EXPECT_EQ(FramesShown(), kFrames);
  EXPECT_FALSE(windows_.style.screen_saver);
}

// ---- the reminder in the player ----

class ReminderPlayerTest : public ScreenSaverPlayerTest {
 protected:
  // Runs as a plain player with a fixed today so that the reminder can come due.
  void SetUp() override {
    ScreenSaverPlayerTest::SetUp();
    desktop_.program = "/opt/vorn/vornplay";
    environment_.switch_text.clear();
    desktop_.today = {2010, 6, 20};
  }
};

// Without the suite file in the program's folder no box is shown even though the answer would be
// yes, and the movie plays once.
TEST_F(ReminderPlayerTest, OnlyBesideTheToolSuite) {
  windows_.yes_answer = true;
  EXPECT_EQ(Play(EncodeArgumentName(movie_)), 0);
  EXPECT_TRUE(windows_.boxes.empty());
  EXPECT_EQ(FramesShown(), kFrames);
}

TEST_F(ReminderPlayerTest, NoPlaysTheMovieYesEndsTheProgram) {
  // With this file beside the program the reminder is due; the default No answer lets the movie
  // play in full.
  desktop_.files.insert("/opt/vorn/ferrowind.exe");
  EXPECT_EQ(Play(EncodeArgumentName(movie_)), 0);
  ASSERT_EQ(windows_.boxes.size(), 1u);
  EXPECT_EQ(windows_.boxes[0].title, VERSION_CHECK_TITLE);
  EXPECT_EQ(FramesShown(), kFrames);

  // A week later the user says yes: the address opens and the program ends with code 1.
  TearDown();
  test::FakeWindows windows(display_.fake.window);
  windows.yes_answer = true;
  environment_.windows = &windows;
  // Eight days on, the stored date sorts before a week back, so the box is shown again.
  desktop_.today = {2010, 6, 28};
  // Yes opens the address and PlayerMain returns 1 without playing.
  EXPECT_EQ(PlayerMain(environment_, EncodeArgumentName(movie_)), 1);
  EXPECT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{VersionCheckAddress(MAKER_SITE, false)});
  EXPECT_EQ(windows.destroys, 1u);
  EXPECT_EQ(saved_.values[VERSION_CHECK_SETTING].first, "2010-06-28");
}

}  // namespace
}  // namespace vorn
