// Terminal detection on POSIX.
#include "platform/terminal.h"

#include <unistd.h>

namespace vorn::platform {

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void UseBinaryStandardStreams() {}

}  // namespace vorn::platform
