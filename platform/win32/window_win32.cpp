// Windows over user32: plain top-level windows for tests and demonstrations, and the player's
// window with its polled message queue.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/resources.h"
#include "platform/window.h"

namespace vorn::platform {

namespace {

// The class of plain windows; the player's window has a class of its own ("VornWin").
constexpr const char* kClassName = "VornTopWin";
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

uint64_t TopWindowHandle(Window* window) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
}

namespace {

constexpr const char* kPlayerClass = "VornWin";

// The player's window: one window of class "VornWin" whose procedure turns the system's messages
// into WindowMessages, kept in a queue the player's loop polls. The procedure runs on the thread
// that created the window, inside TakeMessage's dispatch or inside calls that send messages
// synchronously (showing, placing, destroying), so the queue needs no lock.
class Win32Windows final : public WindowSystem {
 public:
  Window* OpenWindow(const char* title, int32_t client_width, int32_t client_height,
                     const WindowStyle& style) override {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterPlayerClass(instance)) return nullptr;
    style_ = style;
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(style.parent));
    DWORD ex_style = 0;
    DWORD window_style;
    if (parent) {
      window_style = WS_CHILD | WS_CLIPCHILDREN;
    } else {
      window_style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
      if (style.frame) {
        ex_style |= WS_EX_DLGMODALFRAME;
        if (style.caption) window_style |= WS_CAPTION;
      }
      if (style.topmost) ex_style |= WS_EX_TOPMOST;
    }
    int32_t x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    int32_t width = client_width, height = client_height;
    if (parent) {
      RECT area;
      if (!::GetClientRect(parent, &area)) return nullptr;
      x = y = 0;
      width = area.right;
      height = area.bottom;
    } else {
      OuterSize(window_style, ex_style, &width, &height);
    }
    style_bits_ = window_style;
    ex_style_bits_ = ex_style;
    messages_.clear();
    quit_posted_ = false;
    move_filter_ = nullptr;
    move_context_ = nullptr;
    HWND window = ::CreateWindowExA(ex_style, kPlayerClass, title, window_style, x, y, width,
                                    height, parent, nullptr, instance, nullptr);
    if (!window) return nullptr;
    window_ = window;
    HCURSOR cursor = nullptr;
    if (style.hidden_cursor) {
      cursor = ::LoadCursorA(instance, MAKEINTRESOURCEA(PROGRAM_CURSOR_ID));
    }
    if (!cursor) cursor = ::LoadCursor(nullptr, IDC_ARROW);
    ::SetClassLongPtrA(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    return reinterpret_cast<Window*>(window);
  }

  void DestroyWindow(Window* window) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    if (!hwnd) return;
    if (hwnd == window_) window_ = nullptr;  // the procedure ignores what the destruction sends
    ::DestroyWindow(hwnd);
  }

  void SetTitle(Window* window, const char* title) override {
    if (window) ::SetWindowTextA(reinterpret_cast<HWND>(window), title);
  }

