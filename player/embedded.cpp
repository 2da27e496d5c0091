#include "player/embedded.h"

#include "base/format.h"
#include "core/movie.h"

namespace vorn {

namespace {

// A decimal number as the C library reads it: leading blanks and tabs, an optional sign, digits.
int64_t ReadOffset(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  uint64_t value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value < (uint64_t{1} << 40)) {
    value = value * 10 + static_cast<uint64_t>(text[p++] - '0');
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace

bool IsEmbeddedName(std::string_view name) {
  return (!name.empty() && name[0] == ':') || name.find('|') != std::string_view::npos;
}

EmbeddedName ParseEmbeddedName(std::string_view name, std::string_view program_path) {
  EmbeddedName result;
  if (!name.empty() && name[0] == ':') {
    result.path = program_path;
    result.error_text = ERROR_OPENING_EXE;
    result.offset = ReadOffset(name.substr(1));
  } else {
    const size_t bar = name.find('|');
    result.path = name.substr(0, bar);
    result.error_text = ERROR_OPENING_OTHER_FILE;
    result.offset = bar == std::string_view::npos ? 0 : ReadOffset(name.substr(bar + 1));
  }
  return result;
}

EmbeddedMovie OpenEmbedded(std::string_view name, uint32_t open_flags,
                           std::string_view program_path) {
  const EmbeddedName where = ParseEmbeddedName(name, program_path);
  EmbeddedMovie result;
  const platform::FileHandle file = platform::OpenFileForReading(where.path.c_str(), false);
  if (file == platform::INVALID_FILE) {
    SetLastError(where.error_text);
    return result;
  }
  // The reader takes the handle's position as the movie's first byte, so every offset inside the
  // movie stays relative to the movie.
  if (platform::SeekFile(file, where.offset, platform::SeekFrom::BEGIN) < 0) {
    // No such position (a negative offset): there is no movie there, rather than the file's start.
    platform::CloseFile(file);
    SetLastError(ERROR_NOT_VORN);
    return result;
  }
  platform::FileHandle handle = file;
  VornMovie* movie = OpenMovie(&handle, open_flags | OPEN_FROM_HANDLE);
  if (!movie) {
    platform::CloseFile(file);
    return result;
  }
  result.movie = movie;
  result.file = file;
  return result;
}

void CloseEmbedded(EmbeddedMovie* embedded) {
  CloseMovie(embedded->movie);
  embedded->movie = nullptr;
  platform::CloseFile(embedded->file);
  embedded->file = platform::INVALID_FILE;
}

}  // namespace vorn
