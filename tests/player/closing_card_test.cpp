// The closing card and the player's window painting, against a scripted window and the fake
// display's painted client area on a hand-moved clock: the card built into the program, the card
// after the last movie (centred, for its time, the click on it, Esc and the skip key on it, the
// summary that describes the movie and not the card), the statistics line in its band above the
// video, black paint around the video, and the alignment of a moved window.
#include "player/closing_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/movie.h"
#include "encode/movie_writer.h"
#include "player/decode_workers.h"
#include "player/main_loop.h"
#include "player/player_movies.h"
#include "player/settings.h"
#include "player/statistics.h"
#include "player/statistics_font.h"
#include "player/statistics_line.h"
#include "sound/null_driver.h"
#include "support/fake_desktop.h"
#include "support/fake_display.h"
#include "support/fake_sound.h"
#include "support/fake_windows.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

using platform::MessageKind;

constexpr uint32_t kStart = 100000;
constexpr uint32_t kBackstop = kStart + 60000;
constexpr uint32_t kFrames = 5;  // at 25 frames per second: 200 ms a play

// The card the tests show: a one-frame movie of the card's size made here, so that the tests do
// not depend on the build's own card.
const std::vector<uint8_t>& TestCardBytes() {
  static const std::vector<uint8_t> bytes = [] {
    MovieSpec spec = test::PictureMovie(1, CLOSING_CARD_WIDTH, CLOSING_CARD_HEIGHT, 'i', false, 3);
    spec.rate_num = 10, spec.rate_den = 1;
    return BuildMovie(spec);
  }();
  return bytes;
}
ClosingCardBytes TestCard() {
  return {TestCardBytes().data(), static_cast<uint32_t>(TestCardBytes().size())};
}
ClosingCardBytes NoCard() {
  return {};
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    display_.fake.load_ok = false;  // the DIB section style
    windows_.display = &display_.fake;
    environment_.windows = &windows_;
    environment_.sound_driver = NullSoundEntry;
    environment_.sleep = test::AdvanceHandClock;
    environment_.argument_names = true;
    environment_.desktop = &desktop_;
    environment_.closing_card = TestCard;
    windows_.Script(kStart, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows_.Script(kBackstop, {MessageKind::CLOSE, 0, 0, 0});
  }
  void TearDown() override {
    StopDecodeWorkers();
    test::ResetPendingSettings();
  }

  std::string WriteMovie(const char* name, uint32_t width, uint32_t height) {
    return dir_.Write(name, BuildMovie(test::PictureMovie(kFrames, width, height, 'i', false)));
  }
  int32_t Play(const std::vector<std::string>& arguments) {
    const int32_t code = PlayerMain(environment_, ArgumentsToCommandLine(arguments).text);
    end_ = Clock();
    EXPECT_LT(end_, kBackstop) << "the loop did not end by itself";
    return code;
  }
  // The stretches that showed a picture of the given size.
  size_t StretchesOf(int32_t width, int32_t height) const {
    return std::count_if(display_.fake.stretches.begin(), display_.fake.stretches.end(),
                         [&](const platform::StretchRect& s) {
                           return s.source_width == width && s.source_height == height;
                         });
  }
  // Pixels of the canvas inside (inside = true) or outside the rectangle that are not `colour`.
  static size_t OtherThan(const test::CapturedFrame& frame, const platform::Rect& r, bool inside,
                          uint32_t colour) {
    size_t count = 0;
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) {
        const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (in == inside && frame.At(x, y) != colour) ++count;
      }
    }
    return count;
  }

  test::HandClock clock_{kStart};
  test::FakeDisplayScope display_;
  test::FakeWindows windows_{display_.fake.window};
  test::FakeDesktop desktop_;
  test::TempDir dir_;
  PlayerEnvironment environment_;
  uint32_t end_ = 0;
};

