#pragma once
// A player window for tests: messages scripted at clock times, and a record of what the player
// asked of its window (titles, placements, shows) and the message boxes it showed.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/window.h"
#include "support/fake_display.h"

namespace vorn::test {

struct ShownBox {
  std::string text, title;
  platform::BoxIcon icon;
};

class FakeWindows final : public platform::WindowSystem {
 public:
  // `window` is what OpenWindow returns (a fake display's window, so that buffers open on it).
  explicit FakeWindows(platform::Window* window) : window_(window) {}

  // Delivers the message once Clock() has reached `at`, in time order.
  void Script(uint32_t at, platform::WindowMessage message);
  // A typed character at `at`.
  void Char(uint32_t at, uint32_t c) { Script(at, {platform::MessageKind::CHAR, c, 0, 0}); }
  // The user drags the window's outer top-left corner to (x, y) at `at`, as Win32 does it: the
  // move filter may change the position first, then the window (the display's, when set) moves
  // there and a MOVED message with the client area's new screen position follows.
  void Drag(uint32_t at, int32_t x, int32_t y);

  bool open_ok = true;
  std::vector<std::string> titles;  // every SetTitle, in order
  std::vector<ShownBox> boxes;
  uint32_t opens = 0, destroys = 0, quits_posted = 0;
  bool shown = false;
  platform::Rect placed;  // x, y, client width and height of the last placement
  uint32_t placements = 0;
  // When set, placements move and size this display's window (its client area and canvas).
  FakeDisplay* display = nullptr;
  platform::WindowStyle style;  // the style of the last OpenWindow

  platform::Window* OpenWindow(const char* title, int32_t, int32_t,
                               const platform::WindowStyle& style) override;
  void DestroyWindow(platform::Window*) override { ++destroys; }
  void SetTitle(platform::Window*, const char* title) override { titles.emplace_back(title); }
  void PlaceWindow(platform::Window*, int32_t x, int32_t y, int32_t client_width,
                   int32_t client_height) override {
    placed = {x, y, client_width, client_height};
    ++placements;
    if (display) display->PlaceClient(x, y, client_width, client_height);
  }
  void ShowWindow(platform::Window*, bool show) override { shown = show; }
  void SetMoveFilter(platform::Window*, MoveFilter filter, void* context) override {
    move_filter_ = filter;
    move_context_ = context;
  }
  std::vector<platform::Rect> dragged;  // where each drag left the window: outer x, y (right,
                                        // bottom: as proposed)
  bool TakeMessage(platform::WindowMessage* message) override;
  void PostQuit() override {
    ++quits_posted;
    quit_ = true;
  }
  void ShowBox(platform::Window*, const char* text, const char* title,
               platform::BoxIcon icon) override {
    boxes.push_back({text, title, icon});
  }
  bool AskYesNo(platform::Window*, const char* text, const char* title) override {
    boxes.push_back({text, title, platform::BoxIcon::QUESTION_ICON});
    return yes_answer;
  }
  bool yes_answer = false;  // what AskYesNo answers

 private:
  struct Scripted {
    uint32_t at;
    platform::WindowMessage message;
    bool drag = false;  // message.x, y: the proposed outer position
  };
  platform::WindowMessage TakeDrag(int32_t x, int32_t y);
  platform::Window* window_;
  MoveFilter move_filter_ = nullptr;
  void* move_context_ = nullptr;
  std::deque<Scripted> script_;
  bool quit_ = false;
};

}  // namespace vorn::test
