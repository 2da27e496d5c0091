// The display buffer's styles, texts and rules against a fake display.
#include "display/display_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/last_error.h"
#include "base/memory.h"
#include "display/convert.h"
#include "display/display_mode.h"
#include "support/fake_display.h"

namespace vorn {
namespace {

using platform::SurfaceFormat;
using test::FakeDisplay;
using test::FakeDisplayScope;

// Tests the display buffer against a fake display: opening each style, the error texts of failed
// opens, the capability and pixel-format mapping, display sizing, locking, clearing, blitting,
// overlays and the shared DirectDraw reference count. The fixture clears the last-error text
// before each test and holds a FakeDisplayScope for the whole test. Cases that need their own fake
// state build a fresh scope inside the loop. Many tests end by checking that the fake's live
// counters and both reference counts are back to zero, so every open must be undone by CloseBuffer
// or by the failing open itself.
constexpr uint32_t kAllFx = 0x7FBFC00;  // every blit and overlay stretch and shrink

class DisplayBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLastError(""); }
  FakeDisplay& fake() { return scope_.fake; }
  // The options set here are read by the next OpenBuffer; the low value picks the style and
  // stretch flags are ORed onto it, as in 7 | STRETCH_X_ENLARGE_INTEGER.
  VornBuffer* Open(uint32_t options, uint32_t width = 160, uint32_t height = 120) {
    SetBufferOpenOptions(options);
    return OpenBuffer(width, height);
  }
  FakeDisplayScope scope_;
};

// Every style from 0 to 10 must open at the requested size with the listed format and buffer
// flags. COPY_ALL is masked off because a fresh buffer has it set, as WindowMeasuresAndPosition
// shows.
TEST_F(DisplayBufferTest, EveryStyleOpensWithItsNameFormatAndFlags) {
  struct Case {
    uint32_t style;
    const char* name;
    uint32_t format;
    uint32_t flags;
  };
  const Case cases[] = {
      {0, "DIB Section", PF_BGRX32, 0},
      {1, "DirectDraw primary surface", PF_BGRX32, BUF_SCREEN_DIRECT},
      {2, "DIB Section", PF_BGRX32, 0},
      {3, "DirectDraw YV12 overlay", PF_YV12, BUF_SCREEN_DIRECT},
      {4, "DirectDraw YUY2 overlay", PF_YUY2, BUF_SCREEN_DIRECT},
      {5, "DirectDraw UYVY overlay", PF_UYVY, BUF_SCREEN_DIRECT},
      {6, "DirectDraw YV12 off-screen surface", PF_YV12, 0},
      {7, "DirectDraw YUY2 off-screen surface", PF_YUY2, 0},
      {8, "DirectDraw UYVY off-screen surface", PF_UYVY, 0},
      {9, "DirectDraw RGB off-screen video surface", PF_BGRX32, 0},
      {10, "DirectDraw RGB off-screen system surface", PF_BGRX32, 0},
  };
  // Gives the fake every blit and overlay stretch and shrink capability before any style is
  // opened.
  fake().fx_caps = kAllFx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    VornBuffer* b = Open(c.style);
    ASSERT_NE(b, nullptr) << LastError();
    EXPECT_STREQ(GetStyleName(), c.name);
    EXPECT_EQ(b->flags & ~COPY_ALL, c.format | c.flags);
    EXPECT_EQ(b->display_width, 160u);
    EXPECT_EQ(b->display_height, 120u);
    CloseBuffer(b);
    // The style name is reported only while a buffer is open; after the close it reads as empty.
    EXPECT_STREQ(GetStyleName(), "");
  }
  EXPECT_EQ(fake().live_surfaces, 0u);
  EXPECT_EQ(fake().live_clippers, 0u);
  EXPECT_EQ(fake().live_dibs, 0u);
  EXPECT_EQ(fake().live_dcs, 0u);
  EXPECT_EQ(fake().live_objects, 0u);
  EXPECT_EQ(DirectDrawReferences(), 0u);
  EXPECT_EQ(DisplayModeReferences(), 0u);
}

