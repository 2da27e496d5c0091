#pragma once
#include <cstdint>

namespace vorn {

inline constexpr uint32_t LAST_ERROR_CHARS = 255;

// The process-wide last-error text (at most LAST_ERROR_CHARS characters): every failed movie or
// buffer open leaves its reason here.
const char* LastError();
void SetLastError(const char* text);

}  // namespace vorn
