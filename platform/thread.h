#pragma once
#include <cstdint>

namespace vorn::platform {

// A thread's body; its result is the thread's exit code.
using ThreadProc = uint32_t (*)(void* argument);

enum class ThreadPriority { NORMAL, BELOW_NORMAL, TIME_CRITICAL };

struct Thread;

// Creates a thread that does not run until StartThread. stack_size is the wanted stack in bytes
// (the system may give more). nullptr when the thread cannot be created.
Thread* MakeSuspendedThread(ThreadProc proc, void* argument, uint32_t stack_size);
// Lets a suspended thread run; a thread already running (or started before) is not affected.
void StartThread(Thread* thread);
// Changes the scheduling priority where the system allows it; failures are ignored.
void SetThreadPriority(Thread* thread, ThreadPriority priority);
// A number identifying the thread while it exists.
uint32_t ThreadId(const Thread* thread);
// Waits for the thread to end; 1 when it has ended, 0 on timeout.
int32_t WaitThread(Thread* thread, uint32_t timeout_ms);
// Releases the handle. A thread still running goes on and cleans up after itself.
void CloseThread(Thread* thread);

// Number identifying the calling thread.
uint32_t CurrentThreadId();

}  // namespace vorn::platform
