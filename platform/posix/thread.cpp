// Threads on POSIX. pthreads give the stack size; starting suspended is emulated by a start gate
// the new thread waits at until StartThread opens it.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

#include "platform/posix/waiting.h"

namespace vorn::platform {

struct Thread {
  pthread_t handle{};
  ThreadProc proc = nullptr;
  void* argument = nullptr;
  uint32_t id = 0;
  pid_t system_id = 0;  // kernel thread id once the thread runs (Linux), for its priority
  ThreadPriority priority = ThreadPriority::NORMAL;
  bool started = false;
  bool cancelled = false;  // closed before it was ever started: end without running proc
  bool finished = false;
  int references = 2;  // the handle and the running thread
};

namespace {

// Small process-unique thread numbers.
std::atomic<uint32_t> next_thread_id{1};
thread_local uint32_t this_thread_id = 0;

// Larger stacks than Windows needs: the C library and the sanitizer runtimes use more of them.
constexpr size_t MINIMUM_STACK = 256 * 1024;

pid_t SystemThreadId() {
#ifdef __linux__
  return ::gettid();
#else
  return 0;
#endif
}

void ApplyPriority(pid_t system_id, ThreadPriority priority) {
  if (system_id == 0) return;
#ifdef __linux__
  // On Linux a thread's nice value is its own; raising it back needs privileges that may be
  // missing, in which case the thread keeps what it has.
  int nice_value = 0;
  if (priority == ThreadPriority::BELOW_NORMAL) nice_value = 2;
  if (priority == ThreadPriority::TIME_CRITICAL) nice_value = -15;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(system_id), nice_value);
#else
  (void)priority;
#endif
}

void Release(Thread* thread) {
  bool last;
  {
    std::lock_guard lock(WaitLock());
    last = --thread->references == 0;
  }
  if (last) delete thread;
}

void* ThreadEntry(void* argument) {
  auto* thread = static_cast<Thread*>(argument);
  this_thread_id = thread->id;
  bool run;
  {
    std::unique_lock lock(WaitLock());
    thread->system_id = SystemThreadId();
    WaitChanged().wait(lock, [&] { return thread->started; });
    run = !thread->cancelled;
    if (run) ApplyPriority(thread->system_id, thread->priority);
  }
  if (run) thread->proc(thread->argument);
  {
    std::lock_guard lock(WaitLock());
    thread->finished = true;
    WaitChanged().notify_all();
  }
  Release(thread);
  return nullptr;
}

}  // namespace

Thread* MakeSuspendedThread(ThreadProc proc, void* argument, uint32_t stack_size) {
  if (!proc) return nullptr;
  auto* thread = new (std::nothrow) Thread();
  if (!thread) return nullptr;
  thread->proc = proc;
  thread->argument = argument;
  thread->id = next_thread_id.fetch_add(1);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    delete thread;
    return nullptr;
  }
  size_t stack = stack_size < MINIMUM_STACK ? MINIMUM_STACK : stack_size;
  if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
  ::pthread_attr_setstacksize(&attributes, stack);
  const int created = ::pthread_create(&thread->handle, &attributes, ThreadEntry, thread);
  ::pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void StartThread(Thread* thread) {
  if (!thread) return;
  std::lock_guard lock(WaitLock());
  thread->started = true;
  WaitChanged().notify_all();
}

void SetThreadPriority(Thread* thread, ThreadPriority priority) {
  if (!thread) return;
  std::lock_guard lock(WaitLock());
  thread->priority = priority;
  // A suspended thread applies its priority itself when it starts.
  if (thread->started && !thread->finished) ApplyPriority(thread->system_id, priority);
}

uint32_t ThreadId(const Thread* thread) {
  return thread ? thread->id : 0;
}

int32_t WaitThread(Thread* thread, uint32_t timeout_ms) {
  if (!thread) return 1;
  std::unique_lock lock(WaitLock());
  return WaitFor(lock, timeout_ms, [&] { return thread->finished; }) ? 1 : 0;
}

void CloseThread(Thread* thread) {
  if (!thread) return;
  bool finished;
  {
    std::lock_guard lock(WaitLock());
    if (!thread->started) {
      thread->started = true;
      thread->cancelled = true;
      WaitChanged().notify_all();
    }
    finished = thread->finished;
  }
  if (finished) {
    ::pthread_join(thread->handle, nullptr);
  } else {
    ::pthread_detach(thread->handle);
  }
  Release(thread);
}

uint32_t CurrentThreadId() {
  if (this_thread_id == 0) this_thread_id = next_thread_id.fetch_add(1);
  return this_thread_id;
}

}  // namespace vorn::platform
