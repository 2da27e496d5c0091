#pragma once
// Display modes and the cursor around the display buffer: switching the display to the
// requested resolution and depth (and back), the picture's screen position, overlay placement,
// window alignment, and protecting a software cursor while frames are written into the screen.
// Main thread only; all state is process-wide.
#include <cstdint>

#include "display/display_buffer.h"
#include "platform/display_system.h"

namespace vorn {

// Depth search codes of the display-mode request.
inline constexpr uint32_t MODE_DEPTH_HIGH_COLOUR = 1;  // 16, then 32, then 24
inline constexpr uint32_t MODE_DEPTH_PREFER_TRUE = 2;  // 32, then 24, then 16
inline constexpr uint32_t MODE_DEPTH_TRUE_ONLY = 3;    // 32, then 24

// The requested display mode, used once (cleared after any attempt).
struct DisplayModeRequest {
  uint32_t mode_width, mode_height, mode_depth;
};
void SetDisplayModeRequest(uint32_t width, uint32_t height, uint32_t depth);
DisplayModeRequest CurrentModeRequest();

// The depths to try for a request depth; returns how many (the last one is the last tried).
uint32_t DepthCandidates(uint32_t mode_depth, uint32_t candidates[3]);

// Changes the mode through display settings when asked, reads the screen size and depth and
// takes a display-mode reference: 1. Declines (0) while a DirectDraw state is up.
int32_t ChangeModeGdi(platform::Window* window, bool change);
// One display-mode reference less; the last one restores a changed mode.
void ReleaseMode();
// The same search through the DirectDraw object's SetDisplayMode.
void SearchDisplayModeDirectDraw(platform::DirectDraw* direct_draw, platform::Window* window);
uint32_t DisplayModeReferences();
bool DisplayModeChanged();
// Screen facts read by ChangeModeGdi.
uint32_t ModeScreenWidth();
uint32_t ModeScreenHeight();
uint32_t ModeScreenDepth();
uint32_t ModeBytesPerPixel();

// True when the cursor is drawn in software into the primary surface, so that it must be hidden
// while the surface is written. Cached per cursor, surface memory and bit count.
bool ProbeCursorType(platform::DirectDrawSurface* primary, platform::Cursor* cursor);
// Forgets the probe cache (for tests).
void ResetCursorProbe();
// Hides the cursor when it touches the screen rectangle; the number of hides done.
uint32_t HideCursorOver(int32_t x, int32_t y, int32_t width, int32_t height);
void ShowCursorTimes(uint32_t times);

// Re-reads the window's state and the picture's screen position for a picture at (x, y) in the
// client area; marks the buffer for a whole copy.
void UpdatePosition(VornBuffer* buffer, int32_t x, int32_t y);
// Overlay modes.
inline constexpr uint32_t OVERLAY_KEEP = 0;
inline constexpr uint32_t OVERLAY_HIDE = 1;
inline constexpr uint32_t OVERLAY_SHOW = 2;
void UpdateOverlayPlacement(VornBuffer* buffer, uint32_t mode);
// Adjusts a proposed window position (either may be null) for the current buffer.
void AlignWindowPosition(int32_t* x, int32_t* y);

// Releases every display-mode and cursor state (for tests).
void ResetDisplayModeState();

}  // namespace vorn
