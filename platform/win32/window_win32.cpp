// Plain top-level windows for tests and demonstrations over user32.
#include <windows.h>

#include "platform/window.h"

namespace vorn::platform {

namespace {

constexpr const char* kClassName = "VornWin";
constexpr const char* kCloseProperty = "VornClose";

LRESULT CALLBACK TopWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      SetPropA(window, kCloseProperty, reinterpret_cast<HANDLE>(1));
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) SetPropA(window, kCloseProperty, reinterpret_cast<HANDLE>(1));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the picture covers the client area
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

Window* CreateTopWindow(int32_t client_width, int32_t client_height, const char* title) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  if (!GetClassInfoA(instance, kClassName, &wc)) {
    wc = WNDCLASSA{};
    wc.lpfnWndProc = TopWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) return nullptr;
  }
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT rect = {0, 0, client_width, client_height};
  AdjustWindowRect(&rect, style, FALSE);
  HWND window = CreateWindowExA(0, kClassName, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return nullptr;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return reinterpret_cast<Window*>(window);
}

bool PumpWindowEvents(Window* window) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  MSG message;
  bool open = true;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) open = false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (GetPropA(hwnd, kCloseProperty)) open = false;
  return open;
}

void DestroyTopWindow(Window* window) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  if (!hwnd) return;
  RemovePropA(hwnd, kCloseProperty);
  DestroyWindow(hwnd);
}

namespace {

// The player's window is not built on this system yet: no window opens, so the player ends with
// its window error; message boxes are real.
class Win32Windows final : public WindowSystem {
 public:
  Window* OpenWindow(const char*, int32_t, int32_t, const WindowStyle&) override { return nullptr; }
  void DestroyWindow(Window*) override {}
  void SetTitle(Window*, const char*) override {}
  void PlaceWindow(Window*, int32_t, int32_t, int32_t, int32_t) override {}
  void ShowWindow(Window*, bool) override {}
  bool TakeMessage(WindowMessage* message) override {
    if (!quit_posted_) return false;
    quit_posted_ = false;
    *message = WindowMessage{MessageKind::QUIT, 0, 0, 0};
    return true;
  }
  void PostQuit() override { quit_posted_ = true; }
  void ShowBox(Window* owner, const char* text, const char* title, BoxIcon icon) override {
    const UINT type = icon == BoxIcon::ERROR_ICON      ? MB_ICONERROR
                      : icon == BoxIcon::QUESTION_ICON ? MB_ICONQUESTION
                                                       : MB_ICONINFORMATION;
    MessageBoxA(reinterpret_cast<HWND>(owner), text, title, MB_OK | type);
  }
  bool AskYesNo(Window* owner, const char* text, const char* title) override {
    return MessageBoxA(reinterpret_cast<HWND>(owner), text, title, MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
  }

 private:
  bool quit_posted_ = false;
};

}  // namespace

WindowSystem* SystemWindows() {
  static Win32Windows system;
  return &system;
}

}  // namespace vorn::platform
