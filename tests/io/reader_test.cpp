#include "io/reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/memory.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "temp_file.h"

namespace vorn {
namespace {

using test::PatternBytes;
using test::TempFile;

constexpr uint32_t CHUNK = READ_CHUNK;

// A reader on a file, with a ring made the way the movie core makes it.
struct Reader {
  VornReader r{};
  void* ring = nullptr;

  explicit Reader(const char* path) { EXPECT_EQ(OpenReader(&r, path, 0), 1); }
  ~Reader() {
    if (r.CloseReader) r.CloseReader(&r);
    Free(ring);
  }
  void Attach(uint32_t requested, uint32_t movie_size, uint32_t speed = 0) {
    const uint32_t size = r.SizeBuffer(&r, requested);
    ring = Allocate(size);
    ASSERT_NE(ring, nullptr);
    r.AttachBuffer(&r, ring, size, movie_size, speed);
  }
  void FillAll() {
    while (r.FillStep(&r) > 0) {
    }
  }
  // Reads size bytes at offset and checks them against the file's bytes.
  void ExpectRead(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size,
                  uint32_t file_offset) {
    std::vector<uint8_t> out(size);
    ASSERT_EQ(r.ReadBuffered(&r, 7, offset, out.data(), size), size);
    ASSERT_EQ(0, std::memcmp(out.data(), file.data() + file_offset, size))
        << "read of " << size << " at " << file_offset;
  }
  uint32_t RingOffset(const uint8_t* p) const { return static_cast<uint32_t>(p - r.ring_start); }
};

TEST(ReaderSizeBuffer, RoundsToWholeChunksWithAlignmentRoom) {
  const struct {
    uint32_t requested, allocation;
  } cases[] = {
      {0, 266240},
      {1, 266240},
      {262143, 266240},
      {262144, 266240},
      {262145, 397312},
      {393216, 397312},
      {393217, 528384},
      {0xFFFE0000u, 0xFFFE1000u},  // largest ring that still fits
      {0xFFFFFFFFu, 0xFFFE1000u},  // no wrap to a tiny ring
  };
  VornReader reader{};
  for (const auto& c : cases) {
    EXPECT_EQ(SizeBuffer(&reader, c.requested), c.allocation) << c.requested;
  }
}

TEST(ReaderAttachBuffer, RingIsAlignedWholeChunksInsideTheMemory) {
  VornReader reader{};
  auto* memory = static_cast<uint8_t*>(Allocate(266240));
  ASSERT_NE(memory, nullptr);
  // An allocation sized by SizeBuffer holds two whole chunks wherever it starts.
  for (uint32_t lead : {0u, 32u, 4064u}) {
    AttachBuffer(&reader, memory + lead, 266240 - lead, 1000000, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reader.ring_start) % 4096, 0u);
    EXPECT_GE(reader.ring_start, memory + lead);
    EXPECT_LE(reader.ring_end, memory + 266240);
    EXPECT_EQ(reader.ring_size, lead == 0 || lead == 32 ? 262144u : 131072u) << lead;
    EXPECT_EQ(reader.ring_end, reader.ring_start + reader.ring_size);
    EXPECT_EQ(reader.free + reader.buffered, reader.ring_size);
    EXPECT_EQ(reader.read_ptr, reader.ring_start);
    EXPECT_EQ(reader.write_ptr, reader.ring_start);
    EXPECT_EQ(reader.file_size, 1000000u);
  }
  // Memory of exactly two chunks that is not aligned cannot hold two aligned chunks.
  AttachBuffer(&reader, memory + 32, 262144, 1000, 0);
  EXPECT_EQ(reader.ring_size, 131072u);
  EXPECT_LE(reader.ring_end, memory + 32 + 262144);
  // No memory (preloading): no ring, only the movie size and the speed.
  AttachBuffer(&reader, nullptr, 0, 5000, 123);
  EXPECT_EQ(reader.ring_size, 0u);
  EXPECT_EQ(reader.free, 0u);
  EXPECT_EQ(reader.simulated_speed, 123u);
  Free(memory);
}

TEST(ReaderOpen, FailsForMissingFileAndInstallsTheOperations) {
  VornReader reader;
  std::memset(static_cast<void*>(&reader), 0xAB, sizeof(reader));
  EXPECT_EQ(OpenReader(&reader, "/nonexistent-vorn-dir/movie.vrn", 0), 0);
  EXPECT_EQ(reader.failed, 0u);  // the record was cleared
  EXPECT_EQ(OpenReader(&reader, nullptr, 0), 0);

  TempFile file(PatternBytes(100));
  ASSERT_EQ(OpenReader(&reader, file.path(), 0), 1);
  EXPECT_EQ(reader.ReadDirect, &ReadDirect);
  EXPECT_EQ(reader.SetBackgroundState, &SetBackgroundState);
  EXPECT_EQ(reader.owner, nullptr);
  EXPECT_EQ(reader.handle_borrowed, 0u);
  EXPECT_EQ(reader.base_offset, 0u);
  EXPECT_EQ(reader.TryLock(&reader), 1);
  reader.CloseReader(&reader);
}

TEST(ReaderDirect, ReadsAtOffsetsAndFailsOnShortRead) {
  const auto bytes = PatternBytes(1000);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  uint8_t out[300];
  ASSERT_EQ(r.ReadDirect(&r, 0, out, 44), 44u);
  EXPECT_EQ(0, std::memcmp(out, bytes.data(), 44));
  ASSERT_EQ(r.ReadDirect(&r, READ_CURRENT, out, 100), 100u);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 44, 100));
  EXPECT_EQ(r.file_position, 144u);
  EXPECT_EQ(r.logical_position, 144u);
  ASSERT_EQ(r.ReadDirect(&r, 10, out, 20), 20u);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 10, 20));
  EXPECT_EQ(r.bytes_read, 0u);  // header reads are not counted
  EXPECT_EQ(r.failed, 0u);
  // 900 + 300 runs past the end: the 100 bytes there are delivered and the reader fails for good.
  EXPECT_EQ(r.ReadDirect(&r, 900, out, 300), 100u);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 900, 100));
  EXPECT_EQ(r.failed, 1u);
  EXPECT_EQ(r.file_position, 1000u);
}

