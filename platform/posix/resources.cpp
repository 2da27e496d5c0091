// POSIX programs carry no string resources; the program's own path comes from /proc.
#include "platform/resources.h"

#include <unistd.h>

namespace vorn::platform {

int32_t LoadProgramString(uint32_t, char*, uint32_t) {
  return -1;
}

std::string ProgramFilePath() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace vorn::platform
