#pragma once
// The display buffer: the surface a movie is shown through (a DirectDraw-like primary, overlay or
// off-screen surface, or a GDI-like DIB section), tied to the player's window, with its ten
// blitting styles. Main thread only; the current buffer and the DirectDraw state are
// process-wide.
#include <cstdint>

#include "base/format.h"  // ERROR_OUT_OF_MEMORY
#include "platform/display_system.h"

namespace vorn {

// Surface flags (VornBuffer::flags); bits 0-3 hold the surface's PixelFormat and 0x80000000 is
// COPY_ALL (display/convert.h).
inline constexpr uint32_t BUF_FORMAT_MASK = 0xF;
inline constexpr uint32_t BUF_SCREEN_DIRECT = 0x4000000;
inline constexpr uint32_t BUF_STRETCH = 0x8000000;

// BufferOpenOptions bits.
inline constexpr uint32_t BUFFER_STYLE_MASK = 0x1F;
inline constexpr uint32_t BUFFER_CHANGE_MODE = 0x800000;
inline constexpr uint32_t BUFFER_STRETCH_MASK = 0xFF000000;

// Stretch kinds: one bit per kind of scaling, in BufferOpenOptions and the capability words.
inline constexpr uint32_t STRETCH_X_ENLARGE_INTEGER = 0x80000000;
inline constexpr uint32_t STRETCH_X_ENLARGE = 0x40000000;
inline constexpr uint32_t STRETCH_X_REDUCE_INTEGER = 0x20000000;
inline constexpr uint32_t STRETCH_X_REDUCE = 0x10000000;
inline constexpr uint32_t STRETCH_Y_ENLARGE_INTEGER = 0x08000000;
inline constexpr uint32_t STRETCH_Y_ENLARGE = 0x04000000;
inline constexpr uint32_t STRETCH_Y_REDUCE_INTEGER = 0x02000000;
inline constexpr uint32_t STRETCH_Y_REDUCE = 0x01000000;
inline constexpr uint32_t STRETCH_ALL = 0xFF000000;

// Blitting styles.
enum BlitStyle : uint32_t {
  STYLE_AUTOMATIC = 0,
  STYLE_PRIMARY = 1,
  STYLE_DIB = 2,
  STYLE_YV12_OVERLAY = 3,
  STYLE_YUY2_OVERLAY = 4,
  STYLE_UYVY_OVERLAY = 5,
  STYLE_YV12_OFFSCREEN = 6,
  STYLE_YUY2_OFFSCREEN = 7,
  STYLE_UYVY_OFFSCREEN = 8,
  STYLE_RGB_VIDEO = 9,
  STYLE_RGB_SYSTEM = 10,
  STYLE_COUNT = 11
};

// Texts left in the last error by a failed open.
inline constexpr const char* ERROR_NO_DIRECTDRAW = "DirectDraw is not available";
inline constexpr const char* ERROR_VIDEO_MODE = "Video mode not supported.";
inline constexpr const char* ERROR_256_COLOURS = "256 color mode not supported.";
inline constexpr const char* ERROR_NO_STYLE = "No capable blitting style available.";
inline constexpr const char* ERROR_NO_DIB = "Unable to create DIBSection.";

struct VornBuffer {
  uint32_t width, height;                // buffer size (the movie's display size)
  uint32_t window_width, window_height;  // outer window size for a client of the display size
  uint32_t flags;                        // surface flags
  uint8_t* bits;                         // destination memory while locked
  int32_t pitch;
  int32_t border_x, border_y;  // client origin minus window origin
  uint32_t screen_width, screen_height, screen_depth;
  uint32_t frame_width, frame_height;  // non-client width and height of the window
  uint32_t stretch_caps;               // capability word of the style
  uint32_t display_width, display_height;
  platform::DirectDrawSurface* surface;
  platform::DirectDrawClipper* clipper;
  int32_t screen_x, screen_y;  // screen position of the picture
  int32_t client_x, client_y;  // its position inside the client area
  platform::Window* window;
  bool minimized;
  bool is_overlay, is_offscreen, overlay_shown;
  bool cursor_guard;
  uint32_t cursor_hidden;
  uint8_t* locked_memory;
  uint32_t style;
  bool is_primary;
  bool owns_directdraw;
  bool changed_mode;
  platform::DibSection* dib;
  uint8_t* dib_bits;
  int32_t dib_pitch;
  platform::DibInfo* dib_info;
  platform::MemoryDc* memory_dc;
  int32_t surface_origin_x, surface_origin_y;  // screen position of the locked surface's memory
};

// A rectangle of the buffer, in buffer pixels.
struct BufferRect {
  int32_t x, y, width, height;
};

// The devices the display output uses; nullptr puts the system's back. Tests install fakes.
// Returns the devices installed before (nullptr: the system's).
platform::DisplaySystem* SetDisplaySystem(platform::DisplaySystem* system);
platform::DisplaySystem* CurrentDisplaySystem();

// Process-wide open settings: the BufferOpenOptions word and the player's window.
void SetBufferOpenOptions(uint32_t options);
uint32_t BufferOpenOptions();
void SetBufferWindow(platform::Window* window);

// Opens a buffer of width x height for the player's window; nullptr with the last-error text set
// (no text for a zero size). The opened buffer becomes the current one.
VornBuffer* OpenBuffer(uint32_t width, uint32_t height);
void CloseBuffer(VornBuffer* buffer);
bool LockBuffer(VornBuffer* buffer);
bool UnlockBuffer(VornBuffer* buffer);
// Shows the current buffer: the listed rectangles, or the whole picture for an empty list.
bool BlitBuffer(const BufferRect* rects, uint32_t count);
// Fills the current buffer with black for its format.
bool ClearBuffer();
// The size the picture is shown at; 0 means the screen's. False when a size was refused.
bool SetDisplaySize(uint32_t width, VornBuffer* buffer, uint32_t height);
// The current buffer's style name; empty without a buffer.
const char* GetStyleName();
// The current buffer (the last one opened and not closed), or nullptr.
VornBuffer* CurrentBuffer();
void SetCurrentBuffer(VornBuffer* buffer);

// Names of the styles 1-10 (empty for others).
const char* StyleName(uint32_t style);
// The PixelFormat of a DirectDraw surface format, or -1 when unsupported.
int32_t SurfacePixelFormat(const platform::SurfaceFormat& format);
// Whether a DirectDraw state is up, and its reference count.
bool DirectDrawUp();
uint32_t DirectDrawReferences();
// The overlay key colour of the DirectDraw state.
uint32_t OverlayKeyColour();

}  // namespace vorn
