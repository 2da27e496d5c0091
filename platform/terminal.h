#pragma once

namespace vorn::platform {

// Whether the process's standard error stream is an interactive terminal (so that a progress
// display that rewrites its line makes sense there).
bool StandardErrorIsTerminal();

}  // namespace vorn::platform
