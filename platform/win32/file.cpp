// Files on Windows: kernel handles opened for sequential reading.
#include "platform/file.h"

#include <windows.h>

namespace vorn::platform {
namespace {

HANDLE ToHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FileHandle OpenFileForReading(const char* name, bool share_write) {
  if (!name) return INVALID_FILE;
  const DWORD share = FILE_SHARE_READ | (share_write ? FILE_SHARE_WRITE : 0);
  const HANDLE handle = ::CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  // INVALID_HANDLE_VALUE is all bits set, the same as INVALID_FILE.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return INVALID_FILE;
  return reinterpret_cast<FileHandle>(handle);
}

uint32_t ReadFileBytes(FileHandle file, void* destination, uint32_t size) {
  if (file == INVALID_FILE) return 0;
  auto* out = static_cast<char*>(destination);
  uint32_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!::ReadFile(ToHandle(file), out + done, size - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == INVALID_FILE) return -1;
  // SetFilePointer takes the offset as a signed low half and a signed high half.
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low = ::SetFilePointer(ToHandle(file), static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                                     from == SeekFrom::BEGIN ? FILE_BEGIN : FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

void CloseFile(FileHandle file) {
  if (file != INVALID_FILE) ::CloseHandle(ToHandle(file));
}

}  // namespace vorn::platform
