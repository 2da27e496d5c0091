// Display modes, the picture's position, overlay placement, window alignment and the cursor.
#include "display/display_mode.h"

#include "display/convert.h"
#include "display/display_state.h"

namespace vorn {

namespace {

using platform::DRAW_OK;

// The pending mode request. It is used once and then cleared, both by ChangeModeGdi when asked to
// change and by SearchDisplayModeDirectDraw, even when no mode could be set.
DisplayModeRequest g_request = {0, 0, 0};
// Counts ChangeModeGdi calls that succeeded; the original mode is restored only when ReleaseMode
// brings this back to zero.
uint32_t g_mode_references = 0;
bool g_mode_changed = false;
uint32_t g_screen_width = 0, g_screen_height = 0, g_screen_depth = 0, g_bytes_per_pixel = 0;

// The probe's answer is reused while the cursor, the primary's locked memory address and its bit
// count are all unchanged.
struct CursorProbeCache {
  bool valid = false;
  platform::Cursor* cursor = nullptr;
  uint8_t* memory = nullptr;
  uint32_t bit_count = 0;
  bool result = false;
};
CursorProbeCache g_probe;

// The system cursor size is read on the first HideCursorOver call and kept until ResetCursorProbe.
bool g_cursor_size_known = false;
int32_t g_cursor_width = 0, g_cursor_height = 0;

// A display count never reaches the wanted side only on a broken back end; stop there.
constexpr uint32_t kMaxCursorCalls = 256;

platform::DisplaySystem* System() {
  return CurrentDisplaySystem();
}

// Moves the cursor display count by calls until it is negative (hide) or not negative (show);
// adds each call's step to `net`.
void HideUntilNegative(platform::WindowFacts* facts, int32_t* net) {
  // Each step is counted in net before the call, so net always equals the calls made, even when
  // the cap of 256 ends the loop.
  for (uint32_t i = 0; i < kMaxCursorCalls; ++i) {
    --*net;
    if (facts->ShowCursor(false) < 0) break;
  }
}

void ShowUntilVisible(platform::WindowFacts* facts, int32_t* net) {
  for (uint32_t i = 0; i < kMaxCursorCalls; ++i) {
    ++*net;
    if (facts->ShowCursor(true) >= 0) break;
  }
}

int32_t LockForProbe(platform::DirectDrawSurface* primary, platform::SurfaceLock* lock) {
  int32_t result = primary->Lock(lock);
  // A lost surface gets one Restore and one more Lock; if Restore fails, the first lost error is
  // returned.
  if (result == platform::DRAW_ERR_SURFACELOST) {
    if (primary->Restore() != DRAW_OK) return result;
    result = primary->Lock(lock);
  }
  return result;
}

}  // namespace

// ---- display modes ----

void SetDisplayModeRequest(uint32_t width, uint32_t height, uint32_t depth) {
  g_request = {width, height, depth};
}

DisplayModeRequest CurrentModeRequest() {
  return g_request;
}

uint32_t DepthCandidates(uint32_t mode_depth, uint32_t candidates[3]) {
  // Gives the depths to try in order. For example, MODE_DEPTH_HIGH_COLOUR gives 16, then 32, then
  // 24, and any other value is tried as the depth itself.
  switch (mode_depth) {
    case MODE_DEPTH_HIGH_COLOUR:
      candidates[0] = 16, candidates[1] = 32, candidates[2] = 24;
      return 3;
    case MODE_DEPTH_PREFER_TRUE:
      candidates[0] = 32, candidates[1] = 24, candidates[2] = 16;
      return 3;
    case MODE_DEPTH_TRUE_ONLY:
      candidates[0] = 32, candidates[1] = 24;
      return 2;
    default:
      candidates[0] = mode_depth;
      return 1;
  }
}

int32_t ChangeModeGdi(platform::Window* window, bool change) {
  // With DirectDraw up, this returns 0 without taking a reference or reading the screen facts.
  if (DirectDrawUp()) return 0;
  platform::DisplaySystem* system = System();
  platform::GdiDevice* gdi = system->gdi;
  // A mode is changed only when width, height and depth were all requested.
  if (change && g_request.mode_width && g_request.mode_height && g_request.mode_depth) {
    uint32_t candidates[3];
    const uint32_t count = DepthCandidates(g_request.mode_depth, candidates);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
      if (!gdi->ChangeDisplayMode(window, g_request.mode_width, g_request.mode_height,
                                  candidates[i],
                                  platform::MODE_FIELD_DEPTH | platform::MODE_FIELD_WIDTH |
                                      platform::MODE_FIELD_HEIGHT)) {
        continue;
      }
      // g_mode_changed stays set after a mismatched depth is restored below, so ReleaseMode may
      // restore once more.
      g_mode_changed = true;
      // A mode counts as found only if the device then reports the wanted depth; otherwise it is
      // undone and the next candidate is tried.
      if (static_cast<uint32_t>(gdi->DisplayDepth(window)) == candidates[i]) {
        found = true;
      } else {
        gdi->RestoreDisplayMode();
      }
    }
    // If no candidate depth held, this falls back to the requested width and height at whatever
    // depth the device picks.
    if (!found &&
        gdi->ChangeDisplayMode(window, g_request.mode_width, g_request.mode_height, 0,
                               platform::MODE_FIELD_WIDTH | platform::MODE_FIELD_HEIGHT)) {
      g_mode_changed = true;
    }
    g_request = {0, 0, 0};
  }
  g_screen_width =
      static_cast<uint32_t>(system->window->SystemMetric(platform::Metric::SCREEN_WIDTH));
  g_screen_height =
      static_cast<uint32_t>(system->window->SystemMetric(platform::Metric::SCREEN_HEIGHT));
  g_screen_depth = static_cast<uint32_t>(gdi->DisplayDepth(window));
  // Integer division: for example, 16 gives 2, 24 gives 3 and 32 gives 4.
  g_bytes_per_pixel = g_screen_depth / 8;
  ++g_mode_references;
  return 1;
}

