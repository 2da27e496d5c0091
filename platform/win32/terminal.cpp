// Console detection and standard stream modes on Windows.
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace vorn::platform {

bool StandardErrorIsTerminal() {
  // Only a console handle has a console mode; files and pipes do not.
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) != 0;
}

}  // namespace vorn::platform

namespace vorn::platform {

void UseBinaryStandardStreams() {
  // The C library starts them in text mode, which turns "\n" into "\r\n" and stops reading at
  // a byte 26.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace vorn::platform
