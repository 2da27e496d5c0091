#pragma once
// The program's own switch text: 512 characters, '~' after the text, which a tool rewrites in a
// copy of the program (a self-playing copy carries ":offset" of its appended movie and its switches
// there). The Windows program keeps it as its string resource 16; elsewhere it lies in the program
// file right behind a marker, in a fixed area of the program's data.
#include <cstdint>
#include <string>

namespace vorn {

inline constexpr uint32_t SWITCH_AREA_CHARS = 512;
// The string resource holding the text, and the bytes the resource is read into (terminating zero
// included), so at most 510 characters of it count.
inline constexpr uint32_t SWITCH_STRING_ID = 16;
inline constexpr uint32_t SWITCH_STRING_BYTES = 511;
// The marker, without its terminating zero, immediately followed by the area.
inline constexpr char SWITCH_AREA_MARKER[] = "<<VornPlay switch text 16>>";
inline constexpr uint32_t SWITCH_AREA_MARKER_CHARS = sizeof(SWITCH_AREA_MARKER) - 1;

// The area as it lies in this program (writable, so that tests can play a patched copy).
char* ProgramSwitchArea();

// The switch text: string resource 16 where programs carry string resources, else the area; up to
// the first '~', at most 510 characters.
std::string ProgramSwitchText();

}  // namespace vorn