// The whole file read in packets of varying sizes, filling between packets as the core does; one
// packet larger than the ring goes partly straight to the destination.
TEST(ReaderBuffered, DeliversEveryByteInOrderThroughTheRing) {
  const uint32_t size = 5 * CHUNK + 1000;
  const auto bytes = PatternBytes(size);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  uint8_t header[144];
  ASSERT_EQ(r.ReadDirect(&r, 0, header, 144), 144u);
  reader.Attach(0, size);
  ASSERT_EQ(r.ring_size, 2 * CHUNK);

  // The first chunk read stops at the first chunk boundary of the movie and lands at the same
  // offset inside its slot.
  EXPECT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK - 144));
  EXPECT_EQ(reader.RingOffset(r.read_ptr), 144u);
  EXPECT_EQ(r.file_position, CHUNK);
  EXPECT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  EXPECT_EQ(r.write_ptr, r.ring_start);  // wrapped
  // Less than a chunk is free: nothing is read and the ring counts as full.
  EXPECT_EQ(r.FillStep(&r), 0);
  EXPECT_EQ(r.buffered, 2 * CHUNK - 144);
  EXPECT_EQ(r.target_fill, r.buffered);
  EXPECT_EQ(r.highest_buffered, r.buffered);
  EXPECT_EQ(r.free + r.buffered, r.ring_size);

  const uint32_t sizes[] = {1, 5000, 70000, 131072, 300000, 17, 99999, 40000};
  uint32_t offset = 144;
  for (int i = 0; offset < size; ++i) {
    const uint32_t n = std::min(sizes[i % 8], size - offset);
    reader.ExpectRead(bytes, i % 2 ? READ_CURRENT : offset, n, offset);
    offset += n;
    EXPECT_EQ(r.logical_position, offset);
    EXPECT_EQ(r.free + r.buffered, r.ring_size);
    reader.FillAll();
  }
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(r.bytes_read, size - 144);  // every byte read from the file exactly once
  EXPECT_EQ(r.target_fill, 0u);
  EXPECT_EQ(r.FillStep(&r), 0);  // end of file
  // Reading past the end delivers nothing and fails the reader.
  uint8_t extra[10];
  EXPECT_EQ(r.ReadBuffered(&r, 0, READ_CURRENT, extra, 10), 0u);
  EXPECT_EQ(r.failed, 1u);
}

