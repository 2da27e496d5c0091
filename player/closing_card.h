#pragma once
// The closing card: a small one-frame movie built into the program, shown centred for a moment
// after the last movie. Clicking it opens the maker's web site.
#include <cstdint>
#include <string>

namespace vorn {

struct VornMovie;

inline constexpr uint32_t CLOSING_CARD_MS = 2250;
inline constexpr uint32_t CLOSING_CARD_WIDTH = 224;
inline constexpr uint32_t CLOSING_CARD_HEIGHT = 252;

// The maker's web site, and the query the card's link adds to it.
inline constexpr const char* MAKER_SITE = "https://vornplay.example";
inline constexpr const char* CLOSING_CARD_QUERY = "?from=vornplay&ver=1.9L";
std::string ClosingCardLink();

// The card movie's bytes (a complete movie, 4-byte aligned). The build generates them with the
// encoder from the card picture and links them in place of closing_card_data.cpp, which carries
// no card: then size is 0 and the card is skipped.
struct ClosingCardBytes {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};
ClosingCardBytes ClosingCardImage();

// Opens the card from the program's memory; null when the program carries none or it does not
// open (the window then closes at once).
VornMovie* OpenClosingCard();
// Opens a card image given by the caller (the same open, for a card made elsewhere).
VornMovie* OpenClosingCard(const ClosingCardBytes& image);

// Where the card goes inside a buffer of the given size: the video position moved by half the
// room around the card in each direction.
struct CardPosition {
  int32_t x, y;
};
CardPosition CentreClosingCard(int32_t pos_x, int32_t pos_y, uint32_t buffer_width,
                               uint32_t buffer_height);

}  // namespace vorn
