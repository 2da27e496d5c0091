/*
 * Keeps a queue of scripted window messages ordered by clock time and hands out one per
 * TakeMessage once the library clock reaches it. When nothing is due, it falls back to a single
 * quit after PostQuit. Drag entries become moves only at delivery: the move filter adjusts the
 * position, the display's window moves there, and the message reports the new client origin.
 */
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

void FakeWindows::Drag(uint32_t at, int32_t x, int32_t y) {
  Script(at, {platform::MessageKind::MOVED, 0, x, y});
  // The entry just scripted is the last one of its time.
  for (auto it = script_.rbegin(); it != script_.rend(); ++it) {
    // Script placed the new entry after every entry of its time, so the first MOVED of that time
    // found from the back is the new one.
    if (it->at == at && it->message.kind == platform::MessageKind::MOVED) {
      it->drag = true;
      break;
    }
  }
}

platform::WindowMessage FakeWindows::TakeDrag(int32_t x, int32_t y) {
  // The unfiltered position is kept so the record shows what was proposed.
  const platform::Rect proposed = {x, y, x, y};
  if (move_filter_) move_filter_(move_context_, &x, &y);
  dragged.push_back({x, y, proposed.left, proposed.top});
  int32_t client_x = x, client_y = y;
  if (display) {
    display->PlaceClient(x, y, display->client_width, display->client_height);
    client_x = display->client_left, client_y = display->client_top;
  }
  return {platform::MessageKind::MOVED, 0, client_x, client_y};
}

platform::Window* FakeWindows::OpenWindow(const char* title, int32_t, int32_t,
                                          const platform::WindowStyle& window_style) {
  ++opens;
  style = window_style;
  titles.emplace_back(title);
  // The call is counted and its title and style recorded even when open_ok makes it fail.
  return open_ok ? window_ : nullptr;
}

bool FakeWindows::TakeMessage(platform::WindowMessage* message) {
  // An entry is due when Clock() minus at is not negative as int32, so one at 0xFFFFFFF0 is due at
  // Clock() 5.
  if (!script_.empty() && static_cast<int32_t>(Clock() - script_.front().at) >= 0) {
    const Scripted next = script_.front();
    script_.pop_front();
    *message = next.drag ? TakeDrag(next.message.x, next.message.y) : next.message;
    return true;
  }
  // A posted quit is delivered once, and only when no scripted message is due.
  if (!quit_) return false;
  quit_ = false;
  *message = platform::WindowMessage{platform::MessageKind::QUIT, 0, 0, 0};
  return true;
}

}  // namespace vorn::test