void ReleaseMode() {
  // Calls beyond the references taken are ignored, so the count never wraps.
  if (g_mode_references == 0) return;
  if (--g_mode_references > 0) return;
  if (g_mode_changed) {
    g_mode_changed = false;
    System()->gdi->RestoreDisplayMode();
  }
}

void SearchDisplayModeDirectDraw(platform::DirectDraw* direct_draw, platform::Window* window) {
  uint32_t candidates[3];
  const uint32_t count = DepthCandidates(g_request.mode_depth, candidates);
  for (uint32_t i = 0; i < count; ++i) {
    if (direct_draw->SetDisplayMode(g_request.mode_width, g_request.mode_height, candidates[i]) !=
        DRAW_OK) {
      continue;
    }
    // The loop stops at the first candidate whose depth the device then reports. The last
    // candidate is kept whenever its SetDisplayMode succeeds, and an earlier candidate that
    // succeeded with the wrong depth is not undone before the next try.
    const bool last = i + 1 == count;
    if (last || static_cast<uint32_t>(System()->gdi->DisplayDepth(window)) == candidates[i]) break;
  }
  g_request = {0, 0, 0};
}

uint32_t DisplayModeReferences() {
  return g_mode_references;
}

bool DisplayModeChanged() {
  return g_mode_changed;
}

uint32_t ModeScreenWidth() {
  return g_screen_width;
}

uint32_t ModeScreenHeight() {
  return g_screen_height;
}

uint32_t ModeScreenDepth() {
  return g_screen_depth;
}

uint32_t ModeBytesPerPixel() {
  return g_bytes_per_pixel;
}

// ---- cursor ----

