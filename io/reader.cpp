// The movie file reader: unbuffered header reads, and a read-ahead ring of whole 128 KiB chunks
// filled one chunk per step, from which frame packets are copied without taking a lock.
#include "io/reader.h"

#include <atomic>
#include <cstring>

#include "base/clock.h"
#include "base/memory.h"
#include "platform/time.h"

namespace vorn {
namespace {

// Words that the application's thread and the input service thread both touch are accessed
// atomically: buffered and free change only by atomic add and subtract, and so do the counters
// that the application reads without owning the reader (bytes_read and the read times).
uint32_t LoadWord(const uint32_t& word) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}
void StoreWord(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}
void AddWord(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).fetch_add(value, std::memory_order_acq_rel);
}
void SubtractWord(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).fetch_sub(value, std::memory_order_acq_rel);
}

void LockReader(VornReader* reader) {
  if (reader->Lock) reader->Lock(reader);
}
bool TryLockReader(VornReader* reader) {
  return reader->TryLock && reader->TryLock(reader) != 0;
}
void UnlockReader(VornReader* reader) {
  if (reader->Unlock) reader->Unlock(reader);
}

uint32_t Min(uint32_t a, uint32_t b) {
  return a < b ? a : b;
}

// Bytes of the movie from position to its end (0 at or beyond the end).
uint32_t BytesLeft(const VornReader* reader, uint32_t position) {
  return position < reader->file_size ? reader->file_size - position : 0;
}

bool SeekMovie(VornReader* reader, uint32_t offset) {
  const int64_t target = int64_t{reader->base_offset} + offset;
  return platform::SeekFile(reader->handle, target, platform::SeekFrom::BEGIN) == target;
}

// Makes a read of n bytes that started at clock value t0 take as long as it would on a device
// delivering simulated_speed bytes per second. Time owed is carried in pacing_balance: a read that
// was slower than the device leaves credit that later fast reads use up.
void SimulateSpeed(VornReader* reader, uint32_t n, uint32_t t0) {
  uint32_t now = Clock();
  const uint64_t owed_ms = uint64_t{n} * 1000 / reader->simulated_speed;
  int64_t balance = int64_t{reader->pacing_balance} + static_cast<int64_t>(owed_ms) -
                    static_cast<int64_t>(now - t0);
  if (balance > INT32_MAX) balance = INT32_MAX;
  if (balance < INT32_MIN) balance = INT32_MIN;
  while (balance > 0) {
    uint32_t clock;
    do {
      platform::SleepMs(0);
      clock = Clock();
    } while (clock - now < static_cast<uint64_t>(balance));
    balance -= clock - now;
    now = clock;
  }
  reader->pacing_balance = static_cast<int32_t>(balance);
}

// Empties the ring and moves the file to offset. A failed seek counts as a failed read.
bool Flush(VornReader* reader, uint32_t offset) {
  const bool positioned = SeekMovie(reader, offset);
  if (!positioned) StoreWord(reader->failed, 1);
  reader->file_position = offset;
  reader->logical_position = offset;
  StoreWord(reader->free, reader->ring_size);
  StoreWord(reader->buffered, 0);
  reader->read_ptr = reader->ring_start;
  reader->write_ptr = reader->ring_start;
  return positioned;
}

// Moves bytes of the ring to the caller; returns how many. read_ptr is final before buffered
// drops: once FillStep in the other thread sees an empty ring it may place read_ptr itself.
uint32_t CopyFromRing(VornReader* reader, uint8_t* destination, uint32_t wanted) {
  const uint32_t n = Min(LoadWord(reader->buffered), wanted);
  if (n == 0) return 0;
  reader->logical_position += n;
  uint8_t* read_ptr = reader->read_ptr;
  uint32_t rest = n;
  const auto to_end = static_cast<uint32_t>(reader->ring_end - read_ptr);
  if (rest >= to_end) {
    CopyBytes(destination, read_ptr, to_end);
    destination += to_end;
    rest -= to_end;
    read_ptr = reader->ring_start;
  }
  CopyBytes(destination, read_ptr, rest);
  reader->read_ptr = read_ptr + rest;
  SubtractWord(reader->buffered, n);
  AddWord(reader->free, n);
  return n;
}

}  // namespace

