#pragma once
// The process-wide DirectDraw state shared by the display buffer and the display-mode services.
#include <cstdint>

#include "platform/display_system.h"

namespace vorn {

struct DirectDrawState {
  bool loaded = false;
  bool load_failed = false;  // the library could not be loaded: not tried again
  platform::DirectDraw* object = nullptr;
  platform::DirectDrawSurface* primary = nullptr;
  uint32_t references = 0;
  uint32_t overlay_caps = 0, blit_caps = 0;  // stretch capability words
  platform::SurfaceFormat primary_format;
  uint32_t bytes_per_pixel = 0;  // of the primary surface
  uint32_t screen_width = 0, screen_height = 0, screen_depth = 0;
  uint32_t key_colour = 0;  // the overlay's destination colour key
};

DirectDrawState& TheDirectDrawState();

// Starts the DirectDraw state or counts one more reference on it. False when it cannot be had.
bool StartDirectDraw(bool change_mode, platform::Window* window);
// One reference less; the last one releases the primary surface and the DirectDraw object.
void ReleaseDirectDraw();
// Drops every reference and forgets that loading failed (for tests).
void ResetDirectDrawState();

// Fills height rows of width pixels with black for `format`: zero bytes (row_bytes per row) for
// the palette, 24-bit, 32-bit without alpha and 16-bit colour layouts; luma 0 with chroma 128 for
// the packed YUV formats; luma 16 and chroma 128 for PF_YV12. Other formats are left as they are.
void FillSurfaceBlack(uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                      uint32_t format, uint32_t row_bytes);

}  // namespace vorn