// Each failure must set exactly its own error text and leave nothing behind: no live surface,
// object, DIB or DC, no reference held and no current buffer, so no other style was opened in its
// place.
TEST_F(DisplayBufferTest, FailedOpensLeaveTheirTextAndNoFallback) {
  struct Case {
    const char* what;
    uint32_t options;
    void (*arrange)(FakeDisplay&);
    const char* text;
  };
  const Case cases[] = {
      {"style 1 on an 8-bit display", 1, [](FakeDisplay& f) { f.SetDepth(8); }, ERROR_256_COLOURS},
      {"style 1 with a stretch", 1 | STRETCH_X_ENLARGE_INTEGER, [](FakeDisplay&) {},
       ERROR_NO_STYLE},
      {"style 1 that cannot lock", 1,
       [](FakeDisplay& f) { f.primary_lock_result = platform::DRAW_ERR_CANTLOCKSURFACE; },
       ERROR_NO_STYLE},
      {"style 1 on an unknown layout", 1, [](FakeDisplay& f) { f.primary_format.bit_count = 15; },
       ERROR_VIDEO_MODE},
      {"RGB surface of an unknown layout", 9,
       [](FakeDisplay& f) { f.rgb_surface_format.bit_count = 15; }, ERROR_VIDEO_MODE},
      {"RGB surface on an 8-bit display", 10, [](FakeDisplay& f) { f.SetDepth(8); },
       ERROR_256_COLOURS},
      {"overlay that cannot be made", 4, [](FakeDisplay& f) { f.surfaces_ok = false; },
       ERROR_NO_STYLE},
      {"style above 10", 11, [](FakeDisplay&) {}, ERROR_NO_STYLE},
      {"no DirectDraw library", 9, [](FakeDisplay& f) { f.load_ok = false; }, ERROR_NO_DIRECTDRAW},
      {"DirectDraw object refused", 9, [](FakeDisplay& f) { f.create_ok = false; },
       ERROR_NO_DIRECTDRAW},
      {"cooperative level refused", 9, [](FakeDisplay& f) { f.cooperative_ok = false; },
       ERROR_NO_DIRECTDRAW},
      {"no primary surface", 9, [](FakeDisplay& f) { f.primary_ok = false; }, ERROR_NO_DIRECTDRAW},
      {"style 0 without a DIB section", 0, [](FakeDisplay& f) { f.dib_ok = false; }, ERROR_NO_DIB},
      {"DIB on an 8-bit display", 2, [](FakeDisplay& f) { f.SetDepth(8); }, ERROR_256_COLOURS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake for each case, so a broken setting such as load_ok = false cannot reach the
    // next case.
    FakeDisplayScope scope;
    c.arrange(scope.fake);
    // Cleared so that the compared text can only come from this open.
    SetLastError("");
    SetBufferOpenOptions(c.options);
    EXPECT_EQ(OpenBuffer(160, 120), nullptr);
    EXPECT_STREQ(LastError(), c.text);
    EXPECT_EQ(scope.fake.live_surfaces, 0u);
    EXPECT_EQ(scope.fake.live_objects, 0u);
    EXPECT_EQ(scope.fake.live_dibs, 0u);
    EXPECT_EQ(scope.fake.live_dcs, 0u);
    EXPECT_EQ(DirectDrawReferences(), 0u);
    EXPECT_EQ(DisplayModeReferences(), 0u);
    EXPECT_EQ(CurrentBuffer(), nullptr);
  }
}

// A zero width or height returns null without touching the error text; the earlier text surviving
// both calls proves it.
TEST_F(DisplayBufferTest, ZeroSizeFailsWithoutText) {
  SetLastError("earlier");
  EXPECT_EQ(Open(2, 0, 120), nullptr);
  EXPECT_EQ(Open(2, 160, 0), nullptr);
  EXPECT_STREQ(LastError(), "earlier");
}

// A failed library load is remembered: the second open fails with the same text even though
// loading would now succeed, and the fake counts only one load.
TEST_F(DisplayBufferTest, LibraryLoadFailureIsNotRetried) {
  fake().load_ok = false;
  EXPECT_EQ(Open(9), nullptr);
  fake().load_ok = true;
  EXPECT_EQ(Open(9), nullptr);
  EXPECT_STREQ(LastError(), ERROR_NO_DIRECTDRAW);
  EXPECT_EQ(fake().loads, 1u);
}

// With only blit stretch capabilities, the three overlay styles refuse an integer x enlargement
// before creating any surface, so surfaces_created stays 0.
TEST_F(DisplayBufferTest, OverlayStretchBeyondItsCapabilitiesCreatesNothing) {
  fake().fx_caps = platform::FXCAPS_BLTSTRETCHX | platform::FXCAPS_BLTSTRETCHXN;
  for (uint32_t style : {3u, 4u, 5u}) {
    EXPECT_EQ(Open(style | STRETCH_X_ENLARGE_INTEGER), nullptr);
    EXPECT_STREQ(LastError(), ERROR_NO_STYLE);
  }
  EXPECT_EQ(fake().surfaces_created, 0u);
  // The blit word has the enlargement, so an off-screen surface may stretch.
  VornBuffer* b = Open(7 | STRETCH_X_ENLARGE_INTEGER);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->flags & BUF_STRETCH);
  EXPECT_EQ(b->stretch_caps, 0xC0000000u);
  CloseBuffer(b);
}

