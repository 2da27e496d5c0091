#pragma once
// Movies that are not files of their own: a movie stored at a byte offset inside a larger file,
// named "path|N", and a movie appended to the player program itself, named ":N" (the name a
// self-playing copy of the program carries in its switch text).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace vorn {

struct VornMovie;

inline constexpr const char* ERROR_OPENING_EXE = "Error opening EXE file.";
inline constexpr const char* ERROR_OPENING_OTHER_FILE = "Error opening file.";

// 1 for a name that starts with ':' or contains '|'.
bool IsEmbeddedName(std::string_view name);

// The file and offset a name with an offset stands for.
struct EmbeddedName {
  std::string path;        // the program's own file for ":N", else the text before '|'
  int64_t offset = 0;      // N: decimal, blanks and tabs skipped, optional sign
  const char* error_text;  // the text shown when the file cannot be opened
};
EmbeddedName ParseEmbeddedName(std::string_view name, std::string_view program_path);

// An open embedded movie and the file handle the player opened for it. The player keeps the handle
// for as long as the movie is open and closes it after closing the movie (CloseEmbedded).
struct EmbeddedMovie {
  VornMovie* movie = nullptr;
  platform::FileHandle file = platform::INVALID_FILE;
};

// Opens the movie at the name's offset with `open_flags` (plus the borrowed-handle flag). On
// failure the movie is null, nothing stays open and LastError() holds the reason.
EmbeddedMovie OpenEmbedded(std::string_view name, uint32_t open_flags,
                           std::string_view program_path);
// Closes the movie, then its file.
void CloseEmbedded(EmbeddedMovie* embedded);

}  // namespace vorn