// The card built into the program: a movie of one frame of the card's size at 10 frames per
// second without sound, 4-byte aligned, with a picture (not one flat colour).
TEST(BuiltInClosingCard, IsAOneFramePictureOfTheCardSize) {
  const ClosingCardBytes image = ClosingCardImage();
  ASSERT_GT(image.size, 0u) << "this build carries no closing card: the build makes it with its "
                               "own vorn tool (or, in a cross build, the one VORN_HOST_VORN names)";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.bytes) % 4, 0u);
  VornMovie* card = OpenClosingCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width, CLOSING_CARD_WIDTH);
  EXPECT_EQ(card->height, CLOSING_CARD_HEIGHT);
  EXPECT_EQ(card->frame_count, 1u);
  EXPECT_EQ(card->track_count, 0u);
  EXPECT_EQ(card->file_rate_num, 10u);
  EXPECT_EQ(card->file_rate_den, 1u);
  const std::vector<std::vector<uint8_t>> frames = test::DecodeOnThisThread(card);
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t> luma(frames[0].begin(),
                                  frames[0].begin() + CLOSING_CARD_WIDTH * CLOSING_CARD_HEIGHT);
  EXPECT_GT(std::set<uint8_t>(luma.begin(), luma.end()).size(), 3u);
  CloseMovie(card);
}

// A small movie's window is too small for the card: the card gets a buffer of its own and the
// window is centred on the screen around it; the card stays for its time, then the program ends.
TEST_F(PlayerWindowTest, CardFollowsTheLastMovieCentredOnTheScreen) {
  display_.fake.capture_frames = true;
  EXPECT_EQ(Play({WriteMovie("a.vrn", 48, 32)}), 0);
  EXPECT_EQ(StretchesOf(48, 32), kFrames);
  EXPECT_GE(StretchesOf(CLOSING_CARD_WIDTH, CLOSING_CARD_HEIGHT), 1u);
  const int32_t w = CLOSING_CARD_WIDTH, h = CLOSING_CARD_HEIGHT;
  EXPECT_EQ(windows_.placed.left, (1024 - w) / 2);
  EXPECT_EQ(windows_.placed.top, (768 - h) / 2);
  EXPECT_EQ(windows_.placed.right, w);
  EXPECT_EQ(windows_.placed.bottom, h);
  const platform::StretchRect& last = display_.fake.stretches.back();
  EXPECT_EQ(last.dest_x, 0);
  EXPECT_EQ(last.dest_y, 0);
  ASSERT_FALSE(display_.fake.captured.empty());
  EXPECT_EQ(
      OtherThan(display_.fake.captured.back(), {0, 0, w, h}, true, test::FakeDisplay::UNPAINTED),
      size_t(w) * h)
      << "the card covers its window";
  // Five frames at 25 per second, then the card's time.
  EXPECT_GE(end_ - kStart, 160 + CLOSING_CARD_MS);
  EXPECT_LT(end_ - kStart, 400 + CLOSING_CARD_MS);
}

// A window large enough keeps its buffer, cleared: the card is centred in it, black around it.
TEST_F(PlayerWindowTest, CardIsCentredInALargeWindow) {
  display_.fake.capture_frames = true;
  EXPECT_EQ(Play({WriteMovie("big.vrn", 320, 288)}), 0);
  const uint32_t placements = windows_.placements;
  const platform::StretchRect& last = display_.fake.stretches.back();
  const int32_t x = (320 - CLOSING_CARD_WIDTH) / 2, y = (288 - CLOSING_CARD_HEIGHT) / 2;
  EXPECT_EQ(last.dest_x, x);
  EXPECT_EQ(last.dest_y, y);
  EXPECT_EQ(windows_.placements, placements);
  ASSERT_FALSE(display_.fake.captured.empty());
  const test::CapturedFrame& shown = display_.fake.captured.back();
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 288);
  const platform::Rect card = {x, y, x + int32_t{CLOSING_CARD_WIDTH},
                               y + int32_t{CLOSING_CARD_HEIGHT}};
  EXPECT_EQ(OtherThan(shown, card, false, 0), 0u) << "black around the card";
  EXPECT_GT(OtherThan(shown, card, true, 0), size_t{CLOSING_CARD_WIDTH} * CLOSING_CARD_HEIGHT / 2);
}

