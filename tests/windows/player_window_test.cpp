// The player's window on Windows: class "VornWin", the styles asked for, the system's messages as
// the player's loop takes them, moves that go through the move filter before they happen, the
// screen saver's swallowed system commands and a child window filling its parent. It needs a
// display: player_wine_test.sh runs it on a virtual X display.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace vorn {
namespace {

using platform::MessageKind;
using platform::WindowMessage;

HWND Hwnd(platform::Window* window) {
  return reinterpret_cast<HWND>(window);
}

// Every message waiting now, the QUIT included.
std::vector<WindowMessage> TakeAll(platform::WindowSystem* windows) {
  std::vector<WindowMessage> taken;
  WindowMessage message;
  while (windows->TakeMessage(&message)) taken.push_back(message);
  return taken;
}

// The messages of the given kinds only (the system adds paints, moves and focus changes of its
// own as it pleases).
std::vector<WindowMessage> Only(const std::vector<WindowMessage>& messages,
                                std::vector<MessageKind> kinds) {
  std::vector<WindowMessage> kept;
  for (const WindowMessage& m : messages) {
    for (const MessageKind kind : kinds) {
      if (m.kind == kind) kept.push_back(m);
    }
  }
  return kept;
}

class Win32PlayerWindowTest : public ::testing::Test {
 protected:
  platform::Window* Open(const platform::WindowStyle& style) {
    platform::Window* window = windows_->OpenWindow("Vorn Video Player", 64, 48, style);
    EXPECT_NE(window, nullptr) << "no window opened: this test needs a display (run it through "
                                  "tools/scripts/player_wine_test.sh)";
    return window;
  }
  platform::WindowSystem* windows_ = platform::SystemWindows();
};

TEST_F(Win32PlayerWindowTest, ClassStylePlacementAndMessagesInOrder) {
  platform::WindowStyle style;
  style.caption = false;
  style.topmost = true;
  platform::Window* window = Open(style);
  ASSERT_NE(window, nullptr);
  HWND hwnd = Hwnd(window);
  char name[32] = {};
  GetClassNameA(hwnd, name, sizeof(name));
  EXPECT_STREQ(name, "VornWin");
  const LONG bits = GetWindowLongA(hwnd, GWL_STYLE);
  const LONG ex_bits = GetWindowLongA(hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(bits & WS_POPUP);
  EXPECT_FALSE((bits & WS_CAPTION) == WS_CAPTION) << "no caption was asked for";
  EXPECT_TRUE(ex_bits & WS_EX_DLGMODALFRAME) << "a frame was asked for";
  EXPECT_TRUE(ex_bits & WS_EX_TOPMOST);

  windows_->PlaceWindow(window, 10, 20, 100, 80);
  windows_->ShowWindow(window, true);
  RECT client = {}, outer = {};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 80);
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  TakeAll(windows_);

  PostMessageA(hwnd, WM_CHAR, ' ', 0);
  PostMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 7));
  PostMessageA(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(6, 8));
  PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-3), 9));
  PostMessageA(hwnd, WM_ACTIVATEAPP, TRUE, 0);  // activation: nothing for the player
  PostMessageA(hwnd, WM_ACTIVATEAPP, FALSE, 0);
  PostMessageA(hwnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);  // nothing either
  PostMessageA(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  windows_->PostQuit();
  const std::vector<WindowMessage> all = TakeAll(windows_);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().kind, MessageKind::QUIT) << "QUIT comes behind the waiting messages";

  const std::vector<WindowMessage> taken =
      Only(all, {MessageKind::CHAR, MessageKind::BUTTON_DOWN, MessageKind::BUTTON_UP,
                 MessageKind::MOUSE_MOVE, MessageKind::KEY_DOWN, MessageKind::DEACTIVATED,
                 MessageKind::SUSPENDING, MessageKind::CLOSE});
  const std::vector<WindowMessage> expected = {
      {MessageKind::CHAR, ' ', 0, 0},
      {MessageKind::BUTTON_DOWN, platform::BUTTON_LEFT, 5, 7},
      {MessageKind::BUTTON_UP, platform::BUTTON_RIGHT, 6, 8},
      {MessageKind::MOUSE_MOVE, 0, -3, 9},
      {MessageKind::DEACTIVATED, 0, 0, 0},
      {MessageKind::SUSPENDING, 0, 0, 0},
      {MessageKind::CLOSE, 0, 0, 0},
  };
  std::string kinds;
  for (const WindowMessage& m : taken) {
    kinds += std::to_string(static_cast<uint32_t>(m.kind)) + "(" + std::to_string(m.code) + " " +
             std::to_string(m.x) + "," + std::to_string(m.y) + ") ";
  }
  ASSERT_EQ(taken.size(), expected.size()) << kinds;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(taken[i].kind, expected[i].kind) << "message " << i;
    EXPECT_EQ(taken[i].code, expected[i].code) << "message " << i;
    EXPECT_EQ(taken[i].x, expected[i].x) << "message " << i;
    EXPECT_EQ(taken[i].y, expected[i].y) << "message " << i;
  }
  EXPECT_TRUE(IsWindow(hwnd)) << "closing is the player's decision";

  // A key press comes as the key, then (translated by the loop) as the character the player acts
  // on.
  PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  const std::vector<WindowMessage> keys =
      Only(TakeAll(windows_), {MessageKind::KEY_DOWN, MessageKind::CHAR});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].kind, MessageKind::KEY_DOWN);
  EXPECT_EQ(keys[0].code, platform::KEY_ESCAPE);
  EXPECT_EQ(keys[1].kind, MessageKind::CHAR);
  EXPECT_EQ(keys[1].code, platform::CHAR_ESCAPE);

  // The system's paint requests arrive as PAINT, validated so that they do not repeat.
  InvalidateRect(hwnd, nullptr, FALSE);
  const std::vector<WindowMessage> paints = Only(TakeAll(windows_), {MessageKind::PAINT});
  EXPECT_EQ(paints.size(), 1u);
  EXPECT_TRUE(Only(TakeAll(windows_), {MessageKind::PAINT}).empty());

  windows_->DestroyWindow(window);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(Only(TakeAll(windows_), {MessageKind::CLOSE}).empty())
      << "the player's own destruction is no request to close";
}

