#pragma once
// A GDI-like drawing device: DIB sections in a memory device context stretched onto a window,
// device capabilities, pixel probes and display settings.
#include <cstdint>

#include "platform/window.h"

namespace vorn::platform {

struct MemoryDc;    // a memory device context (opaque)
struct DibSection;  // a device-independent bitmap selected into a memory DC (opaque)

inline constexpr uint32_t DIB_BI_RGB = 0;
inline constexpr uint32_t DIB_BI_BITFIELDS = 3;

// Display settings fields.
inline constexpr uint32_t MODE_FIELD_DEPTH = 0x40000;
inline constexpr uint32_t MODE_FIELD_WIDTH = 0x80000;
inline constexpr uint32_t MODE_FIELD_HEIGHT = 0x100000;

// The 40-byte bitmap header, the three colour masks after it and room for 256 colour entries.
struct DibInfo {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top-down
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  uint32_t compression = DIB_BI_RGB;
  uint32_t image_size = 0;
  int32_t x_per_metre = 0, y_per_metre = 0;
  uint32_t colours_used = 0, colours_important = 0;
  uint32_t colours[256] = {};  // with DIB_BI_BITFIELDS: red, green and blue masks first
};

// One StretchBlt: source rectangle of the DIB to destination rectangle of the window's client.
struct StretchRect {
  int32_t dest_x, dest_y, dest_width, dest_height;
  int32_t source_x, source_y, source_width, source_height;
};

class GdiDevice {
 public:
  virtual ~GdiDevice() = default;
  // Planes times bits per pixel of the window's device context (nullptr: the screen's).
  virtual int32_t DisplayDepth(Window* window) = 0;
  // Reads the screen's 16-bit layout: a 1x1 compatible bitmap asked twice with GetDIBits. False
  // when the system cannot tell.
  virtual bool ProbeScreenMasks(uint32_t* compression, uint32_t* red_mask) = 0;
  // A memory DC compatible with the window's DC; nullptr on failure.
  virtual MemoryDc* CreateMemoryDc(Window* window) = 0;
  virtual void DeleteMemoryDc(MemoryDc* dc) = 0;
  // CreateDIBSection (DIB_RGB_COLORS) selected into `dc`; `bits` receives its memory.
  virtual DibSection* CreateDibSection(MemoryDc* dc, const DibInfo* info, uint8_t** bits) = 0;
  // Reselects the DC's previous bitmap and deletes the DIB section.
  virtual void DeleteDibSection(MemoryDc* dc, DibSection* dib) = 0;
  // GetDC of the window, colour-on-colour stretch mode, SRCCOPY stretches of every rectangle,
  // ReleaseDC.
  virtual bool StretchToWindow(Window* window, MemoryDc* dc, const StretchRect* rects,
                               uint32_t count) = 0;
  // Black pattern fill of a client rectangle.
  virtual bool FillBlack(Window* window, const Rect& rect) = 0;
  // Pixel probe on the window's DC, client coordinates; colours as 0x00BBGGRR.
  virtual uint32_t GetPixel(Window* window, int32_t x, int32_t y) = 0;
  virtual void SetPixel(Window* window, int32_t x, int32_t y, uint32_t colour) = 0;
  // ChangeDisplaySettings with the given MODE_FIELD_ fields in full-screen mode (the window is the one
  // that asked). True when the mode was set.
  virtual bool ChangeDisplayMode(Window* window, uint32_t width, uint32_t height, uint32_t depth,
                                 uint32_t fields) = 0;
  // ChangeDisplayMode(NULL, CDS_FULLSCREEN): back to the registry's mode.
  virtual void RestoreDisplayMode() = 0;
};

}  // namespace vorn::platform
