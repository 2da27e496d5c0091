#pragma once
#include <cstdint>

namespace vorn::platform {

// Waits take a timeout in milliseconds; WAIT_FOREVER waits without limit.
inline constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

// The most objects one WaitAnyMutex / WaitAllMutexes call accepts.
inline constexpr uint32_t MAX_WAIT_OBJECTS = 16;

// A kernel-style mutex: owned by one thread at a time, recursive (the owner may take it again and
// must release it as often), waitable with a timeout and together with other mutexes.
struct Mutex;

Mutex* MakeMutex();               // not owned; nullptr when the system is out of resources
void DestroyMutex(Mutex* mutex);  // nullptr is ignored
// Takes the mutex, waiting at most timeout_ms; 1 when owned, 0 on timeout.
int32_t LockMutex(Mutex* mutex, uint32_t timeout_ms);
// Takes the mutex only if that needs no waiting; 1 when owned, 0 otherwise.
int32_t TryLockMutex(Mutex* mutex);
// Gives up one level of ownership; a thread that does not own the mutex changes nothing.
void UnlockMutex(Mutex* mutex);
// Waits until any one of count (1..16) mutexes can be taken and takes it; returns its index, or -1
// on timeout. When several are free, the lowest index wins.
int32_t WaitAnyMutex(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms);
// Waits until all count (1..16) mutexes can be taken at once and takes them together; 1 when owned,
// 0 on timeout (then none is taken).
int32_t WaitAllMutexes(Mutex* const* mutexes, uint32_t count, uint32_t timeout_ms);

// An auto-reset event: signalling releases one waiter (or the next one to arrive) and resets.
struct Event;

Event* MakeEvent();  // not signalled
void DestroyEvent(Event* event);
void SignalEvent(Event* event);
// 1 when the event was signalled (and is now reset), 0 on timeout.
int32_t WaitEvent(Event* event, uint32_t timeout_ms);

// A counting semaphore.
struct Semaphore;

Semaphore* MakeSemaphore(int32_t initial, int32_t maximum);
void DestroySemaphore(Semaphore* semaphore);
// Adds count; 0 (and no change) when that would exceed the maximum.
int32_t PostSemaphore(Semaphore* semaphore, int32_t count);
// Takes one unit; 1 when taken, 0 on timeout.
int32_t WaitSemaphore(Semaphore* semaphore, uint32_t timeout_ms);

}  // namespace vorn::platform