  void PlaceWindow(Window* window, int32_t x, int32_t y, int32_t client_width,
                   int32_t client_height) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    if (!hwnd) return;
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(style_.parent));
    if (parent && hwnd == window_) {
      // A child window always fills its parent's client area.
      RECT area;
      if (!::GetClientRect(parent, &area)) return;
      ::SetWindowPos(hwnd, nullptr, 0, 0, area.right, area.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    int32_t width = client_width, height = client_height;
    OuterSize(style_bits_, ex_style_bits_, &width, &height);
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void ShowWindow(Window* window, bool show) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    if (!hwnd) return;
    ::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    if (show) {
      // A child window takes the focus inside its parent; a top-level one comes to the front.
      if (::GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) {
        ::SetFocus(hwnd);
      } else {
        ::SetForegroundWindow(hwnd);
      }
      ::UpdateWindow(hwnd);
    }
  }

  bool TakeMessage(WindowMessage* message) override {
    MSG msg;
    while (messages_.empty() && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit_posted_ = true;
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    if (!messages_.empty()) {
      *message = messages_.front();
      messages_.pop_front();
      return true;
    }
    if (!quit_posted_) return false;
    quit_posted_ = false;
    *message = WindowMessage{MessageKind::QUIT, 0, 0, 0};
    return true;
  }

  // A flag rather than the system's WM_QUIT: a message box shown before the loop takes the QUIT
  // would end at once on finding WM_QUIT in the queue.
  void PostQuit() override { quit_posted_ = true; }

  void ShowBox(Window* owner, const char* text, const char* title, BoxIcon icon) override {
    const UINT type = icon == BoxIcon::ERROR_ICON      ? MB_ICONERROR
                      : icon == BoxIcon::QUESTION_ICON ? MB_ICONQUESTION
                                                       : MB_ICONINFORMATION;
    WriteToStandardStream(icon == BoxIcon::ERROR_ICON ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, title,
                          text);
    ::MessageBoxA(reinterpret_cast<HWND>(owner), text, title, MB_OK | type);
  }

  bool AskYesNo(Window* owner, const char* text, const char* title) override {
    WriteToStandardStream(STD_OUTPUT_HANDLE, title, text);
    return ::MessageBoxA(reinterpret_cast<HWND>(owner), text, title, MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
  }

  void SetMoveFilter(Window* window, MoveFilter filter, void* context) override {
    if (reinterpret_cast<HWND>(window) != window_ && filter) return;
    move_filter_ = filter;
    move_context_ = context;
  }

  // The procedure of every "VornWin" window.
  LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window != window_) return ::DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
      case WM_CLOSE:
        Push(MessageKind::CLOSE);
        return 0;  // the player decides when the window goes
      case WM_DESTROY:
        // Destroyed from outside (its parent went away): the player is asked to end.
        window_ = nullptr;
        Push(MessageKind::CLOSE);
        return 0;
      case WM_SETFOCUS:
        Push(MessageKind::SET_FOCUS);
        return 0;
      case WM_KILLFOCUS:
        Push(MessageKind::KILL_FOCUS);
        return 0;
      case WM_PAINT: {
        // The region is validated here; the player draws the picture again when it takes PAINT.
        PAINTSTRUCT paint;
        ::BeginPaint(window, &paint);
        ::EndPaint(window, &paint);
        Push(MessageKind::PAINT);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // the picture covers the client area
      case WM_KEYDOWN:
        Push(MessageKind::KEY_DOWN, static_cast<uint32_t>(wparam));
        break;
      case WM_CHAR:
        Push(MessageKind::CHAR, static_cast<uint32_t>(wparam));
        return 0;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        Push(MessageKind::BUTTON_DOWN, Button(message), Low(lparam), High(lparam));
        break;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP:
        Push(MessageKind::BUTTON_UP, Button(message), Low(lparam), High(lparam));
        break;
      case WM_MOUSEMOVE:
        Push(MessageKind::MOUSE_MOVE, 0, Low(lparam), High(lparam));
        break;
      case WM_MOVE:
        Push(MessageKind::MOVED, 0, Low(lparam), High(lparam));
        return 0;
      case WM_SIZE:
        Push(MessageKind::SIZED, 0, Low(lparam), High(lparam));
        return 0;
      case WM_WINDOWPOSCHANGING:
        FilterMove(window, reinterpret_cast<WINDOWPOS*>(lparam));
        break;
      case WM_ACTIVATEAPP:
        if (!wparam) Push(MessageKind::DEACTIVATED);
        break;
      case WM_POWERBROADCAST:
        if (wparam == PBT_APMSUSPEND) Push(MessageKind::SUSPENDING);
        break;
      case WM_SYSCOMMAND:
        if (style_.screen_saver) {
          const WPARAM command = wparam & 0xFFF0;
          if (command == SC_SCREENSAVE || command == SC_CLOSE || command == SC_NEXTWINDOW ||
              command == SC_PREVWINDOW) {
            return 0;
          }
        }
        break;
      default:
        break;
    }
    return ::DefWindowProcA(window, message, wparam, lparam);
  }

 private:
  static LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  static bool RegisterPlayerClass(HINSTANCE instance) {
    WNDCLASSA wc = {};
    if (::GetClassInfoA(instance, kPlayerClass, &wc)) return true;
    wc = WNDCLASSA{};
    wc.lpfnWndProc = PlayerWindowProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(PROGRAM_ICON_ID));
    if (!wc.hIcon) wc.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kPlayerClass;
    return ::RegisterClassA(&wc) != 0;
  }

  // The outer size of a window with the given client size.
  static void OuterSize(DWORD style, DWORD ex_style, int32_t* width, int32_t* height) {
    RECT rect = {0, 0, *width, *height};
    if (::AdjustWindowRectEx(&rect, style, FALSE, ex_style)) {
      *width = rect.right - rect.left;
      *height = rect.bottom - rect.top;
    }
  }

  static int32_t Low(LPARAM lparam) { return static_cast<int16_t>(LOWORD(lparam)); }
  static int32_t High(LPARAM lparam) { return static_cast<int16_t>(HIWORD(lparam)); }
  static uint32_t Button(UINT message) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) return BUTTON_LEFT;
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return BUTTON_RIGHT;
    return BUTTON_MIDDLE;
  }

  // The box's title and text also go to the program's standard stream when it has one (a program
  // started from a script with its output redirected), as the player prints them on other systems.
  static void WriteToStandardStream(DWORD which, const char* title, const char* text) {
    HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const std::string line = std::string(title) + "\n" + text + "\n";
    DWORD written = 0;
    ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

  // A top-level window about to move to another place: the filter may change the place first.
  // A change of size or order alone, or a child window (placed by its parent), is left alone.
  void FilterMove(HWND window, WINDOWPOS* pos) {
    if (!move_filter_ || !pos || (pos->flags & SWP_NOMOVE)) return;
    if (::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) return;
    RECT now;
    if (::GetWindowRect(window, &now) && now.left == pos->x && now.top == pos->y) return;
    int32_t x = pos->x, y = pos->y;
    move_filter_(move_context_, &x, &y);
    pos->x = x;
    pos->y = y;
  }

  void Push(MessageKind kind, uint32_t code = 0, int32_t x = 0, int32_t y = 0) {
    messages_.push_back(WindowMessage{kind, code, x, y});
  }

  HWND window_ = nullptr;
  WindowStyle style_;
  DWORD style_bits_ = 0, ex_style_bits_ = 0;
  std::deque<WindowMessage> messages_;
  bool quit_posted_ = false;
  MoveFilter move_filter_ = nullptr;
  void* move_context_ = nullptr;
};

Win32Windows& PlayerWindows() {
  static Win32Windows system;
  return system;
}

LRESULT CALLBACK Win32Windows::PlayerWindowProc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  return PlayerWindows().Procedure(window, message, wparam, lparam);
}

}  // namespace

WindowSystem* SystemWindows() {
  return &PlayerWindows();
}

}  // namespace vorn::platform
