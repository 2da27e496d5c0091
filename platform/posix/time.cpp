// Time on POSIX: the monotonic clock serves as counter, tick count and multimedia time alike.
#include "platform/time.h"

#include <sched.h>
#include <time.h>

namespace vorn::platform {
namespace {

uint64_t MonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    ::sched_yield();
    return;
  }
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0) {
  }
}

// POSIX timers already have fine resolution.
void BeginTimerPeriod() {}
void EndTimerPeriod() {}

uint64_t CounterFrequency() {
  return 1000000000u;
}
uint64_t ReadCounter() {
  return MonotonicNanoseconds();
}

uint32_t TickCount() {
  return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u);
}
uint32_t MultimediaTime() {
  return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u);
}

}  // namespace vorn::platform
