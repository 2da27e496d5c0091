// vornplay_card_picture: draws the player's closing-card picture (224 x 252: the name in large
// block letters of the player's own font, the maker's site and a hint on a blue background) and
// writes it as a binary PPM to standard output. The picture is kept in the repository as
// player/card/closing_card_1.png, which the build encodes into the card movie; after a change
// here, make it again with
//   build/tools/vornplay_card_picture | convert ppm:- PNG24:player/card/closing_card_1.png
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "player/closing_card.h"
#include "player/statistics_font.h"

namespace {

constexpr int32_t kWidth = vorn::CLOSING_CARD_WIDTH, kHeight = vorn::CLOSING_CARD_HEIGHT;

// Draws the text centred horizontally with its top at y.
void Centred(const vorn::FontCanvas& canvas, int32_t y, std::string_view text, uint32_t colour,
             int32_t scale, int32_t shadow = 0, uint32_t shadow_colour = 0) {
  const int32_t width = vorn::FontTextWidth(text) * scale - scale;  // no space after the last
  const int32_t x = (kWidth - width) / 2;
  if (shadow) vorn::DrawFontText(canvas, x + shadow, y + shadow, text, shadow_colour, scale);
  vorn::DrawFontText(canvas, x, y, text, colour, scale);
}

void Fill(std::vector<uint32_t>* pixels, int32_t top, int32_t bottom, uint32_t colour) {
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) (*pixels)[y * kWidth + x] = colour;
  }
}

}  // namespace

int main() {
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  Fill(&pixels, 0, kHeight, 0x14407A);            // deep blue
  Fill(&pixels, 0, 6, 0xF0C020);                  // a gold edge at the top
  Fill(&pixels, kHeight - 6, kHeight, 0xF0C020);  // and at the bottom
  const vorn::FontCanvas canvas = {pixels.data(), kWidth, kHeight, kWidth};
  Centred(canvas, 16, "Vorn", 0xFFD23C, 8, 3, 0x0A1E3C);
  Centred(canvas, 90, "Play", 0xFFFFFF, 8, 3, 0x0A1E3C);
  Fill(&pixels, 168, 170, 0x6E9CD2);  // a rule under the name
  std::string_view site = vorn::MAKER_SITE;
  if (const size_t scheme = site.find("://"); scheme != std::string_view::npos) {
    site.remove_prefix(scheme + 3);
  }
  Centred(canvas, 180, site, 0xAAD2FF, 2);
  Centred(canvas, 212, "click to visit", 0xC8C8C8, 1);

  std::printf("P6\n%d %d\n255\n", kWidth, kHeight);
  for (const uint32_t p : pixels) {
    std::putchar(static_cast<int>(p >> 16 & 0xFF));
    std::putchar(static_cast<int>(p >> 8 & 0xFF));
    std::putchar(static_cast<int>(p & 0xFF));
  }
  return 0;
}
