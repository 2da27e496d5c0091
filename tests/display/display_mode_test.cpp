// Display modes, window alignment, overlay placement and cursor handling against a fake display.
#include "display/display_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/last_error.h"
#include "display/convert.h"
#include "display/display_buffer.h"
#include "support/fake_display.h"

namespace vorn {
namespace {

using test::FakeDisplay;
using test::FakeDisplayScope;
using test::FakeMode;

// Capability mask given to the fake's fx_caps before opening the RGB video, the RGB system-memory
// or the overlay styles in these tests; the meaning of its bits is left to the fake.
constexpr uint32_t kAllFx = 0x7FBFC00;

// Gives each test a fresh fake display through scope_. Loops below build their own
// FakeDisplayScope per case so that counters such as settings_calls, restores and log start empty
// for every case.
class DisplayModeTest : public ::testing::Test {
 protected:
  FakeDisplay& fake() { return scope_.fake; }
  FakeDisplayScope scope_;
};

// Each case starts from a 16-bit display, and the fake accepts only the modes in accepted; calls
// records every attempt in order, with depth 0 meaning size only. For code 1, 16 is refused and 32
// accepted, so there are two calls and the final depth is 32. For code 3, 32 and 24 are refused
// and size-only is accepted, so the display keeps its 16.
TEST_F(DisplayModeTest, GdiModeSearchFollowsTheDepthCandidates) {
  struct Case {
    const char* what;
    uint32_t depth;
    std::vector<FakeMode> accepted;
    std::vector<FakeMode> calls;
    uint32_t restores_during_search;
    uint32_t final_depth;
  };
  const Case cases[] = {
      {"code 1 on a 32-bit-only display takes the second candidate",
       1,
       {{640, 480, 32}},
       {{640, 480, 16}, {640, 480, 32}},
       0,
       32},
      {"code 2 takes 32 at once", 2, {{640, 480, 32}, {640, 480, 16}}, {{640, 480, 32}}, 0, 32},
      {"code 3 ends with size only",
       3,
       {{640, 480, 0}},
       {{640, 480, 32}, {640, 480, 24}, {640, 480, 0}},
       0,
       16},
      {"a refused 24 falls back to the size alone",
       24,
       {{640, 480, 0}},
       {{640, 480, 24}, {640, 480, 0}},
       0,
       16},
      {"plain 16", 16, {{640, 480, 16}}, {{640, 480, 16}}, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisplayScope scope;
    scope.fake.SetDepth(16);
    scope.fake.modes = c.accepted;
    SetDisplayModeRequest(640, 480, c.depth);
    // BUFFER_CHANGE_MODE is what makes OpenBuffer act on the pending request; without it the
    // request stays unused, as the DirectDraw test shows.
    SetBufferOpenOptions(STYLE_DIB | BUFFER_CHANGE_MODE);
    VornBuffer* b = OpenBuffer(64, 48);
    ASSERT_NE(b, nullptr) << LastError();
    EXPECT_EQ(scope.fake.settings_calls, c.calls);
    // Refused attempts never need undoing, so restores stays at zero through the search in every
    // case.
    EXPECT_EQ(scope.fake.restores, c.restores_during_search);
    EXPECT_EQ(scope.fake.depth, c.final_depth);
    EXPECT_EQ(b->screen_width, 640u);
    EXPECT_TRUE(DisplayModeChanged());
    EXPECT_EQ(CurrentModeRequest().mode_depth, 0u);  // used once
    CloseBuffer(b);
    // Closing the buffer undoes the mode change exactly once, and DisplayModeChanged then reports
    // false.
    EXPECT_EQ(scope.fake.restores, c.restores_during_search + 1);
    EXPECT_FALSE(DisplayModeChanged());
  }
}

// With actual_depth fixed at 24, every accepted mode reports the wrong depth. Trace: 32 is
// accepted, reports 24 and is restored; 24 is refused; 16 is accepted, reports 24 and is restored;
// size-only is then kept without a depth check. That gives two restores during the search, and
// ReleaseMode adds the third.
TEST_F(DisplayModeTest, ModeWithAnotherRealDepthIsUndoneAndTheNextTried) {
  fake().modes = {{800, 600, 16}, {800, 600, 32}};
  fake().actual_depth = 24;  // the display never reports what was asked
  SetDisplayModeRequest(800, 600, MODE_DEPTH_PREFER_TRUE);
  ASSERT_EQ(ChangeModeGdi(fake().window, true), 1);
  const std::vector<FakeMode> calls = {
      {800, 600, 32}, {800, 600, 24}, {800, 600, 16}, {800, 600, 0}};
  EXPECT_EQ(fake().settings_calls, calls);
  EXPECT_EQ(fake().restores, 2u);  // after 32 and after 16
  ReleaseMode();
  EXPECT_EQ(fake().restores, 3u);
}

// A height of 0 is not a full request, and passing false declines the change; both calls still
// return 1 and still take a reference, so the count reaches 2 with no settings call.
TEST_F(DisplayModeTest, NoChangeWithoutAFullRequestOrWithoutTheOption) {
  fake().modes = {{640, 480, 16}};
  SetDisplayModeRequest(640, 0, 16);
  EXPECT_EQ(ChangeModeGdi(fake().window, true), 1);
  SetDisplayModeRequest(640, 480, 16);
  EXPECT_EQ(ChangeModeGdi(fake().window, false), 1);
  EXPECT_TRUE(fake().settings_calls.empty());
  EXPECT_EQ(DisplayModeReferences(), 2u);
  ReleaseMode();
  ReleaseMode();
  // Releasing with no references left neither restores a mode nor drops the count below zero.
  ReleaseMode();  // one too many changes nothing
  EXPECT_EQ(fake().restores, 0u);
  EXPECT_EQ(DisplayModeReferences(), 0u);
}

// While the first buffer holds DirectDraw, ChangeModeGdi returns 0, and a DIB buffer that asks for
// a mode change opens at the fake's own 1024-wide screen with no settings call and no reference.
TEST_F(DisplayModeTest, SecondBufferWhileDirectDrawIsUpDeclinesTheModeChange) {
  fake().fx_caps = kAllFx;
  SetBufferOpenOptions(STYLE_RGB_VIDEO);
  VornBuffer* first = OpenBuffer(64, 48);
  ASSERT_NE(first, nullptr);
  fake().modes = {{640, 480, 16}};
  SetDisplayModeRequest(640, 480, 16);
  EXPECT_EQ(ChangeModeGdi(fake().window, true), 0);
  SetBufferOpenOptions(STYLE_DIB | BUFFER_CHANGE_MODE);
  VornBuffer* second = OpenBuffer(64, 48);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(fake().settings_calls.empty());
  EXPECT_EQ(fake().screen_width, 1024u);
  EXPECT_EQ(DisplayModeReferences(), 0u);
  EXPECT_TRUE(second->owns_directdraw);
  CloseBuffer(second);
  CloseBuffer(first);
  EXPECT_EQ(fake().restores, 0u);
}

// In DirectDraw mode switching, the request is made under exclusive full-screen cooperation, and
// the candidate order depends on the depth code.
TEST_F(DisplayModeTest, DirectDrawModeSearchTakesExclusiveFullScreen) {
  struct Case {
    uint32_t depth;
    std::vector<FakeMode> accepted;
    uint32_t actual;
    std::vector<FakeMode> calls;
  };
  const Case cases[] = {
      {MODE_DEPTH_HIGH_COLOUR, {{640, 480, 32}}, 0, {{640, 480, 16}, {640, 480, 32}}},
      {MODE_DEPTH_TRUE_ONLY, {}, 0, {{640, 480, 32}, {640, 480, 24}}},  // no size-only attempt
      // A success with another real depth goes on; the last candidate is kept whatever it gives.
      {MODE_DEPTH_PREFER_TRUE,
       {{640, 480, 32}, {640, 480, 16}},
       15,
       {{640, 480, 32}, {640, 480, 24}, {640, 480, 16}}},
  };
  for (const Case& c : cases) {
    FakeDisplayScope scope;
    scope.fake.fx_caps = kAllFx;
    scope.fake.modes = c.accepted;
    scope.fake.actual_depth = c.actual;
    SetDisplayModeRequest(640, 480, c.depth);
    SetBufferOpenOptions(STYLE_RGB_SYSTEM | BUFFER_CHANGE_MODE);
    VornBuffer* b = OpenBuffer(64, 48);
    EXPECT_EQ(scope.fake.cooperative_flags, platform::COOP_EXCLUSIVE | platform::COOP_FULLSCREEN);
    EXPECT_EQ(scope.fake.mode_calls, c.calls);
    // The request is consumed even when every candidate is refused, as in the true-only case.
    EXPECT_EQ(CurrentModeRequest().mode_depth, 0u);
    CloseBuffer(b);
  }
  // Without the option the request stays unused and cooperation is normal.
  FakeDisplayScope scope;
  SetDisplayModeRequest(640, 480, 16);
  SetBufferOpenOptions(STYLE_RGB_SYSTEM);
  VornBuffer* b = OpenBuffer(64, 48);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(scope.fake.cooperative_flags, platform::COOP_NORMAL);
  EXPECT_TRUE(scope.fake.mode_calls.empty());
  CloseBuffer(b);
}

// Worked cases. First, x = -50 becomes -4, so the client, 4 to the right, starts at 0. Second, 900
// becomes 860, so 860 + 4 + 160 = 1024, and 700 becomes 624, so 624 + 24 + 120 = 768. At 16 bits,
// 13 + 4 = 17 is rounded up to 20, giving x = 16. In style 2 there is no clamping, but -51 + 4 =
// -47 still rounds up to -46.
TEST_F(DisplayModeTest, AlignWindowPosition) {
  struct Case {
    uint32_t style, depth;
    int32_t x, y;
    int32_t want_x, want_y;
  };
  // The fake window's client lies 4 right of and 24 below its corner; the buffer is 160 x 120 on
  // a 1024 x 768 screen.
  const Case cases[] = {
      {1, 32, -50, -70, -4, -24},   // dragged off the top left: the picture starts at 0, 0
      {1, 32, 900, 700, 860, 624},  // past the bottom right: pulled back on screen
      {1, 32, 11, 30, 12, 30},      // 4 bytes per pixel: even x for the picture
      {1, 24, 11, 30, 12, 30},      // 3 bytes: multiples of 8 (4 + 12 = 16)
      {1, 16, 13, 30, 16, 30},      // 2 bytes: multiples of 4 (4 + 16 = 20)
      {2, 32, -50, -70, -50, -70},  // other styles are not clamped
      {2, 32, -51, 5, -50, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + "/" + std::to_string(c.depth) + " " +
                 std::to_string(c.x));
    FakeDisplayScope scope;
    scope.fake.SetDepth(c.depth);
    SetBufferOpenOptions(c.style);
    VornBuffer* b = OpenBuffer(160, 120);
    ASSERT_NE(b, nullptr) << LastError();
    int32_t x = c.x, y = c.y;
    AlignWindowPosition(&x, &y);
    EXPECT_EQ(x, c.want_x);
    EXPECT_EQ(y, c.want_y);
    // Null pointers are accepted and must not be written through.
    AlignWindowPosition(nullptr, nullptr);
    CloseBuffer(b);
  }
}

// The destination is clipped to the 1024 x 768 screen, and the source loses the same amount. At
// 944 the window would reach 1104, so only 80 columns show and the source is 0..80. At -80 the
// first 80 columns are cut, so the source starts at 80. At top 700, 768 - 700 = 68 rows remain.
TEST_F(DisplayModeTest, OverlayPlacementClipsAgainstTheScreen) {
  struct Case {
    const char* what;
    int32_t client_left, client_top;
    bool visible;
    std::string expected;
  };
  const Case cases[] = {
      {"on screen", 100, 50, true, "overlay show key 65537 0,0,160,120 to 100,50,260,170"},
      {"half off the right edge", 944, 50, true,
       "overlay show key 65537 0,0,80,120 to 944,50,1024,170"},
      {"half off the left edge", -80, 50, true,
       "overlay show key 65537 80,0,160,120 to 0,50,80,170"},
      {"off the bottom", 100, 700, true, "overlay show key 65537 0,0,160,68 to 100,700,260,768"},
      {"wholly off screen", 1100, 50, true, "overlay hide null to null"},
      {"window hidden", 100, 50, false, "overlay hide null to null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisplayScope scope;
    scope.fake.fx_caps = kAllFx;
    SetBufferOpenOptions(STYLE_UYVY_OVERLAY);
    VornBuffer* b = OpenBuffer(160, 120);
    ASSERT_NE(b, nullptr);
    // The expected lines are placements of a shown overlay, so each case starts marked as shown. A
    // window that is wholly off screen or hidden is logged as hidden instead.
    b->overlay_shown = true;
    scope.fake.client_left = c.client_left, scope.fake.client_top = c.client_top;
    scope.fake.visible = c.visible;
    scope.fake.log.clear();
    UpdatePosition(b, 0, 0);
    // Any move marks the whole picture for copying again.
    EXPECT_TRUE(b->flags & COPY_ALL);
    ASSERT_EQ(scope.fake.log.size(), 1u);
    EXPECT_EQ(scope.fake.log[0], c.expected);
    CloseBuffer(b);
  }
}

// Each mode logs exactly one line: SHOW sets overlay_shown, KEEP leaves it as it is, and HIDE
// clears it and logs a keyed hide.
TEST_F(DisplayModeTest, OverlayModesSetTheShownState) {
  fake().fx_caps = kAllFx;
  SetBufferOpenOptions(STYLE_YV12_OVERLAY);
  VornBuffer* b = OpenBuffer(16, 16);
  ASSERT_NE(b, nullptr);
  fake().log.clear();
  UpdateOverlayPlacement(b, OVERLAY_SHOW);
  EXPECT_TRUE(b->overlay_shown);
  UpdateOverlayPlacement(b, OVERLAY_KEEP);
  EXPECT_TRUE(b->overlay_shown);
  UpdateOverlayPlacement(b, OVERLAY_HIDE);
  EXPECT_FALSE(b->overlay_shown);
  ASSERT_EQ(fake().log.size(), 3u);
  EXPECT_EQ(fake().log[2].rfind("overlay hide key", 0), 0u);
  CloseBuffer(b);
}

// The cursor touches the rectangle when its 32-pixel span overlaps [100, 200). At x = 68 it covers
// 68..99 and misses, while at 69 it reaches 100. At x = 200 it lies past the right edge. Each hide
// lowers cursor_count by one.
TEST_F(DisplayModeTest, CursorIsHiddenOnlyWhenItTouchesTheRectangle) {
  struct Case {
    int32_t cursor_x, cursor_y;
    uint32_t hides;
  };
  // Cursors are 32 x 32; the rectangle is (100, 100) to (200, 150).
  const Case cases[] = {{50, 50, 0}, {69, 100, 1}, {68, 100, 0}, {199, 149, 1}, {200, 120, 0}};
  for (const Case& c : cases) {
    FakeDisplayScope scope;
    scope.fake.cursor_x = c.cursor_x, scope.fake.cursor_y = c.cursor_y;
    EXPECT_EQ(HideCursorOver(100, 100, 100, 50), c.hides) << c.cursor_x << "," << c.cursor_y;
    EXPECT_EQ(scope.fake.cursor_count, -static_cast<int32_t>(c.hides));
  }
  // A count already raised takes as many hides as needed, and all are undone.
  fake().cursor_x = fake().cursor_y = 120;
  fake().cursor_count = 2;
  EXPECT_EQ(HideCursorOver(100, 100, 100, 50), 3u);
  EXPECT_EQ(fake().cursor_count, -1);
  ShowCursorTimes(3);
  EXPECT_EQ(fake().cursor_count, 2);
}

// The probe at open sets cursor_guard only for a software cursor and leaves the count as it found
// it. While the screen is locked, a software cursor over the picture is hidden twice (1 becomes
// -1), and unlocking undoes this.
TEST_F(DisplayModeTest, CursorProbeTellsSoftwareCursorsAndRestoresTheCount) {
  for (bool software : {false, true}) {
    SCOPED_TRACE(software);
    FakeDisplayScope scope;
    scope.fake.software_cursor = software;
    scope.fake.cursor_x = 300, scope.fake.cursor_y = 200;
    scope.fake.cursor_count = 1;
    SetBufferOpenOptions(STYLE_PRIMARY);
    VornBuffer* b = OpenBuffer(160, 120);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cursor_guard, software);
    EXPECT_EQ(scope.fake.cursor_count, 1);
    // The cursor over the picture is hidden while the screen is locked.
    scope.fake.cursor_x = 120, scope.fake.cursor_y = 100;
    ASSERT_TRUE(LockBuffer(b));
    EXPECT_EQ(scope.fake.cursor_count, software ? -1 : 1);
    ASSERT_TRUE(UnlockBuffer(b));
    EXPECT_EQ(scope.fake.cursor_count, 1);
    CloseBuffer(b);
  }
  // Without a mouse there is nothing to probe.
  FakeDisplayScope scope;
  scope.fake.mouse_present = false;
  SetBufferOpenOptions(STYLE_PRIMARY);
  VornBuffer* b = OpenBuffer(16, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->cursor_guard);
  // With no mouse present, no probe window is made.
  for (const std::string& line : scope.fake.log) EXPECT_NE(line, "probe window");
  CloseBuffer(b);
}

TEST_F(DisplayModeTest, ProbeThatCannotLockReportsNoSoftwareCursor) {
  fake().software_cursor = true;
  fake().cursor_x = 300, fake().cursor_y = 200;
  SetBufferOpenOptions(STYLE_PRIMARY);
  VornBuffer* b = OpenBuffer(16, 16);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->cursor_guard);
  // Clearing the cached probe result makes ProbeCursorType run again. A lock that is lost once and
  // cannot be restored then makes the probe report no software cursor.
  ResetCursorProbe();
  fake().primary->lost_locks = 1;
  fake().primary->restore_ok = false;
  EXPECT_FALSE(ProbeCursorType(fake().primary, nullptr));
  CloseBuffer(b);
}

}  // namespace
}  // namespace vorn
