# Writes a C++ source holding a file's bytes as the player's closing-card image.
#   cmake -DIN=closing_card.vrn -DOUT=closing_card_image.cpp -P embed_card.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed_card: ${IN} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.part" "// Made by the build from the closing-card picture (player/card/): do not edit.
#include \"player/closing_card.h\"

namespace vorn {

namespace {

alignas(4) const uint8_t kClosingCard[] = {
    ${bytes}
};

}  // namespace

ClosingCardBytes ClosingCardImage() {
  return {kClosingCard, static_cast<uint32_t>(sizeof(kClosingCard))};
}

}  // namespace vorn
")
file(RENAME "${OUT}.part" "${OUT}")