TEST(ReaderBuffered, RepositioningSkipsInsideTheRingOrFlushes) {
  const uint32_t size = 4 * CHUNK;
  const auto bytes = PatternBytes(size, 1);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  uint8_t header[144];
  ASSERT_EQ(r.ReadDirect(&r, 0, header, 144), 144u);
  reader.Attach(0, size);
  reader.FillAll();
  const uint32_t full = r.buffered;
  ASSERT_EQ(r.file_position, 2 * CHUNK);

  // Ahead but buffered: only the skipped bytes are dropped, the file is not touched.
  reader.ExpectRead(bytes, 1144, 100, 1144);
  EXPECT_EQ(r.buffered, full - 1100);
  EXPECT_EQ(r.file_position, 2 * CHUNK);
  EXPECT_EQ(r.bytes_read, 2 * CHUNK - 144);

  // Behind the logical position: flush, then a direct read.
  reader.ExpectRead(bytes, 500, 100, 500);
  EXPECT_EQ(r.buffered, 0u);
  EXPECT_EQ(r.free, r.ring_size);
  EXPECT_EQ(r.file_position, 600u);
  // The next chunk read realigns: it stops at the next multiple of the chunk size.
  EXPECT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK - 600));
  EXPECT_EQ(r.file_position, CHUNK);
  reader.FillAll();
  reader.ExpectRead(bytes, READ_CURRENT, 200000, 600);

  // Beyond the file position: flush.
  const uint32_t far = 3 * CHUNK + 12345;
  reader.ExpectRead(bytes, far, 10, far);
  EXPECT_EQ(r.buffered, 0u);
  EXPECT_EQ(r.file_position, far + 10);
  // The file's last piece is read whole, from the start of its slot.
  EXPECT_EQ(r.FillStep(&r), static_cast<int32_t>(size - far - 10));
  EXPECT_EQ(r.read_ptr, r.ring_start);
  reader.ExpectRead(bytes, READ_CURRENT, size - far - 10, far + 10);

  // Exactly at the file position with data buffered: the whole ring is skipped without a seek.
  reader.ExpectRead(bytes, 0, 10, 0);
  reader.FillAll();
  const uint32_t at = r.file_position;
  reader.ExpectRead(bytes, at, 1000, at);
  EXPECT_EQ(r.failed, 0u);
}

// A skip to an offset already in the ring drops only the skipped bytes from the counts and moves
// the read position on, wrapping at the ring end, and the next bytes come from the right place.
TEST(ReaderBuffered, SkipInsideTheRingKeepsTheCountsAndWrapsAtTheRingEnd) {
  const uint32_t size = 4 * CHUNK;
  const auto bytes = PatternBytes(size, 8);
  TempFile file(bytes);
  struct Case {
    uint32_t skip;
    uint32_t read_at;  // ring offset of the next byte after the skip
  };
  // The ring's last half chunk holds [1.5, 2) chunks of the file, its first slot [2, 3).
  const Case cases[] = {
      {CHUNK / 4, 7 * CHUNK / 4},  // inside, before the ring end
      {CHUNK / 2, 0},              // exactly to the ring end: the start
      {3 * CHUNK / 4, CHUNK / 4},  // across the ring end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    Reader reader(file.path());
    VornReader& r = reader.r;
    reader.Attach(0, size);
    reader.FillAll();
    reader.ExpectRead(bytes, 0, 3 * CHUNK / 2, 0);
    ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
    ASSERT_EQ(r.buffered, 3 * CHUNK / 2);
    ASSERT_EQ(reader.RingOffset(r.read_ptr), 3 * CHUNK / 2);

    const uint32_t offset = 3 * CHUNK / 2 + c.skip;
    reader.ExpectRead(bytes, offset, 1000, offset);
    EXPECT_EQ(reader.RingOffset(r.read_ptr), c.read_at + 1000);
    EXPECT_EQ(r.buffered, 3 * CHUNK / 2 - c.skip - 1000);
    EXPECT_EQ(r.free + r.buffered, r.ring_size);
    EXPECT_EQ(r.file_position, 3 * CHUNK);  // nothing read from the file
    reader.ExpectRead(bytes, READ_CURRENT, r.buffered, offset + 1000);
    EXPECT_EQ(r.free, r.ring_size);
  }
}