// Overlay style 3 fills its capability word from the overlay bits of the driver caps, and
// off-screen style 9 fills its word from the blit bits. A case with only overlay bits leaves the
// blit word 0, and the reverse. Both buffers are open at once and are closed in reverse order.
TEST_F(DisplayBufferTest, CapabilityWordsFollowTheDriverFxCaps) {
  struct Case {
    uint32_t fx, overlay, blit;
  };
  const Case cases[] = {
      {platform::FXCAPS_OVERLAYSTRETCHX, 0xC0000000, 0},
      {platform::FXCAPS_OVERLAYSTRETCHXN | platform::FXCAPS_BLTSHRINKX, 0x80000000, 0x30000000},
      {platform::FXCAPS_OVERLAYSHRINKXN | platform::FXCAPS_BLTSTRETCHY, 0x20000000, 0x0C000000},
      {platform::FXCAPS_OVERLAYSTRETCHYN | platform::FXCAPS_BLTSHRINKY, 0x08000000, 0x03000000},
      {platform::FXCAPS_OVERLAYSHRINKYN | platform::FXCAPS_BLTSHRINKXN |
           platform::FXCAPS_BLTSTRETCHYN | platform::FXCAPS_BLTSHRINKYN,
       0x02000000, 0x2A000000},
      {kAllFx, 0xFF000000, 0xFF000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fx);
    FakeDisplayScope scope;
    scope.fake.fx_caps = c.fx;
    SetBufferOpenOptions(3);
    VornBuffer* overlay = OpenBuffer(16, 16);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->stretch_caps, c.overlay);
    SetBufferOpenOptions(9);
    VornBuffer* offscreen = OpenBuffer(16, 16);
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(offscreen->stretch_caps, c.blit);
    CloseBuffer(offscreen);
    CloseBuffer(overlay);
  }
}

