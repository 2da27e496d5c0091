// Files on POSIX: plain descriptors, opened read-only.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vorn::platform {

// share_write is not used here: POSIX never blocks a reader because another program is writing the
// file.
FileHandle OpenFileForReading(const char* name, bool /*share_write*/) {
  if (!name) return INVALID_FILE;
  int fd;
  // The open is retried while a signal interrupts it (EINTR); any other failure gives
  // INVALID_FILE.
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_FILE;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

uint32_t ReadFileBytes(FileHandle file, void* destination, uint32_t size) {
  if (file == INVALID_FILE) return 0;
  auto* out = static_cast<char*>(destination);
  uint32_t done = 0;
  // One read may return fewer bytes than asked, so it loops until size bytes arrive. End of file
  // (0) or any error but EINTR stops it with what it has: asking for 100 bytes with 30 left
  // returns 30.
  while (done < size) {
    const ssize_t got = ::read(static_cast<int>(file), out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == INVALID_FILE) return -1;
  const off_t result = ::lseek(static_cast<int>(file), static_cast<off_t>(offset),
                               from == SeekFrom::BEGIN ? SEEK_SET : SEEK_CUR);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

void CloseFile(FileHandle file) {
  if (file != INVALID_FILE) ::close(static_cast<int>(file));
}

}  // namespace vorn::platform
