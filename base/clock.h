#pragma once
#include <cstdint>

namespace vorn {

// The library's millisecond clock: every time in the library comes from it. Built on the
// high-resolution counter where one exists, corrected against the system tick count whenever the
// two disagree by more than 200 ms, and never running backwards. Wraps at 2^32. Thread-safe; the
// first call returns 0.
uint32_t Clock();

// The time sources behind Clock. Tests replace them to drive the clock by hand.
struct ClockSources {
  uint64_t (*counter_frequency)();  // counts per second; 0 = no high-resolution counter
  uint64_t (*counter)();
  uint32_t (*tick_count)();       // system tick count, ms
  uint32_t (*multimedia_time)();  // multimedia timer, ms (used when there is no counter)
};

// Installs sources (nullptr restores the system's) and resets the clock state, so that the next
// Clock call is a first call again.
void SetClockSources(const ClockSources* sources);
// Resets the clock state only.
void ResetClock();
// The current drift correction in ms (for tests and diagnostics).
int32_t ClockDrift();

}  // namespace vorn