// FourCC codes decide the YUV formats before any mask is read, and an unknown code such as I420
// maps to -1. Among 16-bit layouts the masks decide, including the alpha mask: 555 with an alpha
// bit is ARGB1555 and without one is XRGB1555. 4444 without an alpha mask is -1, and a bit count
// of 15 is -1 even with 555 masks.
TEST_F(DisplayBufferTest, SurfacePixelFormatsByFourCcAndMasks) {
  struct Case {
    uint32_t fourcc, bits, r, g, b, a;
    int32_t format;
  };
  const Case cases[] = {
      {platform::FOURCC_UYVY, 0, 0, 0, 0, 0, PF_UYVY},
      {platform::FOURCC_YV12, 0, 0, 0, 0, 0, PF_YV12},
      {platform::FOURCC_YUY2, 0, 0, 0, 0, 0, PF_YUY2},
      {platform::MakeFourCc('I', '4', '2', '0'), 12, 0, 0, 0, 0, -1},
      {0, 8, 0, 0, 0, 0, PF_P8},
      {0, 24, 0xFF0000, 0xFF00, 0xFF, 0, PF_BGR24},
      {0, 24, 0xFF, 0xFF00, 0xFF0000, 0, PF_RGB24},
      {0, 32, 0xFF0000, 0xFF00, 0xFF, 0, PF_BGRX32},
      {0, 32, 0xFF, 0xFF00, 0xFF0000, 0, PF_RGBX32},
      {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, PF_BGRA32},
      {0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, PF_RGBA32},
      {0, 16, 0xF800, 0x07E0, 0x001F, 0, PF_RGB565},
      {0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, PF_ARGB1555},
      {0, 16, 0x7C00, 0x03E0, 0x001F, 0, PF_XRGB1555},
      {0, 16, 0xFC00, 0x03E0, 0x001F, 0, PF_RGB655},
      {0, 16, 0xFC00, 0x03F0, 0x000F, 0, PF_RGB664},
      {0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, PF_ARGB4444},
      {0, 16, 0x0F00, 0x00F0, 0x000F, 0, -1},
      {0, 15, 0x7C00, 0x03E0, 0x001F, 0, -1},
  };
  for (const Case& c : cases) {
    SurfaceFormat f;
    f.fourcc = c.fourcc, f.bit_count = c.bits;
    f.red_mask = c.r, f.green_mask = c.g, f.blue_mask = c.b, f.alpha_mask = c.a;
    EXPECT_EQ(SurfacePixelFormat(f), c.format) << c.bits << " " << c.r << " " << c.a;
  }
}

