#pragma once
// Finding and rewriting the switch text of a player program: string resource 16 of a Windows
// program (in the string table of its resource section, UTF-16, 512 characters), or the fixed area
// behind its marker in other programs (512 bytes).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::tool {

// Where the switch text lies in a program file.
struct SwitchTextPlace {
  bool windows_resource = false;  // UTF-16 string 16 of a PE resource section; else bytes
  std::vector<size_t> offsets;    // file offsets of the 512 characters (one per language)
};

// Finds the switch text in the program's bytes; false (with the reason in *error) when there is
// none.
bool FindSwitchText(const std::vector<uint8_t>& program, SwitchTextPlace* place,
                    std::string* error);

// Writes `text` followed by '~' up to 512 characters at every offset of the place.
void WriteSwitchText(std::vector<uint8_t>* program, const SwitchTextPlace& place,
                     std::string_view text);

// Reads the switch text back: up to the first '~' (the first language of a resource).
std::string ReadSwitchText(const std::vector<uint8_t>& program, const SwitchTextPlace& place);

}  // namespace vorn::tool
