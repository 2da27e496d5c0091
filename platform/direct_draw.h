#pragma once
// A DirectDraw-like device: created from a library loaded at run time; a primary surface,
// overlay and off-screen surfaces, clippers, display modes. Results are DirectDraw's HRESULT
// values: 0 success, negative failure.
#include <cstdint>

#include "platform/window.h"

namespace vorn::platform {

inline constexpr int32_t DRAW_OK = 0;
inline constexpr int32_t DRAW_ERR_GENERIC = static_cast<int32_t>(0x80004005);
inline constexpr int32_t DRAW_ERR_CANTLOCKSURFACE = static_cast<int32_t>(0x887601B3);
inline constexpr int32_t DRAW_ERR_SURFACELOST = static_cast<int32_t>(0x887601C2);

// Cooperative levels.
inline constexpr uint32_t COOP_FULLSCREEN = 0x1;
inline constexpr uint32_t COOP_NORMAL = 0x8;
inline constexpr uint32_t COOP_EXCLUSIVE = 0x10;

// Overlay update flags.
inline constexpr uint32_t OVER_HIDE = 0x200;
inline constexpr uint32_t OVER_KEYDESTOVERRIDE = 0x800;
inline constexpr uint32_t OVER_SHOW = 0x4000;

// Driver FX capabilities (the dwFXCaps word).
inline constexpr uint32_t FXCAPS_BLTSHRINKX = 0x400;
inline constexpr uint32_t FXCAPS_BLTSHRINKXN = 0x800;
inline constexpr uint32_t FXCAPS_BLTSHRINKY = 0x1000;
inline constexpr uint32_t FXCAPS_BLTSHRINKYN = 0x2000;
inline constexpr uint32_t FXCAPS_BLTSTRETCHX = 0x4000;
inline constexpr uint32_t FXCAPS_BLTSTRETCHXN = 0x8000;
inline constexpr uint32_t FXCAPS_BLTSTRETCHY = 0x10000;
inline constexpr uint32_t FXCAPS_BLTSTRETCHYN = 0x20000;
inline constexpr uint32_t FXCAPS_OVERLAYSHRINKX = 0x80000;
inline constexpr uint32_t FXCAPS_OVERLAYSHRINKXN = 0x100000;
inline constexpr uint32_t FXCAPS_OVERLAYSHRINKY = 0x200000;
inline constexpr uint32_t FXCAPS_OVERLAYSHRINKYN = 0x400000;
inline constexpr uint32_t FXCAPS_OVERLAYSTRETCHX = 0x800000;
inline constexpr uint32_t FXCAPS_OVERLAYSTRETCHXN = 0x1000000;
inline constexpr uint32_t FXCAPS_OVERLAYSTRETCHY = 0x2000000;
inline constexpr uint32_t FXCAPS_OVERLAYSTRETCHYN = 0x4000000;

constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
inline constexpr uint32_t FOURCC_YV12 = MakeFourCc('Y', 'V', '1', '2');
inline constexpr uint32_t FOURCC_YUY2 = MakeFourCc('Y', 'U', 'Y', '2');
inline constexpr uint32_t FOURCC_UYVY = MakeFourCc('U', 'Y', 'V', 'Y');

// A surface's pixel format: a FOURCC code, or RGB bit count and masks (alpha_mask 0 without
// alpha).
struct SurfaceFormat {
  uint32_t fourcc = 0;
  uint32_t bit_count = 0;
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
};

// What a lock hands out. The surface's top-left pixel lies at (origin_x, origin_y) on the screen:
// (0, 0) for a primary surface that is the whole screen, the window's client origin where the
// "primary" surface is one window's picture.
struct SurfaceLock {
  uint8_t* memory = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;  // pixels
  int32_t origin_x = 0, origin_y = 0;
};

enum class SurfaceKind : uint32_t {
  OVERLAY,           // DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY
  OFFSCREEN_VIDEO,   // DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY
  OFFSCREEN_SYSTEM,  // DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY
};

class DirectDrawClipper {
 public:
  virtual int32_t SetWindow(Window* window) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~DirectDrawClipper() = default;
};

class DirectDrawSurface {
 public:
  // Locks the whole surface, waiting while the device is busy (DDLOCK_WAIT).
  virtual int32_t Lock(SurfaceLock* lock) = 0;
  virtual int32_t Unlock() = 0;
  virtual int32_t Restore() = 0;
  virtual int32_t GetPixelFormat(SurfaceFormat* format) = 0;
  // Attaches a clipper (nullptr detaches).
  virtual int32_t SetClipper(DirectDrawClipper* clipper) = 0;
  // Blt with DDBLT_WAIT from `source` (its `source_rect`) to `dest` of this surface.
  virtual int32_t Blt(const Rect& dest, DirectDrawSurface* source, const Rect& source_rect) = 0;
  // Blt with DDBLT_COLORFILL | DDBLT_WAIT.
  virtual int32_t ColorFill(const Rect& dest, uint32_t colour) = 0;
  // UpdateOverlay of this overlay onto `dest_surface`. Rectangles may be null (hiding). With
  // OVER_KEYDESTOVERRIDE the destination colour key is `key_colour` (low and high values).
  virtual int32_t UpdateOverlay(const Rect* source, DirectDrawSurface* dest_surface,
                                const Rect* dest, uint32_t flags, uint32_t key_colour) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~DirectDrawSurface() = default;
};

class DirectDraw {
 public:
  // The driver's FX capability word (GetCaps, driver caps).
  virtual int32_t GetFxCaps(uint32_t* fx_caps) = 0;
  virtual int32_t SetCooperativeLevel(Window* window, uint32_t flags) = 0;
  virtual int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t depth) = 0;
  virtual int32_t CreatePrimarySurface(DirectDrawSurface** surface) = 0;
  // An overlay or off-screen surface of width x height; fourcc 0 takes the display's format.
  virtual int32_t CreateSurface(SurfaceKind kind, uint32_t width, uint32_t height, uint32_t fourcc,
                                DirectDrawSurface** surface) = 0;
  virtual int32_t CreateClipper(DirectDrawClipper** clipper) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~DirectDraw() = default;
};

// The DirectDraw library, loaded at run time.
class DirectDrawLibrary {
 public:
  virtual ~DirectDrawLibrary() = default;
  // Loads the library (no critical-error boxes while loading) and finds its create entry.
  virtual bool Load() = 0;
  // DirectDrawCreate(NULL) through the loaded entry.
  virtual int32_t Create(DirectDraw** direct_draw) = 0;
};

}  // namespace vorn::platform