// The DIB format follows the display depth, and at 16 bits the red mask of the screen probe picks
// between 565 and 1555. The fake logs the DIB it made: a width of 16 for the 32- and 16-bit
// layouts but 10 for 24 bits, a height of -7, and the masks in decimal.
TEST_F(DisplayBufferTest, DibSectionLayoutFollowsTheDisplayDepth) {
  struct Case {
    uint32_t depth;
    uint32_t red_mask;  // what the screen's 16-bit probe reports
    uint32_t format;
    const char* dib;
  };
  const Case cases[] = {
      {32, 0, PF_BGRX32, "dib 16x-7x32 compression 3 masks 16711680,65280,255"},
      {24, 0, PF_BGR24, "dib 10x-7x24 compression 0 masks 0,0,0"},
      {16, 0xF800, PF_RGB565, "dib 16x-7x16 compression 3 masks 63488,2016,31"},
      {16, 0x7C00, PF_XRGB1555, "dib 16x-7x16 compression 3 masks 31744,992,31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    FakeDisplayScope scope;
    scope.fake.SetDepth(c.depth);
    scope.fake.probe_red_mask = c.red_mask;
    SetBufferOpenOptions(2);
    VornBuffer* b = OpenBuffer(10, 7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags & BUF_FORMAT_MASK, c.format);
    ASSERT_FALSE(scope.fake.log.empty());
    EXPECT_EQ(scope.fake.log.back(), c.dib);
    ASSERT_TRUE(LockBuffer(b));
    // At 24 bits a 10-pixel row is 30 bytes, so the pitch is at least 30 and a multiple of 4, for
    // example 32.
    EXPECT_EQ(b->pitch % 4, 0);
    EXPECT_GE(b->pitch, static_cast<int32_t>(10 * c.depth / 8));
    UnlockBuffer(b);
    CloseBuffer(b);
  }
}

// SetDisplaySize takes the width, then the buffer, then the height. A refusal still leaves the
// accepted axis in place: with only the x-shrink capability, 80x100 sets the width to 80 but keeps
// the height at 120. The window size is always the display size plus the fake's 8 x 28 frame.
TEST_F(DisplayBufferTest, SetDisplaySizeTakesOnlyStretchesTheStyleCan) {
  struct Case {
    uint32_t style, fx;
    uint32_t w, h;
    bool ok;
    uint32_t display_w, display_h;
  };
  const Case cases[] = {
      {2, 0, 320, 240, true, 320, 240},  // a DIB stretches anything
      {2, 0, 100, 50, true, 100, 50},
      {2, 0, 0, 0, true, 1024, 768},  // 0: the screen size
      {9, platform::FXCAPS_BLTSHRINKX, 320, 120, false, 160, 120},
      {9, platform::FXCAPS_BLTSTRETCHX, 200, 120, true, 200, 120},
      {9, platform::FXCAPS_BLTSTRETCHXN, 320, 120, true, 320, 120},
      {9, platform::FXCAPS_BLTSTRETCHXN, 200, 120, false, 160, 120},
      {9, platform::FXCAPS_BLTSHRINKXN | platform::FXCAPS_BLTSHRINKY, 80, 100, true, 80, 100},
      {9, platform::FXCAPS_BLTSHRINKXN, 80, 100, false, 80, 120},
      {9, platform::FXCAPS_BLTSTRETCHYN, 160, 240, true, 160, 240},
      {9, platform::FXCAPS_BLTSTRETCHYN, 160, 130, false, 160, 120},
      {1, kAllFx, 320, 240, false, 160, 120},  // the primary surface never stretches
      {1, kAllFx, 160, 120, true, 160, 120},
  };
  for (const Case& c : cases) {
    // Labels a failing case by style and requested size, for example "9 320x120".
    SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    FakeDisplayScope scope;
    scope.fake.fx_caps = c.fx;
    SetBufferOpenOptions(c.style);
    VornBuffer* b = OpenBuffer(160, 120);
    ASSERT_NE(b, nullptr) << LastError();
    EXPECT_EQ(SetDisplaySize(c.w, b, c.h), c.ok);
    EXPECT_EQ(b->display_width, c.display_w);
    EXPECT_EQ(b->display_height, c.display_h);
    EXPECT_EQ(b->window_width, c.display_w + 8);  // the fake window's frame is 8 x 28
    EXPECT_EQ(b->window_height, c.display_h + 28);
    CloseBuffer(b);
  }
}

// With the fake's window frame, the borders are 4 and 24 and the client area starts at screen
// position 104,74. A newly opened buffer asks for a whole copy through COPY_ALL.
TEST_F(DisplayBufferTest, WindowMeasuresAndPosition) {
  VornBuffer* b = Open(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->border_x, 4);
  EXPECT_EQ(b->border_y, 24);
  EXPECT_EQ(b->frame_width, 8u);
  EXPECT_EQ(b->frame_height, 28u);
  EXPECT_EQ(b->screen_x, 104);
  EXPECT_EQ(b->screen_y, 74);
  EXPECT_TRUE(b->flags & COPY_ALL);
  EXPECT_EQ(b->screen_width, 1024u);
  EXPECT_EQ(b->screen_depth, 32u);
  CloseBuffer(b);
}

// A lock that finds the surface lost restores it once, takes the surface memory and pitch, and
// sets COPY_ALL so that the whole picture is rewritten. The unlock clears COPY_ALL and the bits
// pointer.
TEST_F(DisplayBufferTest, LostSurfaceIsRestoredOnLockAndCopyAllKeptUntilUnlock) {
  fake().fx_caps = kAllFx;
  VornBuffer* b = Open(7);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(LockBuffer(b));
  ASSERT_TRUE(UnlockBuffer(b));
  EXPECT_FALSE(b->flags & COPY_ALL);

  fake().last_surface->lost_locks = 1;
  ASSERT_TRUE(LockBuffer(b));
  EXPECT_EQ(fake().last_surface->restores, 1u);
  EXPECT_TRUE(b->flags & COPY_ALL);
  EXPECT_EQ(b->bits, fake().last_surface->memory.data());
  EXPECT_EQ(b->pitch, fake().last_surface->pitch);
  ASSERT_TRUE(UnlockBuffer(b));
  EXPECT_FALSE(b->flags & COPY_ALL);
  EXPECT_EQ(b->bits, nullptr);

  // Lost again and not restorable: refused, and the next copy must be whole.
  fake().last_surface->lost_locks = 1;
  fake().last_surface->restore_ok = false;
  EXPECT_FALSE(LockBuffer(b));
  // The refused lock keeps COPY_ALL set, so the next successful copy rewrites the whole picture.
  EXPECT_TRUE(b->flags & COPY_ALL);
  CloseBuffer(b);
}

// Style 6 (YV12, 6x4) clears luma to 16 and both chroma planes to 128. The V plane follows the 4
// luma rows and the U plane follows V, each at half the pitch with 2 rows of 3 bytes. Bytes beyond
// the width keep the 0xEE fill.
TEST_F(DisplayBufferTest, ClearFillsBlackForTheFormat) {
  fake().fx_caps = kAllFx;
  {
    VornBuffer* b = Open(6, 6, 4);
    ASSERT_NE(b, nullptr);
    const test::FakeSurface& s = *fake().last_surface;
    auto& memory = fake().last_surface->memory;
    std::fill(memory.begin(), memory.end(), 0xEE);
    ASSERT_TRUE(ClearBuffer());
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) EXPECT_EQ(memory[y * s.pitch + x], 16) << x << "," << y;
      EXPECT_EQ(memory[y * s.pitch + 6], 0xEE);  // beyond the width: untouched
    }
    const int half = s.pitch / 2;
    const uint8_t* v = memory.data() + s.pitch * 4;
    const uint8_t* u = v + half * 2;
    for (const uint8_t* plane : {v, u}) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(plane[y * half + x], 128);
      }
    }
    // This is the first byte after the two rows of the U plane, so the clear stops at the end of
    // that plane.
    EXPECT_EQ(u[2 * half], 0xEE);
    CloseBuffer(b);
  }
  {
    // For a YUY2 surface 3 pixels wide, black alternates luma 0x00 with chroma 0x80; the UYVY case
    // below starts with the chroma byte instead.
    VornBuffer* b = Open(7, 3, 1);
    ASSERT_NE(b, nullptr);
    auto& memory = fake().last_surface->memory;
    std::fill(memory.begin(), memory.end(), 0xEE);
    ASSERT_TRUE(ClearBuffer());
    const uint8_t expected[] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), memory.begin()));
    CloseBuffer(b);
  }
  {
    VornBuffer* b = Open(8, 3, 1);
    ASSERT_NE(b, nullptr);
    auto& memory = fake().last_surface->memory;
    std::fill(memory.begin(), memory.end(), 0xEE);
    ASSERT_TRUE(ClearBuffer());
    const uint8_t expected[] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), memory.begin()));
    CloseBuffer(b);
  }
}

