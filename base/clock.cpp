// The millisecond clock: high-resolution counter, kept honest against the tick count, never
// running backwards.
#include "base/clock.h"

#include <atomic>

#include "platform/time.h"

namespace vorn {
namespace {

// The counter and the tick count may disagree by this much before the tick count wins.
constexpr int32_t DRIFT_LIMIT_MS = 200;
// A result this far "ahead" (as an unsigned difference) lies behind the previous one.
constexpr uint32_t BACKWARDS = 0xC0000000u;

const ClockSources system_sources = {
    platform::CounterFrequency,
    platform::ReadCounter,
    platform::TickCount,
    platform::MultimediaTime,
};

// Plain atomics: Clock runs on every thread without a lock; the backwards guard keeps each
// caller's results monotonic even when two updates interleave.
struct ClockState {
  std::atomic<const ClockSources*> sources{&system_sources};
  std::atomic<bool> started{false};
  std::atomic<uint64_t> counter_frequency{0};
  std::atomic<uint64_t> counter_base{0};
  std::atomic<uint32_t> last_result{0};
  std::atomic<uint32_t> last_tick{0};
  std::atomic<int32_t> drift{0};
};

ClockState state;

// Guards the first call and a reset. A spin lock on an atomic flag: the first call is short, and
// the lock must work from the first instant on every system without creating anything.
class FirstCallLock {
 public:
  void lock() {
    while (taken_.test_and_set(std::memory_order_acquire)) platform::SleepMs(0);
  }
  void unlock() { taken_.clear(std::memory_order_release); }

 private:
  std::atomic_flag taken_;
};

FirstCallLock first_call_lock;

struct LockedFirstCall {
  LockedFirstCall() { first_call_lock.lock(); }
  ~LockedFirstCall() { first_call_lock.unlock(); }
};

// Whole milliseconds in elapsed counts, without overflowing for counters of any frequency.
uint64_t CountsToMs(uint64_t counts, uint64_t frequency) {
  return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}

}  // namespace

uint32_t Clock() {
  const ClockSources* sources = state.sources.load(std::memory_order_acquire);
  if (!state.started.load(std::memory_order_acquire)) {
    LockedFirstCall lock;
    if (!state.started.load(std::memory_order_relaxed)) {
      const uint64_t frequency = sources->counter_frequency();
      state.counter_frequency.store(frequency, std::memory_order_relaxed);
      state.drift.store(0, std::memory_order_relaxed);
      if (frequency != 0) {
        state.counter_base.store(sources->counter(), std::memory_order_relaxed);
        state.last_result.store(0, std::memory_order_relaxed);
        state.last_tick.store(sources->tick_count(), std::memory_order_relaxed);
        state.started.store(true, std::memory_order_release);
        return 0;
      }
      state.started.store(true, std::memory_order_release);
      return sources->multimedia_time();
    }
  }
  const uint64_t frequency = state.counter_frequency.load(std::memory_order_relaxed);
  if (frequency == 0) return sources->multimedia_time();

  const uint64_t counter = sources->counter();
  const uint32_t tick = sources->tick_count();
  const uint32_t last_result = state.last_result.load(std::memory_order_relaxed);
  const int32_t drift = state.drift.load(std::memory_order_relaxed);
  uint32_t t = static_cast<uint32_t>(
      CountsToMs(counter - state.counter_base.load(std::memory_order_relaxed), frequency) +
      static_cast<uint64_t>(static_cast<int64_t>(drift)));
  const uint32_t expected = tick - state.last_tick.load(std::memory_order_relaxed) + last_result;
  const int32_t disagreement = static_cast<int32_t>(expected - t);
  if (disagreement > DRIFT_LIMIT_MS || disagreement < -DRIFT_LIMIT_MS) {
    state.drift.fetch_add(disagreement, std::memory_order_relaxed);
    t = expected;
  }
  if (t - last_result > BACKWARDS) return last_result;
  state.last_tick.store(tick, std::memory_order_relaxed);
  state.last_result.store(t, std::memory_order_relaxed);
  return t;
}

void ResetClock() {
  LockedFirstCall lock;
  state.started.store(false, std::memory_order_release);
  state.counter_frequency.store(0, std::memory_order_relaxed);
  state.counter_base.store(0, std::memory_order_relaxed);
  state.last_result.store(0, std::memory_order_relaxed);
  state.last_tick.store(0, std::memory_order_relaxed);
  state.drift.store(0, std::memory_order_relaxed);
}

void SetClockSources(const ClockSources* sources) {
  state.sources.store(sources ? sources : &system_sources, std::memory_order_release);
  ResetClock();
}

int32_t ClockDrift() {
  return state.drift.load(std::memory_order_relaxed);
}

}  // namespace vorn
