// Time on Windows: the performance counter, the system tick count and the multimedia timer,
// whose 1 ms resolution is requested while periodic threads run.
#include "platform/time.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

namespace vorn::platform {
namespace {

volatile LONG timer_period_requests = 0;

}  // namespace

void SleepMs(uint32_t ms) {
  ::Sleep(ms);
}

void BeginTimerPeriod() {
  ::InterlockedIncrement(&timer_period_requests);
  ::timeBeginPeriod(1);
}

void EndTimerPeriod() {
  LONG requests = timer_period_requests;
  while (requests > 0) {
    const LONG seen = ::InterlockedCompareExchange(&timer_period_requests, requests - 1, requests);
    if (seen == requests) {
      ::timeEndPeriod(1);
      return;
    }
    requests = seen;
  }
}

uint32_t TimerPeriodRequests() {
  return static_cast<uint32_t>(timer_period_requests);
}

uint64_t CounterFrequency() {
  LARGE_INTEGER frequency;
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
  return static_cast<uint64_t>(frequency.QuadPart);
}

uint64_t ReadCounter() {
  LARGE_INTEGER counter;
  if (!::QueryPerformanceCounter(&counter)) return 0;
  return static_cast<uint64_t>(counter.QuadPart);
}

uint32_t TickCount() {
  return ::GetTickCount();
}

uint32_t MultimediaTime() {
  return ::timeGetTime();
}

}  // namespace vorn::platform