// Style 9 at 32 bits: each row's 3 pixels, bytes 0 to 11, are zeroed when the surface is made.
TEST_F(DisplayBufferTest, NewSurfacesStartBlack) {
  fake().fx_caps = kAllFx;
  VornBuffer* b = Open(9, 3, 2);
  ASSERT_NE(b, nullptr);
  const test::FakeSurface& s = *fake().last_surface;
  EXPECT_EQ(s.memory[0], 0);
  EXPECT_EQ(s.memory[11], 0);
  EXPECT_EQ(s.memory[12], 0xEE);  // 3 pixels of 4 bytes per row
  EXPECT_EQ(s.memory[s.pitch + 11], 0);
  CloseBuffer(b);
}

// The primary-surface lock points into screen memory at the window's client origin: 74 rows down
// and 104 pixels of 4 bytes across.
TEST_F(DisplayBufferTest, PrimaryLockPointsAtThePictureAndRefusesOffScreen) {
  VornBuffer* b = Open(1);
  ASSERT_NE(b, nullptr) << LastError();
  ASSERT_TRUE(LockBuffer(b));
  const test::FakeSurface& p = *fake().primary;
  EXPECT_EQ(b->bits, p.memory.data() + 74 * p.pitch + 104 * 4);
  ASSERT_TRUE(UnlockBuffer(b));
  // A picture reaching past the screen edge is not written into the screen's memory.
  fake().client_left = 1000;
  UpdatePosition(b, 0, 0);
  EXPECT_FALSE(LockBuffer(b));
  EXPECT_FALSE(fake().primary->locked);
  fake().client_left = -3;
  UpdatePosition(b, 0, 0);
  EXPECT_FALSE(LockBuffer(b));
  CloseBuffer(b);
}

