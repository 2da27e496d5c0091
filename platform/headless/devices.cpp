// A system without a display or sound devices (a Linux build without SDL2, such as the 32-bit
// test build): no windows, no display devices, no wave devices and no sound library. Opening a
// display buffer or a device-backed sound driver fails cleanly; the null and WAV drivers work.
#include <cstdio>

#include "platform/display_system.h"
#include "platform/sound_buffer.h"
#include "platform/wave_device.h"
#include "platform/window.h"

namespace vorn::platform {

Window* CreateTopWindow(int32_t, int32_t, const char*) {
  return nullptr;
}

bool PumpWindowEvents(Window*) {
  return false;
}

void DestroyTopWindow(Window*) {}

uint64_t TopWindowHandle(Window*) {
  return 0;
}

namespace {

// No player window; message boxes are written to the terminal.
class NoWindows final : public WindowSystem {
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
  void ShowBox(Window*, const char* text, const char* title, BoxIcon icon) override {
    std::FILE* out = icon == BoxIcon::ERROR_ICON ? stderr : stdout;
    std::fprintf(out, "%s\n%s\n", title, text);
    std::fflush(out);
  }
  bool AskYesNo(Window*, const char* text, const char* title) override {
    std::printf("%s\n%s\n", title, text);
    std::fflush(stdout);
    return false;
  }

 private:
  bool quit_posted_ = false;
};

}  // namespace

WindowSystem* SystemWindows() {
  static NoWindows system;
  return &system;
}

DisplaySystem* SystemDisplay() {
  static DisplaySystem none;
  return &none;
}

const WaveDeviceOps* SystemWaveDevices() {
  return nullptr;
}

const SoundBufferSystem* SystemSoundBuffers() {
  return nullptr;
}

}  // namespace vorn::platform
