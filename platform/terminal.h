#pragma once

namespace vorn::platform {

// Whether the process's standard error stream is an interactive terminal (so that a progress
// display that rewrites its line makes sense there).
bool StandardErrorIsTerminal();

// Makes standard input, output and error pass bytes unchanged (no line-end translation), as every
// file the tools write. POSIX streams always do.
void UseBinaryStandardStreams();

}  // namespace vorn::platform
