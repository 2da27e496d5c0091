#include "player/closing_card.h"

namespace vorn {

// The program without a built-in card. The generated card data defines this function instead.
ClosingCardBytes ClosingCardImage() {
  return {};
}

}  // namespace vorn
