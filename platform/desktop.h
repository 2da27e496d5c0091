#pragma once
// What the player needs from the desktop beyond its own window: its own file name, today's local
// date, files beside it, the browser, the system's screen-saver bookkeeping and password, and the
// windows of other programs it is asked to draw into.
#include <cstdint>
#include <string>

namespace vorn::platform {

struct Window;

struct LocalDate {
  int32_t year = 0, month = 0, day = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The program's own full file name, as it was started (a link or copy keeps its own name).
  virtual std::string ProgramFileName() = 0;
  virtual LocalDate Today() = 0;
  virtual bool FileExists(const char* path) = 0;
  // Opens the address in the user's browser; the program does not wait for it.
  virtual bool OpenAddress(const char* address) = 0;
  // 1 when the program runs as a 32-bit program on a 64-bit system; computed once.
  virtual int32_t IsWow64() = 0;
  // Tells the system that a screen saver runs (or no longer runs).
  virtual void TellScreenSaverRunning(bool running) = 0;
  // The old password check of screen savers: only systems of the Windows 95 family have it.
  virtual bool IsWindows95Family() = 0;
  // The user's setting that a screen saver asks for the password before it ends.
  virtual bool ScreenSaverUsesPassword() = 0;
  // Asks the system for the screen-saver password over `window`: false when it was not given. Where
  // the system's password check cannot be found, true.
  virtual bool VerifyScreenSaverPassword(Window* window) = 0;
  // The client size of a window of the system given by its handle (X window id, HWND).
  virtual bool SystemWindowClientSize(uint64_t handle, int32_t* width, int32_t* height) = 0;
  // The screen's root window (X11), 0 where there is none to draw into.
  virtual uint64_t RootWindow() = 0;
};

// The system's desktop. Never nullptr.
Desktop* SystemDesktop();

}  // namespace vorn::platform
