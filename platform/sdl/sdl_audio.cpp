/*
 * Brackets SDL's audio subsystem with StartAudio and StopAudio, opens devices for 8- or 16-bit PCM
 * in mono or stereo at the caller's exact format, and scales a callback's output in place by a
 * gain for each channel. Devices open paused, so callers unpause them.
 */
#include "platform/sdl/sdl_audio.h"

#include <algorithm>
#include <cmath>

namespace vorn::platform::sdl {

bool StartAudio() {
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioDeviceID OpenAudio(const WaveFormat& format, uint16_t samples, SDL_AudioCallback callback,
                            void* context, SDL_AudioSpec* obtained) {
  // Anything else is refused with 0, the value SDL itself uses for a failed open.
  if (format.format_tag != PCM_FORMAT_TAG || (format.channels != 1 && format.channels != 2) ||
      (format.bits_per_sample != 8 && format.bits_per_sample != 16) ||
      format.samples_per_second == 0) {
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.samples_per_second);
  // WAV convention: 16-bit samples are signed little-endian, 8-bit are unsigned around 128.
  want.format = format.bits_per_sample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = samples;
  want.callback = callback;
  want.userdata = context;
  // No changes allowed: SDL converts to whatever the hardware takes.
  return SDL_OpenAudioDevice(nullptr, 0, &want, obtained, 0);
}

void ScaleSamples(uint8_t* stream, uint32_t bytes, const WaveFormat& format, float left,
                  float right) {
  if (left == 1.0f && right == 1.0f) return;
  // Mono uses the left gain for every sample. Stereo alternates left and right by frame position.
  const float gains[2] = {left, format.channels == 2 ? right : left};
  if (format.bits_per_sample == 16) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      // Bytes 0x00 0x80 give -32768. A gain of 0.5 gives -16384, written back as 0x00 0xC0.
      const auto sample = static_cast<int16_t>(stream[i] | stream[i + 1] << 8);
      const float gain = gains[(i / 2) % format.channels];
      const auto scaled = static_cast<int16_t>(std::lrint(sample * gain));
      stream[i] = static_cast<uint8_t>(scaled);
      stream[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(scaled) >> 8);
    }
  } else {
    for (uint32_t i = 0; i < bytes; ++i) {
      const float gain = gains[i % format.channels];
      // The value is centred before scaling: 200 at gain 0.5 becomes 72 × 0.5 = 36, plus 128 =
      // 164.
      stream[i] = static_cast<uint8_t>(std::lrint((stream[i] - 128) * gain) + 128);
    }
  }
}

}  // namespace vorn::platform::sdl