// Locks on a minimized window are refused, and the minimized state is only updated by
// UpdatePosition.
TEST_F(DisplayBufferTest, MinimizedWindowRefusesLocksUntilRestored) {
  fake().fx_caps = kAllFx;
  VornBuffer* b = Open(9);
  ASSERT_NE(b, nullptr);
  fake().iconic = true;
  UpdatePosition(b, 0, 0);
  EXPECT_TRUE(b->minimized);
  EXPECT_FALSE(LockBuffer(b));
  fake().iconic = false;
  EXPECT_FALSE(LockBuffer(b));  // nothing has looked at the window again yet
  UpdatePosition(b, 0, 0);
  EXPECT_TRUE(LockBuffer(b));
  UnlockBuffer(b);
  CloseBuffer(b);
}

// A 160x120 DIB shown at 320x180 scales x by 2 and y by 1.5. The rectangle 16,16,32,16 becomes a
// destination of 32,24 with size 64x24, offset by the position 5,6. The source keeps 16 and 32.
// Two rectangles give two stretches and a null list gives one whole-picture stretch, so
// stretches[2] covers the full 320x180.
TEST_F(DisplayBufferTest, BlitsScaleRectanglesToTheDisplaySize) {
  VornBuffer* dib = Open(2, 160, 120);
  ASSERT_NE(dib, nullptr);
  ASSERT_TRUE(SetDisplaySize(320, dib, 180));
  UpdatePosition(dib, 5, 6);
  const BufferRect rects[] = {{16, 16, 32, 16}, {0, 0, 160, 120}};
  BlitBuffer(rects, 2);
  BlitBuffer(nullptr, 0);
  BlitBuffer(rects, 0);  // an empty list with a count of 0 shows nothing
  ASSERT_EQ(fake().stretches.size(), 3u);
  const platform::StretchRect& s = fake().stretches[0];
  EXPECT_EQ(s.dest_x, 5 + 32);
  EXPECT_EQ(s.dest_y, 6 + 24);
  EXPECT_EQ(s.dest_width, 64);
  EXPECT_EQ(s.dest_height, 24);
  EXPECT_EQ(s.source_x, 16);
  EXPECT_EQ(s.source_width, 32);
  EXPECT_EQ(fake().stretches[2].dest_width, 320);
  EXPECT_EQ(fake().stretches[2].dest_height, 180);
  CloseBuffer(dib);

  // The off-screen surface at 320x240 scales by 2 and is placed at the client origin 104,74. The
  // rectangle 16,16,32,16 becomes 136,106 to 200,138 as left, top, right and bottom, from a source
  // of 16,16 to 48,32. Each blit is bracketed by switching the clipper on and off.
  fake().fx_caps = kAllFx;
  VornBuffer* off = Open(9, 160, 120);
  ASSERT_NE(off, nullptr);
  ASSERT_TRUE(SetDisplaySize(320, off, 240));
  fake().log.clear();
  BlitBuffer(rects, 1);
  BlitBuffer(nullptr, 0);
  const std::vector<std::string> expected = {
      "clipper on", "blt 136,106,200,138 from 16,16,48,32", "clipper off",
      "clipper on", "blt 104,74,424,314 from 0,0,160,120",  "clipper off"};
  EXPECT_EQ(fake().log, expected);
  CloseBuffer(off);
}

