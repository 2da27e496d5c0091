// The operating-system layer beneath the reader and the services.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/file.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "temp_file.h"

namespace vorn::platform {
namespace {

// Thread entry adapter: argument must point to a std::function<void()> that stays alive until the
// thread has finished; the function's own result is always 0.
uint32_t RunFunction(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return 0;
}

// Runs action on a thread of its own and waits for it.
void OnOtherThread(std::function<void()> action) {
  // The thread receives the address of action on this frame, so the wait below must complete
  // before OnOtherThread returns; ASSERT failures here end only this helper, not the calling test.
  Thread* thread = MakeSuspendedThread(RunFunction, &action, 64 * 1024);
  ASSERT_NE(thread, nullptr);
  StartThread(thread);
  // WaitThread answers 1 once the thread has finished within the timeout in milliseconds and 0
  // when the time runs out, as the timed-out wait in the event test shows.
  ASSERT_EQ(WaitThread(thread, 10000), 1);
  CloseThread(thread);
}

// The mutex counts its owner's takes: after two takes it needs two unlocks before another thread
// can get it.
TEST(PlatformMutex, RecursiveOwnershipAndTries) {
  Mutex* mutex = MakeMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(LockMutex(mutex, WAIT_FOREVER), 1);
  EXPECT_EQ(TryLockMutex(mutex), 1);  // the owner may take it again
  OnOtherThread([&] {
    EXPECT_EQ(TryLockMutex(mutex), 0);
    // A timed lock by a non-owner gives up after 5 ms and returns 0.
    EXPECT_EQ(LockMutex(mutex, 5), 0);
    UnlockMutex(mutex);  // not the owner: no effect
  });
  UnlockMutex(mutex);
  OnOtherThread([&] { EXPECT_EQ(TryLockMutex(mutex), 0); });  // still owned once
  UnlockMutex(mutex);
  OnOtherThread([&] {
    EXPECT_EQ(TryLockMutex(mutex), 1);
    UnlockMutex(mutex);
  });
  DestroyMutex(mutex);
}

TEST(PlatformMutex, WaitForAnyOrAllOfSeveral) {
  Mutex* mutexes[3] = {MakeMutex(), MakeMutex(), MakeMutex()};
  ASSERT_EQ(LockMutex(mutexes[0], 0), 1);
  OnOtherThread([&] {
    // Mutex 0 is held by the main thread, so the wait takes mutex 1 and returns its index; -1
    // means none could be taken in time, and a count of 1 looks only at mutex 0.
    EXPECT_EQ(WaitAnyMutex(mutexes, 3, 0), 1);  // the first one free
    UnlockMutex(mutexes[1]);
    EXPECT_EQ(WaitAnyMutex(mutexes, 1, 5), -1);
    EXPECT_EQ(WaitAllMutexes(mutexes, 3, 5), 0);
  });
  // The failed wait for all took none of the free ones.
  EXPECT_EQ(TryLockMutex(mutexes[1]), 1);
  EXPECT_EQ(TryLockMutex(mutexes[2]), 1);
  UnlockMutex(mutexes[1]);
  UnlockMutex(mutexes[2]);
  // Mutex 0 is now taken twice by this thread (here and at the start), which is why it is unlocked
  // once on its own before the loop releases all three.
  EXPECT_EQ(WaitAllMutexes(mutexes, 3, 0), 1);
  OnOtherThread([&] { EXPECT_EQ(WaitAnyMutex(mutexes, 3, 0), -1); });
  UnlockMutex(mutexes[0]);
  for (Mutex* mutex : mutexes) UnlockMutex(mutex);
  OnOtherThread([&] {
    EXPECT_EQ(WaitAllMutexes(mutexes, 3, 0), 1);
    for (Mutex* mutex : mutexes) UnlockMutex(mutex);
  });
  for (Mutex* mutex : mutexes) DestroyMutex(mutex);
}

// Auto-reset: one SignalEvent lets exactly one wait succeed, whether it is a later poll or a
// thread already blocked.
TEST(PlatformEvent, AutoResetAndWakesAWaiter) {
  Event* event = MakeEvent();
  EXPECT_EQ(WaitEvent(event, 0), 0);
  SignalEvent(event);
  EXPECT_EQ(WaitEvent(event, 0), 1);
  EXPECT_EQ(WaitEvent(event, 0), 0);  // reset by the wait
  Thread* thread = MakeSuspendedThread(
      [](void* argument) -> uint32_t {
        auto* e = static_cast<Event*>(argument);
        return static_cast<uint32_t>(WaitEvent(e, WAIT_FOREVER));
      },
      event, 64 * 1024);
  StartThread(thread);
  // The waiter is blocked on the unsignalled event, so a 20 ms wait for it times out.
  EXPECT_EQ(WaitThread(thread, 20), 0);
  SignalEvent(event);
  EXPECT_EQ(WaitThread(thread, 10000), 1);
  CloseThread(thread);
  EXPECT_EQ(WaitEvent(event, 0), 0);  // the waiter consumed the signal
  DestroyEvent(event);
}

TEST(PlatformSemaphore, CountsUpToItsMaximum) {
  // Arguments are the initial count and the maximum: an initial count above the maximum, or a
  // maximum of zero, yields no semaphore.
  EXPECT_EQ(MakeSemaphore(3, 2), nullptr);
  EXPECT_EQ(MakeSemaphore(0, 0), nullptr);
  Semaphore* semaphore = MakeSemaphore(1, 2);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitSemaphore(semaphore, 0), 1);
  EXPECT_EQ(WaitSemaphore(semaphore, 5), 0);
  // Count 0 plus 2 reaches the maximum of 2 exactly, so the post succeeds; any further post would
  // exceed it.
  EXPECT_EQ(PostSemaphore(semaphore, 2), 1);
  EXPECT_EQ(PostSemaphore(semaphore, 1), 0);  // beyond the maximum: unchanged
  EXPECT_EQ(WaitSemaphore(semaphore, 0), 1);
  EXPECT_EQ(WaitSemaphore(semaphore, 0), 1);
  EXPECT_EQ(WaitSemaphore(semaphore, 0), 0);
  DestroySemaphore(semaphore);
}

// Written by the spawned thread and read by the test thread, hence atomic.
std::atomic<int> runs{0};
std::atomic<uint32_t> seen_id{0};
uint32_t CountRun(void*) {
  ++runs;
  seen_id = CurrentThreadId();
  return 0;
}

TEST(PlatformThread, StartsOnlyWhenStarted) {
  runs = 0;
  Thread* thread = MakeSuspendedThread(CountRun, nullptr, 32 * 1024);
  ASSERT_NE(thread, nullptr);
  SetThreadPriority(thread, ThreadPriority::BELOW_NORMAL);
  // A suspended thread has not run, so waiting for it times out.
  EXPECT_EQ(WaitThread(thread, 30), 0);
  EXPECT_EQ(runs, 0);
  StartThread(thread);
  StartThread(thread);  // a second start changes nothing
  EXPECT_EQ(WaitThread(thread, 10000), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen_id.load(), ThreadId(thread));
  EXPECT_NE(ThreadId(thread), CurrentThreadId());
  CloseThread(thread);
  // Closed without ever being started: the body never runs.
  Thread* never = MakeSuspendedThread(CountRun, nullptr, 32 * 1024);
  CloseThread(never);
  // Gives a thread that wrongly started time to bump runs before the count is checked.
  SleepMs(20);
  EXPECT_EQ(runs, 1);
}

TEST(PlatformFile, ReadSeekAndPosition) {
  const auto bytes = test::PatternBytes(5000);
  test::TempFile file(bytes);
  // CloseFile on INVALID_FILE must be accepted, since the strict open further down may yield it.
  EXPECT_EQ(OpenFileForReading("/nonexistent-vorn-dir/x", false), INVALID_FILE);
  CloseFile(INVALID_FILE);
  FileHandle handle = OpenFileForReading(file.path(), true);
  ASSERT_NE(handle, INVALID_FILE);
  uint8_t out[1000];
  EXPECT_EQ(ReadFileBytes(handle, out, 100), 100u);
  EXPECT_EQ(FilePosition(handle), 100);
  // SeekFile returns the new absolute position: 100 read plus 900 skipped gives 1000.
  EXPECT_EQ(SeekFile(handle, 900, SeekFrom::CURRENT), 1000);
  EXPECT_EQ(ReadFileBytes(handle, out, 10), 10u);
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 1000, 10));
  EXPECT_EQ(SeekFile(handle, 4500, SeekFrom::BEGIN), 4500);
  // Only 5000 - 4500 = 500 bytes remain, so the read comes back short rather than failing.
  EXPECT_EQ(ReadFileBytes(handle, out, 1000), 500u);  // short at the end
  EXPECT_EQ(0, std::memcmp(out, bytes.data() + 4500, 500));
  EXPECT_EQ(ReadFileBytes(handle, out, 1000), 0u);
  // A negative absolute position is refused with -1.
  EXPECT_EQ(SeekFile(handle, -1, SeekFrom::BEGIN), -1);
  CloseFile(handle);
}

