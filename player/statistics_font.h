#pragma once
// The player's own small bitmap font: 5 x 7 glyphs of the printable ASCII characters, drawn in
// cells of FONT_CELL_WIDTH x FONT_LINE_HEIGHT pixels. The statistics line is drawn with it (and the
// closing-card picture was made with it): built in, so that no font package is needed and the line
// looks the same, pixel for pixel, on every system.
#include <cstdint>
#include <string_view>

namespace vorn {

inline constexpr int32_t FONT_CELL_WIDTH = 6;    // 5 columns and one of space
inline constexpr int32_t FONT_LINE_HEIGHT = 10;  // one row above the glyph, 7 rows, two below

// The width of a text in pixels at scale 1.
int32_t FontTextWidth(std::string_view text);

// A picture of 32-bit pixels to draw into: `pitch` pixels from one row to the next.
struct FontCanvas {
  uint32_t* pixels;
  int32_t width, height, pitch;
};

// Draws the text with its cells' top-left corner at (x, y), every font pixel a square of
// `scale` x `scale` pixels of `colour`; what falls outside the canvas is left out. Characters
// outside the printable ASCII range are drawn as '?'.
void DrawFontText(const FontCanvas& canvas, int32_t x, int32_t y, std::string_view text,
                  uint32_t colour, int32_t scale = 1);

}  // namespace vorn