// A display mode too small for the card (-D1: 320 x 200) is given back before the card opens its
// buffer: the card's window is centred on the desktop's screen, and no mode is asked for again.
TEST_F(PlayerWindowTest, CardGivesBackADisplayModeTooSmallForIt) {
  display_.fake.modes = {{320, 200, 16}};
  EXPECT_EQ(Play({"-D1", WriteMovie("a.vrn", 48, 32)}), 0);
  ASSERT_EQ(display_.fake.settings_calls.size(), 1u);
  EXPECT_EQ(display_.fake.settings_calls[0], (test::FakeMode{320, 200, 16}));
  EXPECT_GE(display_.fake.restores, 1u);
  EXPECT_EQ(windows_.placed.left, (1024 - int32_t{CLOSING_CARD_WIDTH}) / 2);
  EXPECT_EQ(windows_.placed.top, (768 - int32_t{CLOSING_CARD_HEIGHT}) / 2);
  EXPECT_GE(StretchesOf(CLOSING_CARD_WIDTH, CLOSING_CARD_HEIGHT), 1u);
}

// Only a left-button release on the card opens the site: not one on the movie, not another button.
TEST_F(PlayerWindowTest, LeftClickOnTheCardOpensTheSite) {
  const auto click = [&](uint32_t at, uint32_t button) {
    windows_.Script(at, {MessageKind::BUTTON_DOWN, button, 10, 10});
    windows_.Script(at + 10, {MessageKind::BUTTON_UP, button, 10, 10});
  };
  click(kStart + 50, platform::BUTTON_LEFT);     // the movie is playing
  click(kStart + 1000, platform::BUTTON_RIGHT);  // the card is up
  click(kStart + 1500, platform::BUTTON_LEFT);
  EXPECT_EQ(Play({WriteMovie("a.vrn", 48, 32)}), 0);
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{ClosingCardLink()});
}

// Keys while the card is up: Esc ends the program at once, the skip key is ignored. Esc during
// the movie shows the card.
TEST_F(PlayerWindowTest, KeysOnTheCard) {
  struct Case {
    bool endless;
    uint32_t at;
    uint32_t key;
    uint32_t end_from, end_to;  // after the start
  } cases[] = {
      {false, 1000, platform::CHAR_ESCAPE, 1000, 1100},
      {false, 1000, '.', 160 + CLOSING_CARD_MS, 400 + CLOSING_CARD_MS},
      {true, 1000, platform::CHAR_ESCAPE, 1000 + CLOSING_CARD_MS, 1100 + CLOSING_CARD_MS},
  };
  const std::string movie = WriteMovie("a.vrn", 48, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "key " << c.key << " at " << c.at << ", endless " << c.endless);
    TearDown();
    test::FakeWindows windows(display_.fake.window);
    environment_.windows = &windows;
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows.Char(start + c.at, c.key);
    windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
    std::vector<std::string> arguments = {movie};
    if (c.endless) arguments.insert(arguments.begin(), "-L");
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine(arguments).text), 0);
    EXPECT_GE(Clock() - start, c.end_from);
    EXPECT_LT(Clock() - start, c.end_to);
  }
}

// The summary is collected before the card replaces the movie.
TEST_F(PlayerWindowTest, SummaryDescribesTheMovieNotTheCard) {
  EXPECT_EQ(Play({"-S", WriteMovie("a.vrn", 48, 32)}), 0);
  ASSERT_FALSE(windows_.boxes.empty());
  const std::string& text = windows_.boxes.back().text;
  EXPECT_EQ(windows_.boxes.back().title, SUMMARY_TITLE);
  EXPECT_NE(text.find("Video: 48 x 32 at 25.0 frames/sec\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total frames played: 5\n"), std::string::npos) << text;
}

TEST_F(PlayerWindowTest, WithoutACardTheWindowClosesAtOnce) {
  environment_.closing_card = NoCard;
  EXPECT_EQ(Play({WriteMovie("a.vrn", 48, 32)}), 0);
  EXPECT_LT(end_ - kStart, 400u);
  EXPECT_EQ(windows_.destroys, 1u);
}

