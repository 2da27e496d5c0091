// A system without a display or sound devices (a Linux build without SDL2, such as the 32-bit
// test build): no windows, no display devices, no wave devices and no sound library. Opening a
// display buffer or a device-backed sound driver fails cleanly; the null and WAV drivers work.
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
