/*
 * Builds the closing card's web link, opens the card movie from bytes held in memory, and works
 * out where the card sits centred inside a display buffer.
 */
#include "player/closing_card.h"

#include "core/movie.h"

namespace vorn {

std::string ClosingCardLink() {
  return std::string(MAKER_SITE) + CLOSING_CARD_QUERY;
}

VornMovie* OpenClosingCard(const ClosingCardBytes& image) {
  // With no built-in card the size is 0, so the result is null instead of an attempt to open empty
  // bytes.
  if (!image.bytes || image.size == 0) return nullptr;
  return OpenMovie(image.bytes, OPEN_FROM_MEMORY);
}

VornMovie* OpenClosingCard() {
  return OpenClosingCard(ClosingCardImage());
}

CardPosition CentreClosingCard(int32_t pos_x, int32_t pos_y, uint32_t buffer_width,
                               uint32_t buffer_height) {
  CardPosition p;
  // The sizes are made signed so that a buffer smaller than the card gives a negative shift: a
  // width of 640 adds (640 - 224) / 2 = 208, while a width of 200 adds -12.
  p.x = pos_x + (static_cast<int32_t>(buffer_width) - static_cast<int32_t>(CLOSING_CARD_WIDTH)) / 2;
  p.y =
      pos_y + (static_cast<int32_t>(buffer_height) - static_cast<int32_t>(CLOSING_CARD_HEIGHT)) / 2;
  return p;
}

}  // namespace vorn
