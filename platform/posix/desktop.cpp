// The desktop on POSIX systems: the program's name from the process's own argument vector, the
// local date, xdg-open for the browser (started with an argument vector, no shell), and X11 windows
// of other programs through the X library loaded at run time.
#include "platform/desktop.h"

#include <dlfcn.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/resources.h"

extern char** environ;

namespace vorn::platform {

namespace {

// The few X library calls used, looked up when first needed: the player itself draws through SDL,
// and a program without X (or under Wayland only) simply has no windows of others to draw into.
struct XLibrary {
  using OpenDisplayFn = void* (*)(const char*);
  using CloseDisplayFn = int (*)(void*);
  using DefaultRootWindowFn = unsigned long (*)(void*);
  using GetGeometryFn = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*,
                                unsigned*, unsigned*, unsigned*);
  using SetErrorHandlerFn = void* (*)(void*);

  OpenDisplayFn open_display = nullptr;
  CloseDisplayFn close_display = nullptr;
  DefaultRootWindowFn default_root_window = nullptr;
  GetGeometryFn get_geometry = nullptr;
  SetErrorHandlerFn set_error_handler = nullptr;

  static XLibrary* Get() {
    static XLibrary library;
    static bool tried = false;
    if (!tried) {
      tried = true;
      void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
      if (handle) {
        library.open_display = reinterpret_cast<OpenDisplayFn>(dlsym(handle, "XOpenDisplay"));
        library.close_display = reinterpret_cast<CloseDisplayFn>(dlsym(handle, "XCloseDisplay"));
        library.default_root_window =
            reinterpret_cast<DefaultRootWindowFn>(dlsym(handle, "XDefaultRootWindow"));
        library.get_geometry = reinterpret_cast<GetGeometryFn>(dlsym(handle, "XGetGeometry"));
        library.set_error_handler =
            reinterpret_cast<SetErrorHandlerFn>(dlsym(handle, "XSetErrorHandler"));
      }
    }
    const bool complete = library.open_display && library.close_display &&
                          library.default_root_window && library.get_geometry &&
                          library.set_error_handler;
    return complete ? &library : nullptr;
  }
};

// A window id that names no window makes the X library report an error; the default handler
// would end the program.
int IgnoreXError(void*, void*) {
  return 0;
}

class PosixDesktop final : public Desktop {
 public:
  std::string ProgramFileName() override {
    // The name the program was started under (argv[0]), so that a link named "...scr" counts;
    // /proc/self/exe would name the file the link points to.
    std::string name;
    if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
      for (int c = std::fgetc(f); c != EOF && c != '\0'; c = std::fgetc(f)) {
        name += static_cast<char>(c);
      }
      std::fclose(f);
    }
    if (name.empty() || name[0] == '/') return name.empty() ? ExecutablePath() : name;
    if (name.find('/') != std::string::npos) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) return std::string(cwd) + "/" + name;
      return name;
    }
    // Found through PATH: the folder of the file that runs, with the name it was started as.
    std::string folder = ExecutablePath();
    const size_t slash = folder.rfind('/');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    return folder + name;
  }

  LocalDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  bool FileExists(const char* path) override {
    struct stat info {};
    return stat(path, &info) == 0;
  }

  bool OpenAddress(const char* address) override {
    // An argument vector, never a shell line: the address cannot become a command.
    char program[] = "xdg-open";
    char* const argv[] = {program, const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open hands the address to the browser and ends; a short wait reaps it in the usual case.
    for (int i = 0; i < 20; ++i) {
      if (waitpid(child, nullptr, WNOHANG) != 0) break;
      usleep(10000);
    }
    return true;
  }

  int32_t IsWow64() override { return 0; }
  void TellScreenSaverRunning(bool) override {}
  bool IsWindows95Family() override { return false; }
  bool ScreenSaverUsesPassword() override { return false; }
  bool VerifyScreenSaverPassword(Window*) override { return true; }

  bool SystemWindowClientSize(uint64_t handle, int32_t* width, int32_t* height) override {
    XLibrary* x = XLibrary::Get();
    if (!x || handle == 0) return false;
    void* display = x->open_display(nullptr);
    if (!display) return false;
    void* previous = x->set_error_handler(reinterpret_cast<void*>(IgnoreXError));
    unsigned long root = 0;
    int left = 0, top = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool ok = x->get_geometry(display, static_cast<unsigned long>(handle), &root, &left, &top,
                                    &w, &h, &border, &depth) != 0;
    x->close_display(display);
    x->set_error_handler(previous);
    if (!ok) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
  }

  uint64_t RootWindow() override {
    XLibrary* x = XLibrary::Get();
    if (!x) return 0;
    void* display = x->open_display(nullptr);
    if (!display) return 0;
    const uint64_t root = x->default_root_window(display);
    x->close_display(display);
    return root;
  }

 private:
  static std::string ExecutablePath() { return ProgramFilePath(); }
};

}  // namespace

Desktop* SystemDesktop() {
  static PosixDesktop desktop;
  return &desktop;
}

}  // namespace vorn::platform