TEST_F(Win32PlayerWindowTest, ScreenSaverSwallowsCloseAndWindowSwitching) {
  for (const bool screen_saver : {false, true}) {
    platform::WindowStyle style;
    style.screen_saver = screen_saver;
    platform::Window* window = Open(style);
    ASSERT_NE(window, nullptr);
    windows_->ShowWindow(window, true);
    TakeAll(windows_);
    SendMessageA(Hwnd(window), WM_SYSCOMMAND, SC_CLOSE, 0);
    const size_t closes = Only(TakeAll(windows_), {MessageKind::CLOSE}).size();
    EXPECT_EQ(closes, screen_saver ? 0u : 1u) << "screen saver " << screen_saver;
    windows_->DestroyWindow(window);
  }
}

// Every move of the window goes through the move filter before it happens: the window ends where
// the filter says (here: x raised to a multiple of 8, y down by 3). A change of size alone, or a
// move to where the window is, does not ask it.
TEST_F(Win32PlayerWindowTest, MovesGoThroughTheMoveFilterBeforeTheyHappen) {
  platform::Window* window = Open(platform::WindowStyle{});
  ASSERT_NE(window, nullptr);
  HWND hwnd = Hwnd(window);
  struct Filter {
    int calls = 0;
    static void Adjust(void* context, int32_t* x, int32_t* y) {
      ++static_cast<Filter*>(context)->calls;
      *x = (*x + 7) & ~7;
      *y -= 3;
    }
  } filter;
  windows_->PlaceWindow(window, 40, 50, 100, 80);
  windows_->ShowWindow(window, true);
  windows_->SetMoveFilter(window, Filter::Adjust, &filter);
  RECT outer = {};

  // A move as the user's dragging makes it, and one of the player's own placements.
  SetWindowPos(hwnd, nullptr, 203, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 208);
  EXPECT_EQ(outer.top, 97);
  EXPECT_EQ(filter.calls, 1);
  windows_->PlaceWindow(window, 301, 120, 100, 80);
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 304);
  EXPECT_EQ(outer.top, 117);
  EXPECT_EQ(filter.calls, 2);

  // A new size at the same place, and no move at all: the filter is not asked.
  windows_->PlaceWindow(window, 304, 117, 120, 90);
  SetWindowPos(hwnd, nullptr, 0, 0, 130, 95, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 304);
  EXPECT_EQ(outer.top, 117);
  EXPECT_EQ(filter.calls, 2);

  // Without a filter the window goes where it is put.
  windows_->SetMoveFilter(window, nullptr, nullptr);
  SetWindowPos(hwnd, nullptr, 203, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 203);
  EXPECT_EQ(outer.top, 100);
  EXPECT_EQ(filter.calls, 2);
  TakeAll(windows_);
  windows_->DestroyWindow(window);
}

TEST_F(Win32PlayerWindowTest, ChildFillsItsParentAndEndsWithIt) {
  platform::Window* parent = platform::CreateTopWindow(200, 150, "preview parent");
  ASSERT_NE(parent, nullptr);
  platform::WindowStyle style;
  style.parent = reinterpret_cast<uintptr_t>(parent);
  platform::Window* window = Open(style);
  ASSERT_NE(window, nullptr);
  HWND hwnd = Hwnd(window);
  EXPECT_EQ(GetParent(hwnd), Hwnd(parent));
  EXPECT_TRUE(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD);
  windows_->PlaceWindow(window, 300, 300, 20, 20);
  RECT client = {}, outer = {}, parent_client = {};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  GetClientRect(Hwnd(parent), &parent_client);
  POINT origin = {0, 0};
  ClientToScreen(Hwnd(parent), &origin);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 150);
  EXPECT_EQ(outer.left, origin.x);
  EXPECT_EQ(outer.top, origin.y);
  TakeAll(windows_);

  // The parent goes away: the child with it, and the player is asked to end.
  platform::DestroyTopWindow(parent);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Only(TakeAll(windows_), {MessageKind::CLOSE}).size(), 1u);
  windows_->DestroyWindow(window);
}

}  // namespace
}  // namespace vorn