// A movie still being written by another program: Windows refuses to share it unless the reader
// asks to tolerate the writer; POSIX always shares.
TEST(PlatformFile, FileOpenForWritingElsewhere) {
  test::TempFile file(test::PatternBytes(100));
  std::ofstream writer(file.path(), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  const FileHandle strict = OpenFileForReading(file.path(), false);
#ifdef _WIN32
  EXPECT_EQ(strict, INVALID_FILE);
#else
  EXPECT_NE(strict, INVALID_FILE);
#endif
  CloseFile(strict);
  const FileHandle shared = OpenFileForReading(file.path(), true);
  ASSERT_NE(shared, INVALID_FILE);
  uint8_t out[100];
  EXPECT_EQ(ReadFileBytes(shared, out, 100), 100u);
  CloseFile(shared);
}

TEST(PlatformSystem, TimeSourcesAndProcessor) {
  EXPECT_GT(CounterFrequency(), 0u);
  const uint64_t counter = ReadCounter();
  const uint32_t tick = TickCount();
  const uint32_t multimedia = MultimediaTime();
  SleepMs(20);
  SleepMs(0);
  EXPECT_GT(ReadCounter(), counter);
  // Unsigned subtraction keeps the elapsed value right across a counter wrap; 15 rather than 20
  // leaves room for coarse tick resolution.
  EXPECT_GE(TickCount() - tick, 15u);
  EXPECT_GE(MultimediaTime() - multimedia, 15u);
  // A counter that went backwards would wrap the difference to a huge value, which this bound
  // catches.
  EXPECT_LT(TickCount() - tick, 10000u);
  EXPECT_GE(ProcessorCount(), 1u);
  uint32_t registers[4];
#if defined(__x86_64__) || defined(__i386__)
  // On x86, leaf 0 succeeds and registers[0] holds the highest supported leaf, so asking for one
  // beyond it must fail; elsewhere the query always fails.
  EXPECT_EQ(ProcessorId(0, registers), 1);
  const uint32_t highest = registers[0];
  EXPECT_GE(highest, 1u);
  EXPECT_EQ(ProcessorId(highest + 1, registers), 0);
#else
  EXPECT_EQ(ProcessorId(0, registers), 0);
#endif
  Heap* heap = MakeHeap(256);
  ASSERT_NE(heap, nullptr);
  void* block = HeapAllocate(heap, 100000);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 100000);
  HeapRelease(heap, block);
}

}  // namespace
}  // namespace vorn::platform