// After a read, target_fill is what the ring could still usefully hold: the rest of the movie, at
// most the ring; but when not even one more chunk would fit beside what is buffered, the ring
// counts as full and target_fill is what it holds.
TEST(ReaderBuffered, TargetFillAfterAReadCountsARingWithoutRoomForAChunkAsFull) {
  const uint32_t size = 4 * CHUNK;
  const auto bytes = PatternBytes(size, 9);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  reader.Attach(0, size);
  ASSERT_EQ(r.ring_size, 2 * CHUNK);
  reader.FillAll();

  reader.ExpectRead(bytes, 0, 100, 0);
  EXPECT_EQ(r.target_fill, 2 * CHUNK - 100);  // room for less than a chunk: full
  reader.ExpectRead(bytes, READ_CURRENT, CHUNK - 100, 100);
  EXPECT_EQ(r.buffered, CHUNK);
  EXPECT_EQ(r.target_fill, 2 * CHUNK);  // exactly one chunk of room: the whole ring
  ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  reader.ExpectRead(bytes, READ_CURRENT, 2 * CHUNK, CHUNK);
  EXPECT_EQ(r.target_fill, CHUNK);  // the rest of the movie
  ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  reader.ExpectRead(bytes, READ_CURRENT, 1, 3 * CHUNK);
  EXPECT_EQ(r.target_fill, CHUNK - 1);  // the rest, all buffered
  reader.ExpectRead(bytes, READ_CURRENT, CHUNK - 1, 3 * CHUNK + 1);
  EXPECT_EQ(r.target_fill, 0u);
}

TEST(ReaderBuffered, ShortFileFailsButDeliversWhatWasRead) {
  const uint32_t actual = CHUNK + 5000;
  const auto bytes = PatternBytes(actual, 2);
  TempFile file(bytes);
  {
    // The ring: the chunk read that comes back short still counts, then the reader stops.
    Reader reader(file.path());
    VornReader& r = reader.r;
    reader.Attach(0, actual + 100000);
    EXPECT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
    EXPECT_EQ(r.FillStep(&r), 5000);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(r.buffered, actual);
    EXPECT_EQ(r.bytes_read, actual);
    EXPECT_EQ(r.FillStep(&r), 0);
    uint8_t out[10];
    EXPECT_EQ(r.ReadBuffered(&r, 1, 0, out, 10), 0u);
  }
  {
    // Preloading (no ring): one direct read of the whole movie.
    Reader reader(file.path());
    VornReader& r = reader.r;
    r.AttachBuffer(&r, nullptr, 0, actual + 100000, 0);
    std::vector<uint8_t> out(actual + 100000);
    EXPECT_EQ(r.ReadBuffered(&r, 0, 0, out.data(), actual + 100000), actual);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), actual));
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(r.bytes_read, actual);
  }
}

TEST(ReaderBorrowedHandle, ReadsInPlaceAndNeverClosesTheHandle) {
  const uint32_t lead = 1000;
  const auto bytes = PatternBytes(lead + 3 * CHUNK, 3);
  TempFile file(bytes);
  platform::FileHandle handle = platform::OpenFileForReading(file.path(), false);
  ASSERT_NE(handle, platform::INVALID_FILE);
  ASSERT_EQ(platform::SeekFile(handle, lead, platform::SeekFrom::BEGIN), lead);

  VornReader r;
  ASSERT_EQ(OpenReader(&r, &handle, READER_FROM_HANDLE | 0x1000), 1);
  EXPECT_EQ(r.handle_borrowed, 1u);
  EXPECT_EQ(r.base_offset, lead);
  uint8_t header[44];
  ASSERT_EQ(r.ReadDirect(&r, 0, header, 44), 44u);
  EXPECT_EQ(0, std::memcmp(header, bytes.data() + lead, 44));
  const uint32_t movie_size = 3 * CHUNK;
  std::vector<uint8_t> ring(r.SizeBuffer(&r, 0));
  r.AttachBuffer(&r, ring.data(), static_cast<uint32_t>(ring.size()), movie_size, 0);
  while (r.FillStep(&r) > 0) {
  }
  std::vector<uint8_t> out(200000);
  // Behind the logical position: the seek is relative to the movie's first byte.
  ASSERT_EQ(r.ReadBuffered(&r, 0, 10, out.data(), 200000), 200000u);
  EXPECT_EQ(0, std::memcmp(out.data(), bytes.data() + lead + 10, 200000));
  r.CloseReader(&r);

  // Still open: the caller owns it.
  EXPECT_EQ(platform::SeekFile(handle, 0, platform::SeekFrom::BEGIN), 0);
  uint8_t first[16];
  EXPECT_EQ(platform::ReadFileBytes(handle, first, 16), 16u);
  EXPECT_EQ(0, std::memcmp(first, bytes.data(), 16));
  platform::CloseFile(handle);
}

