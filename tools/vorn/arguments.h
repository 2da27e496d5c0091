#pragma once
// The value parsers every vorn command shares: numbers, frame ranges and ids.
#include <cstdint>

namespace vorn::tool {

// A decimal number of at most 9 digits filling the whole text, from lo to hi.
bool ParseNumber(const char* text, uint32_t lo, uint32_t hi, uint32_t* value);

// Forms of a range besides "A-B".
inline constexpr uint32_t RANGE_OPEN_END = 1;  // "A-": from A to the end (last = 0xFFFFFFFF)
inline constexpr uint32_t RANGE_SINGLE = 2;    // "A": A alone

// A range of frames counted from 1: "A-B" with 1 <= A <= B, and the `forms` asked for.
bool ParseRange(const char* text, uint32_t forms, uint32_t* first, uint32_t* last);

// A 32-bit id: decimal, or 0x-hex of at most 8 digits.
bool ParseId(const char* text, uint32_t* id);

}  // namespace vorn::tool
