// A system without sound devices: no wave devices and no sound library.
#include "platform/sound_buffer.h"
#include "platform/wave_device.h"

namespace vorn::platform {

const WaveDeviceOps* SystemWaveDevices() {
  return nullptr;
}

const SoundBufferSystem* SystemSoundBuffers() {
  return nullptr;
}

}  // namespace vorn::platform
