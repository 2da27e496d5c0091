#pragma once
// Windows as the display output sees them: their rectangles and position on the screen, the mouse
// cursor, system metrics; a plain top-level window for tests and demonstrations; and the player's
// window with its polled message queue and message boxes.
#include <cstdint>

namespace vorn::platform {

struct Window;  // a window of the system (opaque)
struct Cursor;  // a cursor shape of the system (opaque)

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class Metric : uint32_t {
  SCREEN_WIDTH,
  SCREEN_HEIGHT,
  CURSOR_WIDTH,
  CURSOR_HEIGHT,
  MOUSE_PRESENT
};

// The window and cursor facts the display buffer reads. Screen coordinates throughout.
class WindowFacts {
 public:
  virtual ~WindowFacts() = default;
  // Outer rectangle of the window on the screen.
  virtual bool GetWindowRect(Window* window, Rect* rect) = 0;
  // Client rectangle: left and top 0, right and bottom the client size.
  virtual bool GetClientRect(Window* window, Rect* rect) = 0;
  // Turns a client position into a screen position.
  virtual bool ClientToScreen(Window* window, int32_t* x, int32_t* y) = 0;
  virtual bool IsIconic(Window* window) = 0;
  virtual bool IsVisible(Window* window) = 0;
  virtual int32_t SystemMetric(Metric metric) = 0;
  virtual bool GetCursorPos(int32_t* x, int32_t* y) = 0;
  // One more (show) or one less (hide) in the cursor display count; the cursor shows while the
  // count is not negative. Returns the new count.
  virtual int32_t ShowCursor(bool show) = 0;
  // Sets the cursor shape, returns the previous one.
  virtual Cursor* SetCursor(Cursor* cursor) = 0;
  // The cursor of the window's class.
  virtual Cursor* ClassCursor(Window* window) = 0;
  // The cursor probe's window: registers the class "MouseTypeWind" with `cursor`, creates a
  // topmost visible popup of the given screen rectangle with an empty title and peeks one message
  // without removing it. nullptr when the system has no such window.
  virtual Window* CreateProbeWindow(const Rect& rect, Cursor* cursor) = 0;
  // Destroys the probe window and unregisters its class.
  virtual void DestroyProbeWindow(Window* window) = 0;
};

// A real top-level window with a client area of the given size and a title; nullptr on failure.
Window* CreateTopWindow(int32_t client_width, int32_t client_height, const char* title);
// Handles the window system's pending events without waiting. False once the window was asked
// to close.
bool PumpWindowEvents(Window* window);
void DestroyTopWindow(Window* window);
// The window system's own number for such a window (an X window id, an HWND); 0 when unknown.
uint64_t TopWindowHandle(Window* window);

// What happened to the player's window, as the message loop sees it.
enum class MessageKind : uint32_t {
  QUIT,         // the program is to end (posted by PostQuit)
  CLOSE,        // the user asked the window to close
  SET_FOCUS,    // the window got the keyboard focus
  KILL_FOCUS,   // the window lost it
  PAINT,        // (part of) the client area needs painting again
  KEY_DOWN,     // code: the key (KEY_* below or the character of a character key)
  CHAR,         // code: the character typed (CHAR_* below for the control characters)
  BUTTON_DOWN,  // code: the button (BUTTON_*); x, y: client position
  BUTTON_UP,
  MOUSE_MOVE,   // x, y: client position
  MOVED,        // x, y: the client area's new screen position
  SIZED,        // x, y: the new client size
  DEACTIVATED,  // the program lost the activation to another program
  SUSPENDING    // the system is about to suspend
};

struct WindowMessage {
  MessageKind kind = MessageKind::QUIT;
  uint32_t code = 0;
  int32_t x = 0, y = 0;
};

inline constexpr uint32_t CHAR_BACKSPACE = 8;
inline constexpr uint32_t CHAR_ENTER = 13;
inline constexpr uint32_t CHAR_ESCAPE = 27;
inline constexpr uint32_t KEY_ESCAPE = 0x1B;
inline constexpr uint32_t BUTTON_LEFT = 1;
inline constexpr uint32_t BUTTON_MIDDLE = 2;
inline constexpr uint32_t BUTTON_RIGHT = 3;

enum class BoxIcon : uint32_t { ERROR_ICON, INFORMATION_ICON, QUESTION_ICON };

struct WindowStyle {
  bool caption = true;   // a title bar
  bool frame = true;     // a border (no frame implies no caption)
  bool topmost = false;  // stays above other windows
  // A window of the system to open inside, as a child filling its client area (a window handle on
  // Windows, an X window id under X11); 0: a top-level window.
  uint64_t parent = 0;
  // The window of a screen saver: the system's screen-save, close and window-switch commands are
  // swallowed.
  bool screen_saver = false;
  // Over the window the mouse cursor is the program's invisible cursor instead of the arrow.
  bool hidden_cursor = false;
};

// The player's window: one window with a message queue the program polls.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // A hidden window with the given client size at the system's default position; nullptr on
  // failure.
  virtual Window* OpenWindow(const char* title, int32_t client_width, int32_t client_height,
                             const WindowStyle& style) = 0;
  virtual void DestroyWindow(Window* window) = 0;
  virtual void SetTitle(Window* window, const char* title) = 0;
  // Moves the window's outer top-left corner to (x, y) and gives it the client size.
  virtual void PlaceWindow(Window* window, int32_t x, int32_t y, int32_t client_width,
                           int32_t client_height) = 0;
  virtual void ShowWindow(Window* window, bool show) = 0;
  // Removes the next waiting message into `message` without waiting; false when none waits.
  virtual bool TakeMessage(WindowMessage* message) = 0;
  // Queues a QUIT message behind the waiting ones.
  virtual void PostQuit() = 0;
  // A message box with an OK button; returns when it is dismissed.
  virtual void ShowBox(Window* owner, const char* text, const char* title, BoxIcon icon) = 0;
  // A question box with Yes and No buttons; true when the answer is Yes. Without a screen to ask
  // on, the answer is No.
  virtual bool AskYesNo(Window* owner, const char* text, const char* title) = 0;

  // Called while a top-level window is about to move (dragged by the user, or placed), before it
  // moves: may change the proposed outer position (x, y), screen coordinates.
  using MoveFilter = void (*)(void* context, int32_t* x, int32_t* y);
  // Installs the filter of the window's moves (null: none). Only systems that tell a program of a
  // move before it happens (Win32) call it; elsewhere a move is only seen afterwards (MOVED), and
  // this does nothing.
  virtual void SetMoveFilter(Window* window, MoveFilter filter, void* context) {
    (void)window, (void)filter, (void)context;
  }
};

// The system's windows (SDL2, Win32, or none). Never nullptr.
WindowSystem* SystemWindows();

}  // namespace vorn::platform
