#include "support/fake_windows.h"

#include <iterator>

#include "base/clock.h"

namespace vorn::test {

void FakeWindows::Script(uint32_t at, platform::WindowMessage message) {
  // In time order; messages of the same time keep the order they were scripted in.
  auto later = script_.end();
  while (later != script_.begin() && static_cast<int32_t>(std::prev(later)->at - at) > 0) --later;
  script_.insert(later, {at, message});
}

platform::Window* FakeWindows::OpenWindow(const char* title, int32_t, int32_t,
                                          const platform::WindowStyle& window_style) {
  ++opens;
  style = window_style;
  titles.emplace_back(title);
  return open_ok ? window_ : nullptr;
}

bool FakeWindows::TakeMessage(platform::WindowMessage* message) {
  if (!script_.empty() && static_cast<int32_t>(Clock() - script_.front().at) >= 0) {
    *message = script_.front().message;
    script_.pop_front();
    return true;
  }
  if (!quit_) return false;
  quit_ = false;
  *message = platform::WindowMessage{platform::MessageKind::QUIT, 0, 0, 0};
  return true;
}

}  // namespace vorn::test
