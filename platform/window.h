#pragma once
// Windows as the display output sees them: their rectangles and position on the screen, the mouse
// cursor, system metrics; and a plain top-level window for tests and demonstrations.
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

}  // namespace vorn::platform
