#pragma once
#include <cstdint>

namespace vorn::platform {

// Gives up the processor for at least ms milliseconds; 0 only yields the rest of the time slice.
void SleepMs(uint32_t ms);

// Asks for 1 ms timer resolution while periodic threads run, and returns it. Calls nest; systems
// whose timers are always precise do nothing.
void BeginTimerPeriod();
void EndTimerPeriod();
// Requests made with BeginTimerPeriod and not yet returned.
uint32_t TimerPeriodRequests();

// The high-resolution counter and its ticks per second (0 when the system has none).
uint64_t CounterFrequency();
uint64_t ReadCounter();

// Milliseconds since an arbitrary start, wrapping at 2^32: the coarse system tick count and the
// multimedia timer.
uint32_t TickCount();
uint32_t MultimediaTime();

}  // namespace vorn::platform
