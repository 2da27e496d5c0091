#include "base/last_error.h"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {
char g_last_error[LAST_ERROR_CHARS + 1];
}  // namespace

const char* LastError() {
  return g_last_error;
}

void SetLastError(const char* text) {
  if (!text) text = "";
  const size_t length = std::min(std::strlen(text), size_t{LAST_ERROR_CHARS});
  std::memmove(g_last_error, text, length);  // the text may be the buffer itself
  g_last_error[length] = '\0';
}

}  // namespace vorn
