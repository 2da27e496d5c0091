#pragma once
#include <cstdint>

#include "platform/file.h"

namespace vorn {

struct VornMovie;
struct VornReader;

// The reader's operations. Offsets are byte offsets from the movie's first byte; READ_CURRENT
// (all bits set) means the current position.
inline constexpr uint32_t READ_CURRENT = 0xFFFFFFFFu;

// OpenReader flag: the source is a borrowed, already open file handle (see OpenReader).
inline constexpr uint32_t READER_FROM_HANDLE = 0x800000;

// SetBackgroundState flags.
inline constexpr uint32_t BACKGROUND_SUSPEND = 0x1;
inline constexpr uint32_t BACKGROUND_RESUME = 0x2;
inline constexpr uint32_t BACKGROUND_WAIT = 0x80000000u;  // with suspend: wait for a running read;
                                                          // with resume: fill one chunk at once

// Size of one read-ahead chunk and ring slot.
inline constexpr uint32_t READ_CHUNK = 0x20000;
// Alignment of the ring's start inside its allocation.
inline constexpr uint32_t RING_ALIGNMENT = 4096;

using ReadDirectOperation = uint32_t (*)(VornReader* reader, uint32_t offset, void* destination,
                                         uint32_t size);
using ReadBufferedOperation = uint32_t (*)(VornReader* reader, uint32_t frame_index,
                                           uint32_t offset, void* destination, uint32_t size);
using SizeBufferOperation = uint32_t (*)(VornReader* reader, uint32_t requested_size);
using AttachBufferOperation = void (*)(VornReader* reader, void* memory, uint32_t size,
                                       uint32_t movie_size, uint32_t simulated_speed);
using FillStepOperation = int32_t (*)(VornReader* reader);
using CloseReaderOperation = void (*)(VornReader* reader);
using SetBackgroundStateOperation = uint32_t (*)(VornReader* reader, uint32_t flags);

using ReaderLockHook = void (*)(VornReader* reader);
using ReaderTryLockHook = int32_t (*)(VornReader* reader);  // nonzero when now owned

// The library's only access to a movie file: unbuffered header reads, and a ring of whole 128 KiB
// chunks filled ahead of the player (by the application's thread or by the input service thread)
// from which every frame packet is read. Reading statistics are kept for the playback summary.
//
// Callers always go through the operation slots at the start of the record, so that a replacement
// reader can fill them with its own functions. Threads: the application's thread may call every
// operation; the input service thread only FillStep. buffered and free change only by atomic
// add/subtract (BufferedBytes / FreeBytes read them safely from any thread).
struct VornReader {
  // Operation table.
  ReadDirectOperation ReadDirect;
  ReadBufferedOperation ReadBuffered;
  SizeBufferOperation SizeBuffer;
  AttachBufferOperation AttachBuffer;
  FillStepOperation FillStep;
  CloseReaderOperation CloseReader;
  SetBackgroundStateOperation SetBackgroundState;
  VornMovie* owner;  // set by the movie core; never read by the reader

  uint32_t failed;                // 1 once any file read came back short; never cleared
  uint32_t reading_now;           // 1 while a FillStep file read runs
  uint32_t bytes_read;            // bytes of ReadBuffered direct reads and FillStep chunk reads
  uint32_t main_busy;             // set by the movie core while the application's thread decodes
  uint32_t read_time;             // ms inside file reads, simulated waits included
  uint32_t call_time;             // ms spent inside ReadBuffered
  uint32_t idle_read_time;        // ms of chunk reads while main_busy was 0
  uint32_t background_read_time;  // ms of chunk reads while main_busy was 1
  uint32_t ring_size;             // multiple of READ_CHUNK
  uint32_t highest_buffered;
  uint32_t target_fill;  // bytes the ring could usefully hold now
  uint32_t buffered;     // unread bytes in the ring (atomic add/subtract)
  uint32_t suspended;    // 1 while background filling is off
  platform::FileHandle handle;
  uint32_t file_position;     // offset of the next byte the file delivers
  uint32_t logical_position;  // offset of the next byte the caller receives
  uint8_t* read_ptr;          // ring address of logical_position while buffered > 0
  uint32_t free;              // ring bytes not holding unread data (atomic add/subtract)
  uint8_t* ring_start;
  uint8_t* ring_end;
  uint8_t* write_ptr;  // start of the next chunk slot to fill
  uint32_t handle_borrowed;
  uint32_t base_offset;      // file position of the movie's first byte
  uint32_t file_size;        // bytes of the movie
  uint32_t simulated_speed;  // bytes per second; 0 = no simulation
  int32_t pacing_balance;    // ms still owed by the speed simulation (negative = credit)

  // Ownership hooks, installed by the movie core after opening (OpenReader installs the no-mutex
  // defaults: Lock and Unlock do nothing, TryLock succeeds, Yield sleeps 0 ms). A null Lock, Unlock
  // or Yield does nothing; a null TryLock never succeeds.
  ReaderLockHook Lock;  // wait until the reader is owned
  ReaderTryLockHook TryLock;
  ReaderLockHook Unlock;
  ReaderLockHook Yield;  // give up the processor once
};

// Opens the reader (clearing the whole record first). source is a NUL-terminated file name, or,
// with READER_FROM_HANDLE in flags, the address of a platform::FileHandle holding an open handle
// positioned at the movie's first byte: the handle is borrowed (never closed by the reader) and its
// current position becomes base_offset. Other flag bits are ignored. Returns 1, or 0 when the file
// cannot be opened (or the handle's position cannot be read).
int32_t OpenReader(VornReader* reader, const void* source, uint32_t flags);

// The file reader's operations (what OpenReader puts in the table).
uint32_t ReadDirect(VornReader* reader, uint32_t offset, void* destination, uint32_t size);
uint32_t ReadBuffered(VornReader* reader, uint32_t frame_index, uint32_t offset, void* destination,
                      uint32_t size);
uint32_t SizeBuffer(VornReader* reader, uint32_t requested_size);
void AttachBuffer(VornReader* reader, void* memory, uint32_t size, uint32_t movie_size,
                  uint32_t simulated_speed);
int32_t FillStep(VornReader* reader);
void CloseReader(VornReader* reader);
uint32_t SetBackgroundState(VornReader* reader, uint32_t flags);

// The default, mutex-free ownership hooks.
void ReaderLockNone(VornReader* reader);
int32_t ReaderTryLockAlways(VornReader* reader);
void ReaderUnlockNone(VornReader* reader);
void ReaderYieldProcessor(VornReader* reader);

// Thread-safe reads of the counters that another thread may be changing.
uint32_t BufferedBytes(const VornReader* reader);
uint32_t FreeBytes(const VornReader* reader);

}  // namespace vorn
