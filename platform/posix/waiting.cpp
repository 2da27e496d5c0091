#include "platform/posix/waiting.h"

namespace vorn::platform {

// Never destroyed: threads may still wait while the process exits.
std::mutex& WaitLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::condition_variable& WaitChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}

}  // namespace vorn::platform
