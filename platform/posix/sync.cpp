// Kernel-style waitable objects on POSIX. Every object's state is guarded by one process-wide lock
// and every change wakes all waiters, which re-check their conditions: simple, and it makes waiting
// for any or all of several objects straightforward. The library has only a handful of threads.
#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/posix/waiting.h"

namespace vorn::platform {

// The mutex is recursive: depth counts the owner's nested locks, and depth 0 means free whatever
// owner holds. Fields are read and changed only under WaitLock().
struct Mutex {
  std::thread::id owner;
  uint32_t depth = 0;
};

// Auto-reset: a successful WaitEvent clears signalled under the lock, so one signal releases one
// waiter even though all are woken.
struct Event {
  bool signalled = false;
};

// count always stays within 0..maximum, which MakeSemaphore and PostSemaphore check.
struct Semaphore {
  int32_t count = 0;
  int32_t maximum = 0;
};

namespace {

// Free, or already held by the calling thread, so a thread can lock a mutex it holds again.
bool MutexAvailable(const Mutex* mutex) {
  return mutex->depth == 0 || mutex->owner == std::this_thread::get_id();
}

void TakeMutex(Mutex* mutex) {
  mutex->owner = std::this_thread::get_id();
  ++mutex->depth;
}

}  // namespace

Mutex* MakeMutex() {
  return new (std::nothrow) Mutex();
}

void DestroyMutex(Mutex* mutex) {
  delete mutex;
}

int32_t LockMutex(Mutex* mutex, uint32_t timeout_ms) {
  if (!mutex) return 0;
  std::unique_lock lock(WaitLock());
  // The check and TakeMutex run under the same WaitLock hold, so no other thread can take the
  // mutex in between.
  if (!WaitFor(lock, timeout_ms, [&] { return MutexAvailable(mutex); })) return 0;
  TakeMutex(mutex);
  return 1;
}

int32_t TryLockMutex(Mutex* mutex) {
  return LockMutex(mutex, 0);
}

void UnlockMutex(Mutex* mutex) {
  if (!mutex) return;
  std::unique_lock lock(WaitLock());
  // An unlock from a thread that does not hold the mutex is ignored. Waiters are woken only when
  // the last nested lock is released: a mutex locked twice needs two unlocks.
  if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) return;
  if (--mutex->depth == 0) {
    mutex->owner = std::thread::id();
    WaitChanged().notify_all();
  }
}

// Takes the first available mutex in array order and returns its index; null entries are skipped.
// found is set by the check that succeeded, and the lock is still held, so that mutex is still
// free for TakeMutex.
int32_t WaitAnyMutex(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms) {
  if (count == 0 || count > MAX_WAIT_OBJECTS) return -1;
  std::unique_lock lock(WaitLock());
  int32_t found = -1;
  const auto any_free = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      if (mutexes[i] && MutexAvailable(mutexes[i])) {
        found = static_cast<int32_t>(i);
        return true;
      }
    }
    return false;
  };
  if (!WaitFor(lock, timeout_ms, any_free)) return -1;
  TakeMutex(mutexes[found]);
  return found;
}

// All or nothing: it waits until every non-null mutex is available, then takes them all in one
// lock hold, so no partial set is ever held while waiting.
int32_t WaitAllMutexes(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms) {
  if (count == 0 || count > MAX_WAIT_OBJECTS) return 0;
  std::unique_lock lock(WaitLock());
  const auto all_free = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      if (mutexes[i] && !MutexAvailable(mutexes[i])) return false;
    }
    return true;
  };
  if (!WaitFor(lock, timeout_ms, all_free)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (mutexes[i]) TakeMutex(mutexes[i]);
  }
  return 1;
}

Event* MakeEvent() {
  return new (std::nothrow) Event();
}

void DestroyEvent(Event* event) {
  delete event;
}

void SignalEvent(Event* event) {
  if (!event) return;
  std::unique_lock lock(WaitLock());
  event->signalled = true;
  WaitChanged().notify_all();
}

int32_t WaitEvent(Event* event, uint32_t timeout_ms) {
  if (!event) return 0;
  std::unique_lock lock(WaitLock());
  if (!WaitFor(lock, timeout_ms, [&] { return event->signalled; })) return 0;
  event->signalled = false;
  return 1;
}

Semaphore* MakeSemaphore(int32_t initial, int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
  auto* semaphore = new (std::nothrow) Semaphore();
  if (semaphore) {
    semaphore->count = initial;
    semaphore->maximum = maximum;
  }
  return semaphore;
}

void DestroySemaphore(Semaphore* semaphore) {
  delete semaphore;
}

int32_t PostSemaphore(Semaphore* semaphore, int32_t count) {
  if (!semaphore || count <= 0) return 0;
  std::unique_lock lock(WaitLock());
  // Comparing against the room left avoids overflowing count + count. With maximum 5 and count 3,
  // posting 3 fails and adds nothing.
  if (count > semaphore->maximum - semaphore->count) return 0;
  semaphore->count += count;
  WaitChanged().notify_all();
  return 1;
}

int32_t WaitSemaphore(Semaphore* semaphore, uint32_t timeout_ms) {
  if (!semaphore) return 0;
  std::unique_lock lock(WaitLock());
  if (!WaitFor(lock, timeout_ms, [&] { return semaphore->count > 0; })) return 0;
  --semaphore->count;
  return 1;
}

}  // namespace vorn::platform
