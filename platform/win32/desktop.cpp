// The desktop on Windows: the module file name, the local time, the shell's "open" verb, the
// screen-saver flag of the system parameters, and the Windows 95 family's screen-saver password
// check in PASSWORD.CPL. Functions that not every Windows has are looked up at run time.
#include "platform/desktop.h"

#include <windows.h>

#include "platform/resources.h"

// Needs the declarations of windows.h before it.
#include <shellapi.h>

namespace vorn::platform {

namespace {

// Each override answers one desktop question with a single system call or a short sequence of
// them; SystemDesktop hands out the one instance.
class Win32Desktop final : public Desktop {
 public:
  std::string ProgramFileName() override { return ProgramFilePath(); }

  // The fields are copied as SYSTEMTIME gives them: the full year, month 1 to 12 and day 1 to 31,
  // in local time.
  LocalDate Today() override {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return LocalDate{now.wYear, now.wMonth, now.wDay};
  }

  // Any path whose attributes can be read counts as existing, directories included; a path that
  // cannot be queried reads as absent.
  bool FileExists(const char* path) override {
    return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  }

  bool OpenAddress(const char* address) override {
    const HINSTANCE result =
        ::ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute returns a value above 32 on success and an error code of 32 or less on failure.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

  int32_t IsWow64() override {
    // -1 marks "not asked yet": the answer is worked out on the first call and kept for the life
    // of the process.
    static int32_t answer = -1;
    if (answer < 0) {
      answer = 0;
      using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
      // IsWow64Process is looked up by name because not every kernel32 exports it; when it is
      // missing or fails, the answer stays 0.
      HMODULE kernel = ::GetModuleHandleA("kernel32");
      auto is_wow64 = kernel ? reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(kernel, "IsWow64Process")))
                             : nullptr;
      BOOL wow64 = FALSE;
      if (is_wow64 && is_wow64(::GetCurrentProcess(), &wow64) && wow64) answer = 1;
    }
    return answer;
  }

  void TellScreenSaverRunning(bool running) override {
    // The flag's former state lands in previous and is not used; a failing call is ignored.
    UINT previous = 0;
    ::SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &previous, 0);
  }

  bool IsWindows95Family() override {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // The size field must be set before GetVersionExA; VER_PLATFORM_WIN32_WINDOWS is the platform
    // id of the Windows 95 family.
    return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  }

  bool ScreenSaverUsesPassword() override {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    const bool read = ::RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    // A missing key, a missing value or a failed read all count as "no password".
    return read && value != 0;
  }

  bool VerifyScreenSaverPassword(Window* window) override {
    HMODULE library = ::LoadLibraryA("PASSWORD.CPL");
    // Without PASSWORD.CPL, or without its export below, no check can be made, so the password
    // counts as given.
    if (!library) return true;
    using VerifyFn = BOOL(WINAPI*)(HWND);
    auto verify = reinterpret_cast<VerifyFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "VerifyScreenSavePwd")));
    const bool given = !verify || verify(reinterpret_cast<HWND>(window)) != 0;
    ::FreeLibrary(library);
    return given;
  }

  // The handle is a 64-bit number holding an HWND, narrowed through uintptr_t to the pointer size.
  bool SystemWindowClientSize(uint64_t handle, int32_t* width, int32_t* height) override {
    RECT rect;
    if (!::GetClientRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)), &rect)) {
      return false;
    }
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return true;
  }

  // Always 0 on this system.
  uint64_t RootWindow() override { return 0; }
};

}  // namespace

// A function-local static: the object is built on the first call and shared by every later one.
Desktop* SystemDesktop() {
  static Win32Desktop desktop;
  return &desktop;
}

}  // namespace vorn::platform
