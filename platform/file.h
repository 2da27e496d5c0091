#pragma once
#include <cstdint>

namespace vorn::platform {

// An operating-system file handle (a file descriptor on POSIX, a HANDLE on Windows), carried as a
// pointer-sized integer so that the library can store and compare it without system headers.
using FileHandle = intptr_t;
inline constexpr FileHandle INVALID_FILE = -1;

enum class SeekFrom { BEGIN, CURRENT };

// Opens an existing file for sequential reading. share_write asks to tolerate another program that
// still has the file open for writing (Windows refuses that by default; POSIX always allows it, so
// the flag changes nothing there). Returns INVALID_FILE on failure.
FileHandle OpenFileForReading(const char* name, bool share_write);

// Reads up to size bytes at the current position; returns the bytes read, fewer than size only at
// the end of the file or on an error.
uint32_t ReadFileBytes(FileHandle file, void* destination, uint32_t size);

// Moves the file position; returns the new absolute position, or -1 on failure.
int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from);

// The current absolute position, or -1.
inline int64_t FilePosition(FileHandle file) {
  return SeekFile(file, 0, SeekFrom::CURRENT);
}

// Closes the handle; INVALID_FILE is ignored.
void CloseFile(FileHandle file);

}  // namespace vorn::platform