bool ProbeCursorType(platform::DirectDrawSurface* primary, platform::Cursor* cursor) {
  platform::DisplaySystem* system = System();
  platform::WindowFacts* facts = system->window;
  // Without a mouse the answer is false, and nothing is cached.
  if (facts->SystemMetric(platform::Metric::MOUSE_PRESENT) == 0) return false;
  platform::SurfaceLock lock;
  // This first lock only supplies the memory address and format that key the cache.
  if (LockForProbe(primary, &lock) != DRAW_OK) return false;
  platform::SurfaceFormat format;
  primary->GetPixelFormat(&format);
  primary->Unlock();
  if (g_probe.valid && g_probe.cursor == cursor && g_probe.memory == lock.memory &&
      g_probe.bit_count == format.bit_count) {
    return g_probe.result;
  }

  int32_t x = 0, y = 0;
  facts->GetCursorPos(&x, &y);
  // The probe window is 32 by 32 and centred on the cursor, so its pixel (16, 16) lies under the
  // cursor position.
  platform::Window* probe = facts->CreateProbeWindow({x - 16, y - 16, x + 16, y + 16}, cursor);
  if (!probe) return false;
  int32_t net = 0;
  HideUntilNegative(facts, &net);
  // The pixel under the cursor is read with the cursor hidden, which gives the background colour.
  const uint32_t before = system->gdi->GetPixel(probe, 16, 16);
  platform::Cursor* previous = facts->SetCursor(cursor);
  ShowUntilVisible(facts, &net);

  bool software = false;
  if (LockForProbe(primary, &lock) == DRAW_OK) {
    // These are the cursor coordinates relative to the locked memory's origin. The 64-bit maths
    // keeps negative or far positions from overflowing.
    const int64_t px = int64_t{x} - lock.origin_x, py = int64_t{y} - lock.origin_y;
    const bool inside = px >= 0 && py >= 0 && px < lock.width && py < lock.height;
    // One byte is changed to the opposite of the background. For example, at 32 bits and px 10,
    // byte 40 of the row is set.
    if (inside) lock.memory[py * lock.pitch + px * format.bit_count / 8] = before == 0 ? 0xFF : 0;
    primary->Unlock();
    if (inside) {
      HideUntilNegative(facts, &net);
      const uint32_t after = system->gdi->GetPixel(probe, 16, 16);
      // If the byte written to surface memory no longer shows once the cursor is hidden again, the
      // result is true. Otherwise the pixel is put back to its background colour.
      if (after == before) {
        software = true;
      } else {
        system->gdi->SetPixel(probe, 16, 16, before);
      }
    }
  }

  facts->DestroyProbeWindow(probe);
  // Undoes every counted hide or show step, so the display count returns to its value before the
  // probe.
  for (; net < 0; ++net) facts->ShowCursor(true);
  for (; net > 0; --net) facts->ShowCursor(false);
  facts->SetCursor(previous);
  // The result is cached even when the second lock failed, and in that case it is false.
  g_probe = {true, cursor, lock.memory, format.bit_count, software};
  return software;
}

void ResetCursorProbe() {
  g_probe = CursorProbeCache{};
  g_cursor_size_known = false;
}

uint32_t HideCursorOver(int32_t x, int32_t y, int32_t width, int32_t height) {
  platform::WindowFacts* facts = System()->window;
  // The cursor is treated as a box of the system cursor size, starting at its position.
  if (!g_cursor_size_known) {
    g_cursor_width = facts->SystemMetric(platform::Metric::CURSOR_WIDTH);
    g_cursor_height = facts->SystemMetric(platform::Metric::CURSOR_HEIGHT);
    g_cursor_size_known = true;
  }
  int32_t cx = 0, cy = 0;
  // Returns 0, with no hide steps, when the cursor position cannot be read or the box misses the
  // rectangle.
  if (!facts->GetCursorPos(&cx, &cy)) return 0;
  const bool touches = int64_t{x} < int64_t{cx} + g_cursor_width && cx < int64_t{x} + width &&
                       int64_t{y} < int64_t{cy} + g_cursor_height && cy < int64_t{y} + height;
  if (!touches) return 0;
  int32_t net = 0;
  HideUntilNegative(facts, &net);
  // Returns the number of hide calls made, for ShowCursorTimes. For example, a display count of 0
  // takes one hide to reach -1, so this returns 1.
  return static_cast<uint32_t>(-net);
}

void ShowCursorTimes(uint32_t times) {
  platform::WindowFacts* facts = System()->window;
  for (uint32_t i = 0; i < times; ++i) facts->ShowCursor(true);
}

// ---- position and overlay ----

void UpdatePosition(VornBuffer* b, int32_t x, int32_t y) {
  if (!b) return;
  platform::WindowFacts* facts = System()->window;
  b->minimized = b->window && facts->IsIconic(b->window);
  // While the window is minimized, the stored positions are left as they were.
  if (b->minimized) return;
  int32_t sx = 0, sy = 0;
  if (b->window) facts->ClientToScreen(b->window, &sx, &sy);
  b->screen_x = sx + x, b->screen_y = sy + y;
  b->client_x = x, b->client_y = y;
  // Any move makes the next copy cover the whole picture.
  b->flags |= COPY_ALL;
  UpdateOverlayPlacement(b, OVERLAY_KEEP);
}

