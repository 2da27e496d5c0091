// A screen saver's preview in a real window, as the system's screen-saver settings run it: this
// program opens a window, starts the screen saver with "/p" and the window's handle (decimal) and
// checks that the player opens a child window of its own inside it that covers its client area and
// paints it, that input to the child does not end the preview, and that when the preview is closed
// the player ends with code 0 and leaves the window where it was.
//
// Painting is checked through the child's update region: the region this program invalidates is
// validated by the player's paint handler, which draws the picture again. (Wine does not put the
// drawing of a child window of another process on the screen, so the screen's pixels cannot tell.)
//
//   test_preview_parent.exe [gtest switches] SCREEN_SAVER
//
// SCREEN_SAVER is a copy of the player named *.scr that carries its movie (`vorn bundle`). It needs
// a display: player_wine_test.sh runs it on a virtual X display.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace vorn {
namespace {

std::string g_screen_saver;  // the program under test

HWND Hwnd(platform::Window* window) {
  return reinterpret_cast<HWND>(window);
}

// Lets the window's messages through for `ms` milliseconds.
void Pump(platform::Window* window, DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    platform::PumpWindowEvents(window);
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// The first child window of `parent` of class "VornWin" that belongs to process `process`.
HWND FindPlayerChild(HWND parent, DWORD process) {
  struct Search {
    DWORD process;
    HWND found;
  } search = {process, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        char name[32] = {};
        GetClassNameA(child, name, sizeof(name));
        DWORD owner = 0;
        GetWindowThreadProcessId(child, &owner);
        if (std::string(name) != "VornWin" || owner != s->process) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Whether the player paints its window: a paint asked for is done (the update region validated)
// within `ms` milliseconds.
bool Paints(platform::Window* parent, HWND child, DWORD ms) {
  InvalidateRect(child, nullptr, FALSE);
  const DWORD start = GetTickCount();
  do {
    Pump(parent, 20);
    if (!GetUpdateRect(child, nullptr, FALSE)) return true;
  } while (GetTickCount() - start < ms);
  return false;
}

TEST(ScreenSaverPreview, PlaysInAChildOfTheGivenWindowUntilClosed) {
  ASSERT_FALSE(g_screen_saver.empty()) << "name the screen saver to test (a *.scr copy of the "
                                          "player carrying a movie) on the command line";
  platform::Window* parent = platform::CreateTopWindow(160, 120, "Vorn preview parent");
  ASSERT_NE(parent, nullptr) << "no window opened: this test needs a display (run it through "
                                "tools/scripts/player_wine_test.sh)";
  HWND hwnd = Hwnd(parent);
  Pump(parent, 300);
  RECT placed = {};
  GetWindowRect(hwnd, &placed);

  std::string command = "\"" + g_screen_saver + "\" /p " +
                        std::to_string(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)));
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << "cannot start " << command;
  // A player left running by a failed check is ended with the test.
  struct EndPlayer {
    HANDLE process;
    ~EndPlayer() {
      if (process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 2);
    }
  } end_player = {process.hProcess};

  // The player's child window appears inside the parent and covers its client area.
  HWND child = nullptr;
  for (int i = 0; i < 300 && !child; ++i) {
    Pump(parent, 100);
    child = FindPlayerChild(hwnd, process.dwProcessId);
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
  }
  ASSERT_NE(child, nullptr) << "no window of the player's inside the preview window";
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_CHILD);
  RECT parent_client = {}, child_client = {};
  GetClientRect(hwnd, &parent_client);
  GetClientRect(child, &child_client);
  EXPECT_EQ(child_client.right, parent_client.right);
  EXPECT_EQ(child_client.bottom, parent_client.bottom);

  // The player paints it (the first paint only after the preview's grace time).
  // Shown once the movie is set up.
  for (int i = 0; i < 300 && IsWindow(child) && !IsWindowVisible(child); ++i) Pump(parent, 50);
  EXPECT_TRUE(IsWindowVisible(child))
      << "the player's window inside the preview window stays hidden";
  EXPECT_TRUE(Paints(parent, child, 10000)) << "the player does not paint its window";

  // Keys, mouse buttons and moves go to the child: a preview is not ended by input.
  const POINT inside[] = {{10, 10}, {40, 30}, {80, 60}, {120, 90}, {20, 100}, {150, 5}, {70, 70}};
  for (const POINT& p : inside) {
    PostMessageA(child, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    Pump(parent, 20);
  }
  PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  PostMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  PostMessageA(child, WM_KEYDOWN, 'A', 0);
  PostMessageA(child, WM_CHAR, 'a', 0);
  PostMessageA(child, WM_KEYUP, 'A', 0);
  Pump(parent, 1000);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the preview ended on input";
  EXPECT_TRUE(Paints(parent, child, 10000)) << "the player stopped painting after the input";

  // Closed, the player ends with code 0; the window it played in stays where it was.
  PostMessageA(child, WM_CLOSE, 0, 0);
  DWORD waited = WAIT_TIMEOUT;
  for (int i = 0; i < 300 && waited != WAIT_OBJECT_0; ++i) {
    Pump(parent, 50);
    waited = WaitForSingleObject(process.hProcess, 0);
  }
  ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the player did not end when closed";
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  Pump(parent, 200);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsWindow(child)) << "the player's child window outlived the player";
  RECT after = {};
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, placed.left);
  EXPECT_EQ(after.top, placed.top);
  EXPECT_EQ(after.right, placed.right);
  EXPECT_EQ(after.bottom, placed.bottom);
  EXPECT_TRUE(platform::PumpWindowEvents(parent)) << "the window was asked to close";
  platform::DestroyTopWindow(parent);
  CloseHandle(process.hThread);
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) vorn::g_screen_saver = argv[1];
  return RUN_ALL_TESTS();
}