int32_t OpenReader(VornReader* reader, const void* source, uint32_t flags) {
  std::memset(static_cast<void*>(reader), 0, sizeof(*reader));
  reader->handle = platform::INVALID_FILE;
  if (!source) return 0;
  if (flags & READER_FROM_HANDLE) {
    const platform::FileHandle handle = *static_cast<const platform::FileHandle*>(source);
    const int64_t position = platform::FilePosition(handle);
    if (position < 0 || position > int64_t{UINT32_MAX}) return 0;
    reader->handle = handle;
    reader->handle_borrowed = 1;
    reader->base_offset = static_cast<uint32_t>(position);
  } else {
    const auto* name = static_cast<const char*>(source);
    reader->handle = platform::OpenFileForReading(name, false);
    // A file still being written by another program needs write sharing.
    if (reader->handle == platform::INVALID_FILE) {
      reader->handle = platform::OpenFileForReading(name, true);
    }
    if (reader->handle == platform::INVALID_FILE) return 0;
  }
  reader->ReadDirect = ReadDirect;
  reader->ReadBuffered = ReadBuffered;
  reader->SizeBuffer = SizeBuffer;
  reader->AttachBuffer = AttachBuffer;
  reader->FillStep = FillStep;
  reader->CloseReader = CloseReader;
  reader->SetBackgroundState = SetBackgroundState;
  reader->Lock = ReaderLockNone;
  reader->TryLock = ReaderTryLockAlways;
  reader->Unlock = ReaderUnlockNone;
  reader->Yield = ReaderYieldProcessor;
  return 1;
}

uint32_t ReadDirect(VornReader* reader, uint32_t offset, void* destination, uint32_t size) {
  LockReader(reader);
  uint32_t got = 0;
  bool positioned = true;
  if (offset != READ_CURRENT && offset != reader->file_position) {
    positioned = SeekMovie(reader, offset);
    reader->file_position = offset;
  }
  if (positioned) got = platform::ReadFileBytes(reader->handle, destination, size);
  if (got < size) StoreWord(reader->failed, 1);
  reader->file_position += got;
  reader->logical_position = reader->file_position;
  StoreWord(reader->target_fill,
            Min(BytesLeft(reader, reader->logical_position), reader->ring_size));
  UnlockReader(reader);
  return got;
}

uint32_t ReadBuffered(VornReader* reader, uint32_t /*frame_index*/, uint32_t offset,
                      void* destination, uint32_t size) {
  const uint32_t start = Clock();
  if (LoadWord(reader->failed)) return 0;
  bool owned = false;
  bool seek_failed = false;
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t delivered = 0;

  if (offset != READ_CURRENT && offset != reader->logical_position) {
    LockReader(reader);
    owned = true;
    const uint32_t skip = offset - reader->logical_position;
    if (offset > reader->logical_position && offset <= reader->file_position &&
        skip <= LoadWord(reader->buffered)) {
      // Already in the ring: drop only the bytes skipped over.
      reader->logical_position = offset;
      AddWord(reader->free, skip);
      SubtractWord(reader->buffered, skip);
      size_t position = static_cast<size_t>(reader->read_ptr - reader->ring_start) + skip;
      if (position >= reader->ring_size) position -= reader->ring_size;
      reader->read_ptr = reader->ring_start + position;
    } else {
      seek_failed = !Flush(reader, offset);
    }
  }

  // A failed seek leaves nothing to read.
  while (!seek_failed) {
    const uint32_t copied = CopyFromRing(reader, out, size - delivered);
    out += copied;
    delivered += copied;
    if (delivered == size) break;
    if (!owned) {
      // The service thread may have added a chunk meanwhile: look again once the reader is ours.
      LockReader(reader);
      owned = true;
      continue;
    }
    // The ring is empty: read the rest straight from the file.
    const uint32_t wanted = size - delivered;
    const uint32_t t0 = Clock();
    const uint32_t got = platform::ReadFileBytes(reader->handle, out, wanted);
    if (got < wanted) StoreWord(reader->failed, 1);
    reader->file_position += got;
    reader->logical_position += got;
    AddWord(reader->bytes_read, got);
    delivered += got;
    if (reader->simulated_speed != 0) SimulateSpeed(reader, got, t0);
    AddWord(reader->read_time, Clock() - t0);
    break;
  }

  reader->call_time += Clock() - start;
  uint32_t target = Min(BytesLeft(reader, reader->logical_position), reader->ring_size);
  const uint32_t buffered = LoadWord(reader->buffered);
  // Less than one more chunk would fit: the ring counts as full.
  if (uint64_t{target} < uint64_t{buffered} + READ_CHUNK) target = buffered;
  StoreWord(reader->target_fill, target);
  if (owned) UnlockReader(reader);
  return delivered;
}

uint32_t SizeBuffer(VornReader* /*reader*/, uint32_t requested_size) {
  uint64_t rounded = (uint64_t{requested_size} + READ_CHUNK - 1) & ~uint64_t{READ_CHUNK - 1};
  if (rounded <= 2 * READ_CHUNK - 1) return 2 * READ_CHUNK + RING_ALIGNMENT;
  // Room for aligning the ring's start; the largest ring whose allocation size still fits.
  constexpr uint64_t LARGEST = (uint64_t{UINT32_MAX} - RING_ALIGNMENT) & ~uint64_t{READ_CHUNK - 1};
  if (rounded > LARGEST) rounded = LARGEST;
  return static_cast<uint32_t>(rounded + RING_ALIGNMENT);
}