// The statistics band: the window widened to the line's width, the video moved right (by a
// multiple of 4) and down by a text line, the line drawn yellow on black in the band after each
// frame.
TEST_F(PlayerWindowTest, StatisticsLineIsDrawnInItsBandAboveTheVideo) {
  environment_.closing_card = NoCard;
  display_.fake.capture_frames = true;
  const int32_t frame_width =
      display_.fake.window_rect.right - display_.fake.window_rect.left - display_.fake.client_width;
  const int32_t frame_height = display_.fake.window_rect.bottom - display_.fake.window_rect.top -
                               display_.fake.client_height;
  EXPECT_EQ(Play({"-Q", WriteMovie("a.vrn", 48, 32)}), 0);
  const int32_t band_width = FontTextWidth(STATS_TEMPLATE) + 8;
  const int32_t video_x = ((band_width - 48) / 2) & ~3, video_y = FONT_LINE_HEIGHT;
  EXPECT_EQ(windows_.placed.right, band_width);
  EXPECT_EQ(windows_.placed.bottom, 32 + FONT_LINE_HEIGHT);
  // Centred on the 1024 x 768 screen at the widened size.
  EXPECT_EQ(windows_.placed.left, ((1024 - band_width - frame_width) / 2) & ~3);
  EXPECT_EQ(windows_.placed.top, (768 - 32 - FONT_LINE_HEIGHT - frame_height) / 2);
  size_t lines = 0;
  for (const platform::StretchRect& s : display_.fake.stretches) {
    if (s.source_width == 48) {
      EXPECT_EQ(s.dest_x, video_x);
      EXPECT_EQ(s.dest_y, video_y);
    } else {
      ++lines;
      EXPECT_EQ(s.dest_x, 0);
      EXPECT_EQ(s.dest_y, 0);
      EXPECT_EQ(s.dest_width, band_width);
      EXPECT_EQ(s.dest_height, FONT_LINE_HEIGHT);
    }
  }
  EXPECT_EQ(lines, kFrames);
  ASSERT_FALSE(display_.fake.captured.empty());
  const test::CapturedFrame& shown = display_.fake.captured.back();
  const platform::Rect band = {0, 0, band_width, FONT_LINE_HEIGHT};
  size_t yellow = 0, other = 0;
  for (int32_t y = band.top; y < band.bottom; ++y) {
    for (int32_t x = band.left; x < band.right; ++x) {
      const uint32_t p = shown.At(x, y);
      if (p == STATS_TEXT_COLOUR) {
        ++yellow;
      } else if (p != 0) {
        ++other;
      }
    }
  }
  EXPECT_GT(yellow, 100u);
  EXPECT_EQ(other, 0u) << "only yellow text on black in the band";
}

// A paint while the movie is paused (no frame follows to draw the line again) puts the statistics
// line back into the band it filled black.
TEST_F(PlayerWindowTest, APaintWhilePausedKeepsTheStatisticsLine) {
  environment_.closing_card = NoCard;
  test::FakeWindows windows(display_.fake.window);
  windows.display = &display_.fake;
  environment_.windows = &windows;
  windows.Script(kStart, {MessageKind::SET_FOCUS, 0, 0, 0});
  windows.Char(kStart + 90, ' ');
  windows.Script(kStart + 200, {MessageKind::PAINT, 0, 0, 0});
  windows.Script(kStart + 400, {MessageKind::CLOSE, 0, 0, 0});
  EXPECT_EQ(Play({"-Q", WriteMovie("a.vrn", 48, 32)}), 0);
  EXPECT_GE(display_.fake.black_fills, 1u);
  const test::CapturedFrame& shown = display_.fake.canvas;
  size_t yellow = 0;
  for (int32_t y = 0; y < FONT_LINE_HEIGHT; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) yellow += shown.At(x, y) == STATS_TEXT_COLOUR;
  }
  EXPECT_GT(yellow, 100u) << "the band stayed black after the paint";
}