// Hooks that count their calls and can refuse TryLock.
struct HookLog {
  int locks = 0, unlocks = 0, tries = 0, yields = 0;
  bool refuse = false;
};
HookLog hook_log;
void CountLock(VornReader*) {
  ++hook_log.locks;
}
void CountUnlock(VornReader*) {
  ++hook_log.unlocks;
}
int32_t CountTry(VornReader*) {
  ++hook_log.tries;
  return hook_log.refuse ? 0 : 1;
}
void CountYield(VornReader*) {
  ++hook_log.yields;
}

TEST(ReaderHooks, CommonReadTakesNoLockAndFillNeverWaits) {
  const auto bytes = PatternBytes(3 * CHUNK, 4);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  reader.Attach(0, 3 * CHUNK);
  hook_log = {};
  r.Lock = CountLock;
  r.Unlock = CountUnlock;
  r.TryLock = CountTry;
  r.Yield = CountYield;

  reader.FillAll();
  EXPECT_EQ(hook_log.tries, 3);  // two chunks and the "full" answer
  EXPECT_EQ(hook_log.locks, 0);
  EXPECT_EQ(hook_log.unlocks, 3);

  hook_log = {};
  reader.ExpectRead(bytes, 0, 1000, 0);
  reader.ExpectRead(bytes, READ_CURRENT, 1000, 1000);
  EXPECT_EQ(hook_log.locks, 0);  // whole packets in the ring: no lock
  reader.ExpectRead(bytes, 5000, 1000, 5000);
  EXPECT_EQ(hook_log.locks, 1);  // repositioning
  reader.ExpectRead(bytes, READ_CURRENT, 2 * CHUNK, 6000);
  EXPECT_EQ(hook_log.locks, 2);  // reading past the buffered data
  EXPECT_EQ(hook_log.unlocks, hook_log.locks);

  hook_log = {};
  hook_log.refuse = true;
  EXPECT_EQ(r.FillStep(&r), -1);
  EXPECT_EQ(hook_log.yields, 1);
  EXPECT_EQ(hook_log.unlocks, 0);
  r.TryLock = nullptr;
  EXPECT_EQ(r.FillStep(&r), -1);
  EXPECT_EQ(hook_log.yields, 2);
}

platform::Mutex* hook_mutex = nullptr;
void MutexLock(VornReader*) {
  platform::LockMutex(hook_mutex, platform::WAIT_FOREVER);
}
void MutexUnlock(VornReader*) {
  platform::UnlockMutex(hook_mutex);
}

std::atomic<uint32_t> suspend_result{0xFFFFFFFFu};
uint32_t SuspendAndWait(void* argument) {
  auto* r = static_cast<VornReader*>(argument);
  suspend_result = r->SetBackgroundState(r, BACKGROUND_SUSPEND | BACKGROUND_WAIT);
  return 0;
}

TEST(ReaderBackgroundState, SuspendStopsFillingAndResumeCanFillAtOnce) {
  const auto bytes = PatternBytes(3 * CHUNK, 5);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  reader.Attach(0, 3 * CHUNK);

  EXPECT_EQ(r.SetBackgroundState(&r, BACKGROUND_SUSPEND), 1u);
  EXPECT_EQ(r.FillStep(&r), 0);
  EXPECT_EQ(r.buffered, 0u);
  EXPECT_EQ(r.SetBackgroundState(&r, BACKGROUND_RESUME), 0u);
  EXPECT_EQ(r.buffered, 0u);
  EXPECT_EQ(r.SetBackgroundState(&r, BACKGROUND_SUSPEND), 1u);
  EXPECT_EQ(r.SetBackgroundState(&r, BACKGROUND_RESUME | BACKGROUND_WAIT), 0u);
  EXPECT_EQ(r.buffered, CHUNK);

  // Suspending with the wait bit returns only once the reader's owner lets go of it.
  hook_mutex = platform::MakeMutex();
  r.Lock = MutexLock;
  r.Unlock = MutexUnlock;
  ASSERT_EQ(platform::LockMutex(hook_mutex, 0), 1);  // a chunk read "in progress"
  suspend_result = 0xFFFFFFFFu;
  platform::Thread* thread = platform::MakeSuspendedThread(SuspendAndWait, &r, 64 * 1024);
  ASSERT_NE(thread, nullptr);
  platform::StartThread(thread);
  EXPECT_EQ(platform::WaitThread(thread, 50), 0);
  EXPECT_EQ(suspend_result.load(), 0xFFFFFFFFu);
  platform::UnlockMutex(hook_mutex);
  EXPECT_EQ(platform::WaitThread(thread, 10000), 1);
  EXPECT_EQ(suspend_result.load(), 1u);
  platform::CloseThread(thread);
  r.Lock = ReaderLockNone;
  r.Unlock = ReaderUnlockNone;
  platform::DestroyMutex(hook_mutex);
}