void AttachBuffer(VornReader* reader, void* memory, uint32_t size, uint32_t movie_size,
                  uint32_t simulated_speed) {
  LockReader(reader);
  auto* start = static_cast<uint8_t*>(memory);
  uint32_t usable = 0;
  if (start) {
    const auto misalignment =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start) & (RING_ALIGNMENT - 1));
    const uint32_t lead = misalignment ? RING_ALIGNMENT - misalignment : 0;
    start += lead;
    // Only whole chunks that lie inside the memory after the alignment.
    usable = size > lead ? (size - lead) & ~(READ_CHUNK - 1) : 0;
  }
  reader->ring_start = start;
  reader->ring_size = usable;
  reader->ring_end = start + usable;
  reader->read_ptr = start;
  reader->write_ptr = start;
  StoreWord(reader->free, usable);
  StoreWord(reader->buffered, 0);
  reader->file_size = movie_size;
  reader->simulated_speed = simulated_speed;
  UnlockReader(reader);
}

int32_t FillStep(VornReader* reader) {
  if (LoadWord(reader->failed) || LoadWord(reader->suspended)) return 0;
  if (!TryLockReader(reader)) {
    if (reader->Yield) reader->Yield(reader);
    return -1;
  }
  const uint32_t remaining = BytesLeft(reader, reader->file_position);
  if (LoadWord(reader->free) < READ_CHUNK || remaining == 0 || LoadWord(reader->failed)) {
    StoreWord(reader->target_fill, LoadWord(reader->buffered));
    UnlockReader(reader);
    return 0;
  }
  const uint32_t chunk = Min(remaining, READ_CHUNK);
  // After a seek, read only up to the next chunk boundary of the movie, placed at the same offset
  // inside the slot, so that every later chunk read is aligned; the file's last piece is read
  // whole.
  uint32_t gap = reader->file_position % READ_CHUNK;
  if (gap > chunk || chunk == remaining || LoadWord(reader->buffered) != 0) gap = 0;
  if (gap > 0) reader->read_ptr = reader->write_ptr + gap;

  const uint32_t busy_at_start = LoadWord(reader->main_busy);
  const uint32_t t0 = Clock();
  StoreWord(reader->reading_now, 1);
  const uint32_t wanted = chunk - gap;
  const uint32_t got = platform::ReadFileBytes(reader->handle, reader->write_ptr + gap, wanted);
  StoreWord(reader->reading_now, 0);
  if (got < wanted) StoreWord(reader->failed, 1);

  if (got > 0) {
    AddWord(reader->bytes_read, got);
    reader->file_position += got;
    reader->write_ptr += READ_CHUNK;
    if (reader->write_ptr >= reader->ring_end) reader->write_ptr = reader->ring_start;
    SubtractWord(reader->free, got);
    AddWord(reader->buffered, got);
    const uint32_t buffered = LoadWord(reader->buffered);
    if (buffered > LoadWord(reader->highest_buffered))
      StoreWord(reader->highest_buffered, buffered);
    if (reader->simulated_speed != 0) SimulateSpeed(reader, got, t0);
    const uint32_t duration = Clock() - t0;
    AddWord(reader->read_time, duration);
    // The application's thread reads and clears these without the lock: add, never rewrite.
    if (busy_at_start || LoadWord(reader->main_busy)) {
      AddWord(reader->background_read_time, duration);
    } else {
      AddWord(reader->idle_read_time, duration);
    }
  }
  UnlockReader(reader);
  return static_cast<int32_t>(got);
}

void CloseReader(VornReader* reader) {
  LockReader(reader);
  if (!reader->handle_borrowed) platform::CloseFile(reader->handle);
  reader->handle = platform::INVALID_FILE;
  UnlockReader(reader);
}

uint32_t SetBackgroundState(VornReader* reader, uint32_t flags) {
  if (flags & BACKGROUND_SUSPEND) {
    StoreWord(reader->suspended, 1);
    if (flags & BACKGROUND_WAIT) {
      // Owning the reader once means a chunk read running in another thread has finished.
      LockReader(reader);
      UnlockReader(reader);
    }
  } else if (flags & BACKGROUND_RESUME) {
    if (LoadWord(reader->suspended)) StoreWord(reader->suspended, 0);
    if (flags & BACKGROUND_WAIT) reader->FillStep(reader);
  }
  return LoadWord(reader->suspended);
}

void ReaderLockNone(VornReader*) {}
int32_t ReaderTryLockAlways(VornReader*) {
  return 1;
}
void ReaderUnlockNone(VornReader*) {}
void ReaderYieldProcessor(VornReader*) {
  platform::SleepMs(0);
}

uint32_t BufferedBytes(const VornReader* reader) {
  return LoadWord(reader->buffered);
}
uint32_t FreeBytes(const VornReader* reader) {
  return LoadWord(reader->free);
}

}  // namespace vorn
