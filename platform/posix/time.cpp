// Time on POSIX: the monotonic clock serves as counter, tick count and multimedia time alike.
#include "platform/time.h"

#include <sched.h>
#include <time.h>

#include <atomic>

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

// POSIX timers already have fine resolution: the requests are only counted.
namespace {
std::atomic<uint32_t> timer_period_requests{0};
}  // namespace

void BeginTimerPeriod() {
  ++timer_period_requests;
}

void EndTimerPeriod() {
  uint32_t requests = timer_period_requests.load();
  while (requests > 0 && !timer_period_requests.compare_exchange_weak(requests, requests - 1)) {
  }
}

uint32_t TimerPeriodRequests() {
  return timer_period_requests.load();
}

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
