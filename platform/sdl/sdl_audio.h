#pragma once
// Shared pieces of the SDL audio back ends.
#include <SDL.h>

#include <cstdint>

#include "platform/wave_device.h"

namespace vorn::platform::sdl {

// Starts SDL's audio (counted; every successful call is matched by StopAudio).
bool StartAudio();
void StopAudio();

// Sample frames the device takes at each call: about 20 ms.
inline uint16_t PeriodSamples(const WaveFormat& format) {
  const uint32_t samples = format.samples_per_second / 50;
  return static_cast<uint16_t>(samples < 64 ? 64 : samples > 16384 ? 16384 : samples);
}

// Opens an audio device playing exactly `format` through `callback`, paused. 0 on failure.
SDL_AudioDeviceID OpenAudio(const WaveFormat& format, uint16_t samples, SDL_AudioCallback callback,
                            void* context, SDL_AudioSpec* obtained);

// Scales the samples of one period by a gain per channel (1.0 leaves them as they are).
void ScaleSamples(uint8_t* stream, uint32_t bytes, const WaveFormat& format, float left,
                  float right);

}  // namespace vorn::platform::sdl