// The line's own drawing: the band filled black, the text centred on half the band's right edge,
// top-aligned, nothing drawn outside the band.
TEST_F(PlayerWindowTest, StatsLinePainterCentresTheTextInTheBand) {
  display_.fake.PlaceClient(0, 0, 100, 30);
  StatsLinePainter painter;
  ASSERT_TRUE(painter.Draw(display_.fake.window, {0, 5, 100, 15}, "I"));
  const test::CapturedFrame& c = display_.fake.canvas;
  // 'I': a column of seven pixels in the cell's middle (x = 50 - 3 + 2) with bars at the top and
  // bottom; the glyph starts one row below the band's top.
  for (int32_t y = 6; y < 13; ++y) EXPECT_EQ(c.At(49, y), STATS_TEXT_COLOUR) << y;
  EXPECT_EQ(c.At(48, 6), STATS_TEXT_COLOUR);
  EXPECT_EQ(c.At(48, 12), STATS_TEXT_COLOUR);
  EXPECT_EQ(c.At(48, 9), 0u);
  EXPECT_EQ(c.At(49, 5), 0u);
  EXPECT_EQ(c.At(49, 13), 0u);
  EXPECT_EQ(c.At(0, 10), 0u);
  EXPECT_EQ(c.At(50, 4), test::FakeDisplay::UNPAINTED);
  EXPECT_EQ(c.At(50, 15), test::FakeDisplay::UNPAINTED);
  painter.Release();
  EXPECT_EQ(display_.fake.live_dibs, 0u);
  EXPECT_EQ(display_.fake.live_dcs, 0u);
}

// A paint fills the client area black around the video once a frame has been shown, and not
// before: a window that has shown nothing does not flash black.
TEST_F(PlayerWindowTest, PaintFillsBlackAroundTheVideoOnceAFrameWasShown) {
  environment_.closing_card = NoCard;
  windows_.Script(kStart, {MessageKind::PAINT, 0, 0, 0});  // before the first frame
  EXPECT_EQ(Play({WriteMovie("a.vrn", 48, 32)}), 0);
  EXPECT_EQ(display_.fake.black_fills, 0u);

  // With -R the window covers the screen; a paint while playing leaves only the video unblack.
  TearDown();
  display_.fake.stretches.clear();
  test::FakeWindows windows(display_.fake.window);
  windows.display = &display_.fake;
  environment_.windows = &windows;
  const uint32_t start = Clock();
  windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
  windows.Script(start + 100, {MessageKind::PAINT, 0, 0, 0});
  windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
  EXPECT_EQ(
      PlayerMain(environment_, ArgumentsToCommandLine({"-R", WriteMovie("b.vrn", 48, 32)}).text),
      0);
  for (const test::ShownBox& box : windows.boxes) ADD_FAILURE() << box.title << ": " << box.text;
  const test::CapturedFrame& shown = display_.fake.canvas;
  ASSERT_EQ(shown.width, 1024);
  ASSERT_EQ(shown.height, 768);
  const platform::StretchRect& last = display_.fake.stretches.back();
  const platform::Rect video = {last.dest_x, last.dest_y, last.dest_x + 48, last.dest_y + 32};
  EXPECT_EQ(OtherThan(shown, video, false, 0), 0u) << "black around the video";
  EXPECT_EQ(OtherThan(shown, video, true, test::FakeDisplay::UNPAINTED), 48u * 32u);
}

// An interlaced display option (-A2: every other line black) has the whole client area painted
// black, the video's rectangle included; other pictures leave the video alone (here the client
// area is the video: nothing to fill).
TEST_F(PlayerWindowTest, InterlacedPicturesArePaintedBlackWhole) {
  environment_.closing_card = NoCard;
  const std::string movie = WriteMovie("a.vrn", 48, 32);
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "-A2" : "no option");
    TearDown();
    display_.fake.black_fills = 0;
    test::FakeWindows windows(display_.fake.window);
    windows.display = &display_.fake;
    environment_.windows = &windows;
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows.Script(start + 100, {MessageKind::PAINT, 0, 0, 0});
    windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
    std::vector<std::string> arguments = {movie};
    if (interlaced) arguments.insert(arguments.begin(), "-A2");
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine(arguments).text), 0);
    EXPECT_EQ(display_.fake.black_fills, interlaced ? 1u : 0u);
    if (interlaced) {
      EXPECT_EQ(display_.fake.canvas.width, 48);
      EXPECT_EQ(display_.fake.canvas.height, 64) << "the option doubles the height";
    }
  }
}

