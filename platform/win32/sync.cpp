// Waitable objects on Windows: the kernel's own mutexes, auto-reset events and semaphores. An
// object pointer is the kernel handle itself.
#include "platform/sync.h"

#include <windows.h>

namespace vorn::platform {
namespace {

template <typename Object>
HANDLE ToHandle(Object* object) {
  return reinterpret_cast<HANDLE>(object);
}

bool Obtained(DWORD result, DWORD count) {
  // An abandoned mutex (its owner ended without releasing it) is owned by the waiter all the same.
  return result < WAIT_OBJECT_0 + count ||
         (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count);
}

int32_t WaitOne(HANDLE handle, uint32_t timeout_ms) {
  if (!handle) return 0;
  return Obtained(::WaitForSingleObject(handle, timeout_ms), 1) ? 1 : 0;
}

// Copies the present handles of objects; index_of maps them back to positions in objects.
template <typename Object>
DWORD PresentHandles(Object* const* objects, uint32_t count, HANDLE* handles, uint32_t* index_of) {
  DWORD present = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!objects[i]) continue;
    handles[present] = ToHandle(objects[i]);
    index_of[present] = i;
    ++present;
  }
  return present;
}

}  // namespace

Mutex* MakeMutex() {
  return reinterpret_cast<Mutex*>(::CreateMutexA(nullptr, FALSE, nullptr));
}

void DestroyMutex(Mutex* mutex) {
  if (mutex) ::CloseHandle(ToHandle(mutex));
}

int32_t LockMutex(Mutex* mutex, uint32_t timeout_ms) {
  return WaitOne(ToHandle(mutex), timeout_ms);
}

int32_t TryLockMutex(Mutex* mutex) {
  return WaitOne(ToHandle(mutex), 0);
}

void UnlockMutex(Mutex* mutex) {
  // Refused by the system (and so without effect) when the caller does not own the mutex.
  if (mutex) ::ReleaseMutex(ToHandle(mutex));
}

int32_t WaitAnyMutex(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms) {
  if (!mutexes || count == 0 || count > MAX_WAIT_OBJECTS) return -1;
  HANDLE handles[MAX_WAIT_OBJECTS];
  uint32_t index_of[MAX_WAIT_OBJECTS];
  const DWORD present = PresentHandles(mutexes, count, handles, index_of);
  if (present == 0) {
    if (timeout_ms != 0) ::Sleep(timeout_ms == WAIT_FOREVER ? INFINITE : timeout_ms);
    return -1;
  }
  // The system reports the lowest index among the objects that are free.
  const DWORD result = ::WaitForMultipleObjects(present, handles, FALSE, timeout_ms);
  if (!Obtained(result, present)) return -1;
  const DWORD slot =
      result >= WAIT_ABANDONED_0 ? result - WAIT_ABANDONED_0 : result - WAIT_OBJECT_0;
  return static_cast<int32_t>(index_of[slot]);
}

int32_t WaitAllMutexes(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms) {
  if (!mutexes || count == 0 || count > MAX_WAIT_OBJECTS) return 0;
  HANDLE handles[MAX_WAIT_OBJECTS];
  uint32_t index_of[MAX_WAIT_OBJECTS];
  const DWORD present = PresentHandles(mutexes, count, handles, index_of);
  if (present == 0) return 1;
  return Obtained(::WaitForMultipleObjects(present, handles, TRUE, timeout_ms), present) ? 1 : 0;
}

Event* MakeEvent() {
  return reinterpret_cast<Event*>(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void DestroyEvent(Event* event) {
  if (event) ::CloseHandle(ToHandle(event));
}

void SignalEvent(Event* event) {
  if (event) ::SetEvent(ToHandle(event));
}

int32_t WaitEvent(Event* event, uint32_t timeout_ms) {
  return WaitOne(ToHandle(event), timeout_ms);
}

Semaphore* MakeSemaphore(int32_t initial, int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
  return reinterpret_cast<Semaphore*>(::CreateSemaphoreA(nullptr, initial, maximum, nullptr));
}

void DestroySemaphore(Semaphore* semaphore) {
  if (semaphore) ::CloseHandle(ToHandle(semaphore));
}

int32_t PostSemaphore(Semaphore* semaphore, int32_t count) {
  if (!semaphore || count <= 0) return 0;
  // Refused, with the count unchanged, when it would pass the maximum.
  return ::ReleaseSemaphore(ToHandle(semaphore), count, nullptr) ? 1 : 0;
}

int32_t WaitSemaphore(Semaphore* semaphore, uint32_t timeout_ms) {
  return WaitOne(ToHandle(semaphore), timeout_ms);
}

}  // namespace vorn::platform
