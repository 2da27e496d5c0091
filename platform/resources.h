#pragma once
// What the program carries in its own file: its string resources (Windows programs keep their
// strings, icons and cursors in a resource section) and the full path of that file.
#include <cstdint>
#include <string>

namespace vorn::platform {

// The program's icon and its invisible cursor (resources of the Windows player, used by its window
// class).
inline constexpr uint32_t PROGRAM_ICON_ID = 101;
inline constexpr uint32_t PROGRAM_CURSOR_ID = 101;

// Loads string resource `id` of the program into `buffer` (at most size - 1 characters and a
// terminating zero). Returns the characters loaded, 0 when the program has no such string, or -1
// on a system whose programs keep no string resources (then nothing is written).
int32_t LoadProgramString(uint32_t id, char* buffer, uint32_t size);

// The full path of the program's own file; empty when the system does not tell.
std::string ProgramFilePath();

}  // namespace vorn::platform
