#pragma once
// Draws the statistics line into its band of the player's window: yellow text of the player's own
// font on black, centred on the band's middle. The line is drawn into a 32-bit DIB section of the
// band's size and copied onto the window unscaled.
#include <cstdint>
#include <string_view>

#include "platform/gdi.h"

namespace vorn {

inline constexpr uint32_t STATS_TEXT_COLOUR = 0xFFFF00;  // red 255, green 255, blue 0 (0xRRGGBB)

class StatsLinePainter {
 public:
  StatsLinePainter() = default;
  StatsLinePainter(const StatsLinePainter&) = delete;
  StatsLinePainter& operator=(const StatsLinePainter&) = delete;
  ~StatsLinePainter() { Release(); }

  // Fills the band (client coordinates) black and draws the text in it: horizontally centred on
  // half the band's right edge, top-aligned. False when the drawing surface could not be made.
  bool Draw(platform::Window* window, const platform::Rect& band, std::string_view text);
  // Puts the line last drawn on the window again (after a paint filled its band black); false
  // when nothing was drawn on that window yet.
  bool Repaint(platform::Window* window);
  // Gives back the drawing surface (before the window or the display devices go away).
  void Release();

 private:
  platform::MemoryDc* dc_ = nullptr;
  platform::DibSection* dib_ = nullptr;
  uint8_t* bits_ = nullptr;
  platform::Window* window_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  platform::Rect band_{};
};

}  // namespace vorn