// The overlay stays hidden until its first unlock shows it with the key colour. Each blit then
// fills the display rectangle with that key colour under the clipper. The close hides the overlay
// first.
TEST_F(DisplayBufferTest, OverlayIsHiddenUntilTheFirstUnlockAndKeyFilledOnBlit) {
  fake().fx_caps = kAllFx;
  VornBuffer* b = Open(4, 160, 120);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(OverlayKeyColour(), 0x10001u);  // lowest red bit + lowest blue bit
  EXPECT_FALSE(b->overlay_shown);
  fake().log.clear();
  ASSERT_TRUE(LockBuffer(b));
  ASSERT_TRUE(UnlockBuffer(b));
  EXPECT_TRUE(b->overlay_shown);
  BlitBuffer(nullptr, 0);
  const std::vector<std::string> expected = {"overlay show key 65537 0,0,160,120 to 104,74,264,194",
                                             "clipper on", "fill 104,74,264,194 colour 65537",
                                             "clipper off"};
  EXPECT_EQ(fake().log, expected);
  fake().log.clear();
  CloseBuffer(b);
  ASSERT_FALSE(fake().log.empty());
  EXPECT_EQ(fake().log.front(), "overlay hide null to null");
}

// Two DirectDraw styles share the one object the fake created, and each open adds a reference. A
// DIB opened while that state is up also takes a reference and leaves the display mode alone. The
// object and its surfaces go only when the last reference is closed.
TEST_F(DisplayBufferTest, DirectDrawStateIsSharedAndCounted) {
  fake().fx_caps = kAllFx;
  VornBuffer* first = Open(9);
  VornBuffer* second = Open(7);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(fake().creates, 1u);
  EXPECT_EQ(DirectDrawReferences(), 2u);
  // A DIB opened while the state is up takes its display facts from it.
  VornBuffer* dib = Open(2);
  ASSERT_NE(dib, nullptr);
  EXPECT_TRUE(dib->owns_directdraw);
  EXPECT_FALSE(dib->changed_mode);
  EXPECT_EQ(DirectDrawReferences(), 3u);
  CloseBuffer(first);
  CloseBuffer(dib);
  EXPECT_TRUE(DirectDrawUp());
  EXPECT_EQ(fake().live_objects, 1u);
  CloseBuffer(second);
  EXPECT_FALSE(DirectDrawUp());
  EXPECT_EQ(fake().live_objects, 0u);
  EXPECT_EQ(fake().live_surfaces, 0u);
}

// Every allocation is refused, so the overlay open fails with the out-of-memory text after
// surfaces were made. The surfaces, clippers and references must all be undone. The hooks are
// reset before any checks so later allocations work normally.
TEST_F(DisplayBufferTest, RecordAllocationFailureUndoesEverything) {
  fake().fx_caps = kAllFx;
  SetMemoryHooks([](uint32_t) { return AllocHookRefused(); }, nullptr);
  EXPECT_EQ(Open(4), nullptr);
  SetMemoryHooks(nullptr, nullptr);
  EXPECT_STREQ(LastError(), ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(fake().live_surfaces, 0u);
  EXPECT_EQ(fake().live_clippers, 0u);
  EXPECT_EQ(DirectDrawReferences(), 0u);
}

}  // namespace
}  // namespace vorn
