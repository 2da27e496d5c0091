#pragma once
// The program's own switch text (string resource 16 of the Windows program): 512 characters, '~'
// after the text, kept in the program file right behind a marker so that a tool can find and
// rewrite it in a copy of the program (a self-playing copy carries ":offset" of its appended movie
// and its switches there).
#include <cstdint>
#include <string>

namespace vorn {

inline constexpr uint32_t SWITCH_AREA_CHARS = 512;
// The marker, without its terminating zero, immediately followed by the area.
inline constexpr char SWITCH_AREA_MARKER[] = "<<VornPlay switch text 16>>";
inline constexpr uint32_t SWITCH_AREA_MARKER_CHARS = sizeof(SWITCH_AREA_MARKER) - 1;

// The area as it lies in this program (writable, so that tests can play a patched copy).
char* ProgramSwitchArea();

// The switch text: the area up to the first '~', at most 510 characters.
std::string ProgramSwitchText();

}  // namespace vorn
