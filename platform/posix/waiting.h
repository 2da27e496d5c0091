#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"

namespace vorn::platform {

// The lock guarding every waitable object's state, and the condition signalled on every change.
std::mutex& WaitLock();
std::condition_variable& WaitChanged();

// Waits (with WaitLock held through lock) until ready() holds or timeout_ms pass; returns ready().
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeout_ms, Ready ready) {
  if (ready()) return true;
  if (timeout_ms == 0) return false;
  if (timeout_ms == WAIT_FOREVER) {
    WaitChanged().wait(lock, ready);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return WaitChanged().wait_until(lock, deadline, ready);
}

}  // namespace vorn::platform