void UpdateOverlayPlacement(VornBuffer* b, uint32_t mode) {
  if (!b || !b->is_overlay || !b->surface) return;
  DirectDrawState& dd = TheDirectDrawState();
  platform::WindowFacts* facts = System()->window;
  if (b->window && facts->IsVisible(b->window)) {
    platform::Rect dest = {b->screen_x, b->screen_y,
                           b->screen_x + static_cast<int32_t>(b->display_width),
                           b->screen_y + static_cast<int32_t>(b->display_height)};
    platform::Rect source = {0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)};
    const int32_t screen_width = static_cast<int32_t>(b->screen_width);
    const int32_t screen_height = static_cast<int32_t>(b->screen_height);
    // Whatever is cut off the destination at a screen edge is cut from the source too. For
    // example, screen_x -20 gives source.left 20 and dest.left 0.
    if (dest.left <= 0) source.left = -b->screen_x, dest.left = 0;
    if (dest.top <= 0) source.top = -b->screen_y, dest.top = 0;
    if (dest.right > screen_width)
      source.right -= dest.right - screen_width, dest.right = screen_width;
    if (dest.bottom > screen_height) {
      source.bottom -= dest.bottom - screen_height, dest.bottom = screen_height;
    }
    // Rectangles that are empty but not inverted still go to UpdateOverlay; inverted ones fall
    // through to hide.
    if (dest.right >= dest.left && dest.bottom >= dest.top && source.right >= source.left &&
        source.bottom >= source.top) {
      // OVERLAY_KEEP leaves overlay_shown as it was; only HIDE and SHOW change it.
      if (mode == OVERLAY_HIDE) b->overlay_shown = false;
      if (mode == OVERLAY_SHOW) b->overlay_shown = true;
      const uint32_t flags = (b->overlay_shown ? platform::OVER_SHOW : platform::OVER_HIDE) |
                             platform::OVER_KEYDESTOVERRIDE;
      b->surface->UpdateOverlay(&source, dd.primary, &dest, flags, dd.key_colour);
      return;
    }
  }
  // When the window is absent or hidden, or the clipped rectangles are inverted, the overlay is
  // hidden with no rectangles.
  b->surface->UpdateOverlay(nullptr, dd.primary, nullptr, platform::OVER_HIDE, 0);
}

void AlignWindowPosition(int32_t* x, int32_t* y) {
  VornBuffer* b = CurrentBuffer();
  if (!b) return;
  if (x) {
    // The window position plus the border gives the client position, where the picture sits.
    int32_t v = b->border_x + *x;
    if (b->is_primary) {
      // For a primary buffer, the client is kept on screen: first pulled back so the picture fits,
      // then clamped at 0.
      if (int64_t{v} + b->width > b->screen_width) {
        v = static_cast<int32_t>(b->screen_width) - static_cast<int32_t>(b->width);
      }
      if (v < 0) v = 0;
    }
    const uint32_t bytes = b->screen_depth / 8;
    // The client x is rounded up to a multiple of 2, 8 or 4 pixels for 4, 3 or other bytes per
    // pixel. For example, border 4 and x 1 at 32 bits gives v 5, then 6, so x becomes 2. The
    // formula also rounds negative values up, so -3 becomes 0 with a step of 4.
    const int32_t step = bytes == 4 ? 2 : bytes == 3 ? 8 : 4;
    v += (step - v % step) % step;
    *x = v - b->border_x;
  }
  if (y) {
    // y is clamped for primary buffers like x, but it is not rounded.
    int32_t v = b->border_y + *y;
    if (b->is_primary) {
      if (int64_t{v} + b->height > b->screen_height) {
        v = static_cast<int32_t>(b->screen_height) - static_cast<int32_t>(b->height);
      }
      if (v < 0) v = 0;
    }
    *y = v - b->border_y;
  }
}

void ResetDisplayModeState() {
  // Clears the bookkeeping only; a changed display mode is not restored here.
  g_request = {0, 0, 0};
  g_mode_references = 0;
  g_mode_changed = false;
  g_screen_width = g_screen_height = g_screen_depth = g_bytes_per_pixel = 0;
  ResetCursorProbe();
}

}  // namespace vorn
