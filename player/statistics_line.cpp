/*
 * Keeps one memory DC holding a 32-bit top-down DIB section the size of the band, rebuilt only
 * when the window or the band size changes. Draw clears it, draws the text with the built-in font
 * and hands off to Repaint, which copies the pixels to the window 1:1 and can be called again
 * without redrawing. Release deletes the section before its DC and clears every member, so the
 * next Draw rebuilds.
 */
#include "player/statistics_line.h"

#include <algorithm>

#include "display/display_buffer.h"
#include "player/statistics_font.h"

namespace vorn {

void StatsLinePainter::Release() {
  platform::GdiDevice* gdi = CurrentDisplaySystem()->gdi;
  if (dib_) gdi->DeleteDibSection(dc_, dib_);
  if (dc_) gdi->DeleteMemoryDc(dc_);
  dc_ = nullptr, dib_ = nullptr, bits_ = nullptr, window_ = nullptr;
  width_ = height_ = 0;
}

bool StatsLinePainter::Draw(platform::Window* window, const platform::Rect& band,
                            std::string_view text) {
  const int32_t width = band.right - band.left, height = band.bottom - band.top;
  if (width <= 0 || height <= 0) return false;
  platform::GdiDevice* gdi = CurrentDisplaySystem()->gdi;
  if (window != window_ || width != width_ || height != height_) {
    Release();
    dc_ = gdi->CreateMemoryDc(window);
    if (!dc_) return false;
    platform::DibInfo info;
    info.width = width;
    info.height = -height;  // rows top-down
    info.bit_count = 32;
    info.compression = platform::DIB_BI_BITFIELDS;
    info.colours[0] = 0xFF0000, info.colours[1] = 0xFF00, info.colours[2] = 0xFF;
    dib_ = gdi->CreateDibSection(dc_, &info, &bits_);
    if (!dib_ || !bits_) {
      Release();
      return false;
    }
    window_ = window, width_ = width, height_ = height;
  }
  uint32_t* pixels = reinterpret_cast<uint32_t*>(bits_);
  // Filling with 0 makes the band black and wipes the previous text.
  std::fill(pixels, pixels + int64_t{width} * height, 0u);
  // band.right / 2 is in client coordinates; subtracting band.left moves it into the section. For
  // a band of 0..600 and text 300 wide, x is 150.
  const int32_t x = band.right / 2 - FontTextWidth(text) / 2 - band.left;
  DrawFontText({pixels, width, height, width}, x, 0, text, STATS_TEXT_COLOUR);
  band_ = band;
  return Repaint(window);
}

bool StatsLinePainter::Repaint(platform::Window* window) {
  if (!dib_ || window != window_) return false;
  const platform::StretchRect copy = {band_.left, band_.top, width_, height_,
                                      0,          0,         width_, height_};
  return CurrentDisplaySystem()->gdi->StretchToWindow(window, dc_, &copy, 1);
}

}  // namespace vorn
