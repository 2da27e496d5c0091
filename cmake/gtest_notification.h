// GoogleTest's Notification for the win32 thread model of mingw-w64 gcc 12, which has no
// std::mutex or std::condition_variable. GoogleTest uses it only to hold back threads of its own
// that it starts; a flag polled with a yield does the same.
#pragma once
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) Sleep(0);
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
