/*
 * Turns command-line text into numbers: ParseNumber reads plain decimals, ParseRange splits the
 * text at its first dash and runs ParseNumber on each side, and ParseId reads decimal or 0x-hex.
 * ParseNumber and ParseId write their output only on success, but ParseRange can leave `*first`
 * written when it then fails, as with "5-3".
 */
#include "tools/vorn/arguments.h"

#include <cstring>
#include <string>

namespace vorn::tool {

bool ParseNumber(const char* text, uint32_t lo, uint32_t hi, uint32_t* value) {
  // Nine digits at most keep the value at or below 999999999, so the multiplication below cannot
  // overflow 32 bits; "4294967296" is refused here on its length.
  if (!text || !*text || std::strlen(text) > 9) return false;
  uint32_t result = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    result = result * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (result < lo || result > hi) return false;
  *value = result;
  return true;
}

bool ParseRange(const char* text, uint32_t forms, uint32_t* first, uint32_t* last) {
  constexpr uint32_t kMost = 999999999;
  if (!text) return false;
  const char* dash = std::strchr(text, '-');
  if (!dash) {
    if (!(forms & RANGE_SINGLE) || !ParseNumber(text, 1, kMost, first)) return false;
    *last = *first;
    return true;
  }
  // "-5" gives an empty head, which ParseNumber refuses; "3--4" fails on the second side, since
  // "-4" is not a digit.
  const std::string head(text, dash);
  if (!ParseNumber(head.c_str(), 1, kMost, first)) return false;
  if (dash[1] == '\0') {
    if (!(forms & RANGE_OPEN_END)) return false;
    *last = 0xFFFFFFFFu;
    return true;
  }
  return ParseNumber(dash + 1, 1, kMost, last) && *last >= *first;
}

bool ParseId(const char* text, uint32_t* id) {
  if (!text || !*text) return false;
  uint64_t value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* digits = text + 2;
    // Eight hex digits at most keep the value within 32 bits.
    if (!*digits || std::strlen(digits) > 8) return false;
    for (const char* p = digits; *p; ++p) {
      uint32_t digit;
      if (*p >= '0' && *p <= '9') {
        digit = static_cast<uint32_t>(*p - '0');
      } else if (*p >= 'a' && *p <= 'f') {
        digit = static_cast<uint32_t>(*p - 'a' + 10);
      } else if (*p >= 'A' && *p <= 'F') {
        digit = static_cast<uint32_t>(*p - 'A' + 10);
      } else {
        return false;
      }
      value = value * 16 + digit;
    }
  } else {
    for (const char* p = text; *p; ++p) {
      if (*p < '0' || *p > '9') return false;
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Checked after each digit: the value is at most 0xFFFFFFFF before it is multiplied by 10,
      // so the 64-bit sum cannot overflow; "4294967296" fails on its last digit.
      if (value > 0xFFFFFFFFu) return false;
    }
  }
  *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace vorn::tool