// A clock that advances fake_step milliseconds whenever it is read.
std::atomic<uint32_t> fake_now{0};
std::atomic<uint32_t> fake_step{1};
// When set, the next clock read (the start of a chunk read) sets that reader's main_busy to
// flip_busy_to: the application's thread changing its state while the read runs.
std::atomic<VornReader*> flip_busy_of{nullptr};
uint32_t flip_busy_to = 0;
uint32_t FakeTime() {
  if (VornReader* r = flip_busy_of.exchange(nullptr)) {
    std::atomic_ref<uint32_t>(r->main_busy).store(flip_busy_to);
  }
  return fake_now.fetch_add(fake_step);
}
uint64_t NoCounter() {
  return 0;
}
const ClockSources fake_clock = {NoCounter, NoCounter, FakeTime, FakeTime};

class ReaderTimed : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_step = 1;
    SetClockSources(&fake_clock);
  }
  void TearDown() override { SetClockSources(nullptr); }
};

TEST_F(ReaderTimed, SimulatedSpeedPacesChunkReadsAndKeepsCredit) {
  const auto bytes = PatternBytes(4 * CHUNK, 6);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  reader.Attach(3 * CHUNK, 4 * CHUNK, 100000);
  // 131072 bytes at 100000 bytes a second: at least 1310 ms.
  ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  EXPECT_GE(r.read_time, 1310u);
  EXPECT_LE(r.pacing_balance, 0);

  // A read slower than the device leaves credit that shortens the next wait.
  r.pacing_balance = 0;
  r.simulated_speed = 0xFFFFFFFFu;
  fake_step = 100;  // a slow device: every clock read sees 100 ms pass
  ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  fake_step = 1;
  const int32_t credit = -r.pacing_balance;
  EXPECT_GE(credit, 100);
  r.simulated_speed = 100000;
  const uint32_t before = r.read_time;
  ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
  const uint32_t took = r.read_time - before;
  EXPECT_GE(took, 1310u - credit);
  EXPECT_LT(took, 1310u);
}

TEST_F(ReaderTimed, ReadTimesAreSortedByWhoWasBusy) {
  const auto bytes = PatternBytes(4 * CHUNK, 7);
  TempFile file(bytes);
  Reader reader(file.path());
  VornReader& r = reader.r;
  reader.Attach(3 * CHUNK, 4 * CHUNK);
  ASSERT_GT(r.FillStep(&r), 0);
  EXPECT_GT(r.idle_read_time, 0u);
  EXPECT_EQ(r.background_read_time, 0u);
  r.main_busy = 1;
  ASSERT_GT(r.FillStep(&r), 0);
  EXPECT_GT(r.background_read_time, 0u);
  EXPECT_EQ(r.read_time, r.idle_read_time + r.background_read_time);
  const uint32_t read_time = r.read_time;
  reader.ExpectRead(bytes, 0, 1000, 0);
  EXPECT_GT(r.call_time, 0u);
  EXPECT_EQ(r.read_time, read_time);  // copying from the ring is not file reading
}

// A chunk read counts as background reading when the application's thread was busy when it began
// or is busy when it ends, and only otherwise as idle reading.
TEST_F(ReaderTimed, ReadTimeIsBackgroundWhenTheApplicationWasBusyAtEitherEnd) {
  const auto bytes = PatternBytes(8 * CHUNK, 10);
  TempFile file(bytes);
  struct Case {
    const char* name;
    uint32_t busy_before, busy_during;
    bool background;
  };
  const Case cases[] = {
      {"idle throughout", 0, 0, false},
      {"busy throughout", 1, 1, true},
      {"becomes busy during the read", 0, 1, true},
      {"becomes idle during the read", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(file.path());
    VornReader& r = reader.r;
    reader.Attach(7 * CHUNK, 8 * CHUNK);
    r.main_busy = c.busy_before;
    flip_busy_to = c.busy_during;
    flip_busy_of = &r;
    ASSERT_EQ(r.FillStep(&r), static_cast<int32_t>(CHUNK));
    EXPECT_EQ(flip_busy_of.load(), nullptr);
    EXPECT_GT(r.read_time, 0u);
    EXPECT_EQ(r.background_read_time, c.background ? r.read_time : 0u);
    EXPECT_EQ(r.idle_read_time, c.background ? 0u : r.read_time);
  }
}

}  // namespace
}  // namespace vorn