// A moved window is moved again so that the video's screen position suits the display (at 24 bits
// a multiple of 8); a move to an aligned position stays.
TEST_F(PlayerWindowTest, AMovedWindowIsAlignedForTheDisplay) {
  environment_.closing_card = NoCard;
  display_.fake.SetDepth(24);
  const int32_t border_x = display_.fake.client_left - display_.fake.window_rect.left;
  const int32_t border_y = display_.fake.client_top - display_.fake.window_rect.top;
  windows_.Script(kStart + 50, {MessageKind::MOVED, 0, 203, 100});
  windows_.Script(kStart + 100, {MessageKind::MOVED, 0, 304, 120});
  windows_.Char(kStart + 150, platform::CHAR_ESCAPE);
  EXPECT_EQ(Play({"-L", WriteMovie("a.vrn", 48, 32)}), 0);
  // 203 is moved on to 208; 304 is a multiple of 8 already: no placement after the first move.
  EXPECT_EQ(windows_.placed.left, 208 - border_x);
  EXPECT_EQ(windows_.placed.top, 100 - border_y);
  EXPECT_EQ(windows_.placements, 2u);
}

// Where the system tells of a move before it happens (Win32), a window the user drags is aligned
// before it moves: the proposed position is changed so that the video's screen position suits the
// display (at 24 bits a multiple of 8), and the player has nothing to move afterwards. With the
// statistics band the video sits lower and to the right inside the window: it is the video that is
// aligned, not the window.
TEST_F(PlayerWindowTest, ADraggedWindowIsAlignedBeforeItMoves) {
  environment_.closing_card = NoCard;
  const std::string movie = WriteMovie("a.vrn", 48, 32);
  const int32_t band_width = FontTextWidth(STATS_TEMPLATE) + 8;
  struct Case {
    bool stats;
    int32_t video_x, video_y;  // inside the client area
  } cases[] = {{false, 0, 0}, {true, ((band_width - 48) / 2) & ~3, FONT_LINE_HEIGHT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stats ? "-Q" : "no band");
    TearDown();
    display_.fake.SetDepth(24);
    test::FakeWindows windows(display_.fake.window);
    windows.display = &display_.fake;
    environment_.windows = &windows;
    const int32_t border_x = display_.fake.client_left - display_.fake.window_rect.left;
    const int32_t border_y = display_.fake.client_top - display_.fake.window_rect.top;
    // Outer positions that put the video at x = 203 (moved on to 208) and at x = 304 (aligned).
    const int32_t x1 = 203 - c.video_x - border_x, x2 = 304 - c.video_x - border_x;
    const uint32_t start = Clock();
    windows.Script(start, {MessageKind::SET_FOCUS, 0, 0, 0});
    windows.Drag(start + 50, x1, 100);
    windows.Drag(start + 100, x2, 121);
    windows.Char(start + 150, platform::CHAR_ESCAPE);
    windows.Script(start + 60000, {MessageKind::CLOSE, 0, 0, 0});
    std::vector<std::string> arguments = {"-L", movie};
    if (c.stats) arguments.insert(arguments.begin(), "-Q");
    EXPECT_EQ(PlayerMain(environment_, ArgumentsToCommandLine(arguments).text), 0);
    ASSERT_EQ(windows.dragged.size(), 2u);
    EXPECT_EQ(windows.dragged[0].left, x1 + 5);
    EXPECT_EQ(windows.dragged[0].top, 100) << "no vertical alignment";
    EXPECT_EQ(windows.dragged[1].left, x2);
    EXPECT_EQ(windows.dragged[1].top, 121);
    EXPECT_EQ(windows.placements, 1u) << "only the window's first placement";
    const auto last =
        std::find_if(display_.fake.stretches.rbegin(), display_.fake.stretches.rend(),
                     [](const platform::StretchRect& s) { return s.source_width == 48; });
    ASSERT_NE(last, display_.fake.stretches.rend());
    EXPECT_EQ(display_.fake.client_left + last->dest_x, 304) << "the video's screen x";
    EXPECT_EQ(display_.fake.client_top + last->dest_y, 121 + border_y + c.video_y);
  }
}

}  // namespace
}  // namespace vorn
