// Threads on Windows: created suspended by the system and resumed by StartThread.
#include "platform/thread.h"

#include <windows.h>

#include <new>

namespace vorn::platform {

struct Thread {
  HANDLE handle = nullptr;
  DWORD id = 0;
  ThreadProc proc = nullptr;
  void* argument = nullptr;
  LONG started = 0;
  LONG cancelled = 0;   // closed before it was ever started: end without running proc
  LONG references = 2;  // the handle and the running thread
};

namespace {

void Release(Thread* thread) {
  if (::InterlockedDecrement(&thread->references) == 0) delete thread;
}

// The system enters a new thread with a stack aligned only to 4 bytes on 32-bit x86; the
// compiler's vector code assumes 16, so the entry realigns it.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
DWORD WINAPI
ThreadEntry(LPVOID argument) {
  auto* thread = static_cast<Thread*>(argument);
  DWORD result = 0;
  if (!thread->cancelled) result = thread->proc(thread->argument);
  Release(thread);
  return result;
}

}  // namespace

Thread* MakeSuspendedThread(ThreadProc proc, void* argument, uint32_t stack_size) {
  if (!proc) return nullptr;
  auto* thread = new (std::nothrow) Thread();
  if (!thread) return nullptr;
  thread->proc = proc;
  thread->argument = argument;
  thread->handle =
      ::CreateThread(nullptr, stack_size, ThreadEntry, thread, CREATE_SUSPENDED, &thread->id);
  if (!thread->handle) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void StartThread(Thread* thread) {
  if (!thread) return;
  if (::InterlockedExchange(&thread->started, 1) == 0) ::ResumeThread(thread->handle);
}

void SetThreadPriority(Thread* thread, ThreadPriority priority) {
  if (!thread) return;
  int value = THREAD_PRIORITY_NORMAL;
  if (priority == ThreadPriority::BELOW_NORMAL) value = THREAD_PRIORITY_BELOW_NORMAL;
  if (priority == ThreadPriority::TIME_CRITICAL) value = THREAD_PRIORITY_TIME_CRITICAL;
  ::SetThreadPriority(thread->handle, value);
}

uint32_t ThreadId(const Thread* thread) {
  return thread ? thread->id : 0;
}

int32_t WaitThread(Thread* thread, uint32_t timeout_ms) {
  if (!thread) return 1;
  return ::WaitForSingleObject(thread->handle, timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

void CloseThread(Thread* thread) {
  if (!thread) return;
  // A thread never started would stay suspended for ever: let it run to its end without its body.
  if (::InterlockedExchange(&thread->started, 1) == 0) {
    thread->cancelled = 1;
    ::ResumeThread(thread->handle);
  }
  ::CloseHandle(thread->handle);
  Release(thread);
}

uint32_t CurrentThreadId() {
  return ::GetCurrentThreadId();
}

}  // namespace vorn::platform
