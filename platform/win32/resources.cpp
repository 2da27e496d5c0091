// The program's string resources and its own path on Windows.
#include "platform/resources.h"

#include <windows.h>

namespace vorn::platform {

int32_t LoadProgramString(uint32_t id, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  const int loaded = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, static_cast<int>(size));
  return loaded > 0 ? loaded : 0;
}

std::string ProgramFilePath() {
  char path[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof(path));
  // A full buffer means the path was cut short: no path rather than a wrong one.
  if (length == 0 || length >= sizeof(path)) return std::string();
  return std::string(path, length);
}

}  // namespace vorn::platform
