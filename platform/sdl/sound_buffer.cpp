// Looping sound buffers on SDL audio: each buffer is an audio device whose callback plays the
// buffer round from the play cursor; the write cursor runs one device period ahead of it, the
// data the device has taken already. The "library" is SDL's audio itself.
#include "platform/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/sdl/sdl_audio.h"
#include "platform/time.h"

namespace vorn::platform {
namespace {

struct SdlSoundBuffer : SoundBuffer {
  bool primary;
  SDL_AudioDeviceID id;
  WaveFormat format;
  uint8_t* memory;
  uint32_t bytes;
  uint32_t period_bytes;  // what the device takes at each call
  // Under the device's lock (the callback holds it while it runs):
  uint32_t play;      // the play cursor
  uint32_t fraction;  // 16.16 part of a sample frame between output frames
  uint32_t step;      // 16.16 buffer frames per output frame (frequency / format rate)
  float left, right;  // gains from volume and pan
  bool playing;
  int32_t volume, pan;
};

SdlSoundBuffer* Buffer(SoundBuffer* buffer) {
  return static_cast<SdlSoundBuffer*>(buffer);
}

void Locked(SdlSoundBuffer* b, bool lock) {
  if (b->id == 0) return;
  if (lock) {
    SDL_LockAudioDevice(b->id);
  } else {
    SDL_UnlockAudioDevice(b->id);
  }
}

void Play(void* context, Uint8* stream, int length) {
  auto* b = static_cast<SdlSoundBuffer*>(context);
  const uint32_t frame = b->format.block_align;
  const uint32_t frames = static_cast<uint32_t>(length) / frame;
  if (b->step == 0x10000) {
    // At the buffer's own rate: a straight copy, wrapping at the end.
    uint32_t done = 0;
    while (done < frames * frame) {
      const uint32_t take = std::min(frames * frame - done, b->bytes - b->play);
      std::memcpy(stream + done, b->memory + b->play, take);
      done += take;
      b->play = (b->play + take) % b->bytes;
    }
  } else {
    // Another frequency: the nearest earlier sample frame for each output frame.
    for (uint32_t i = 0; i < frames; ++i) {
      std::memcpy(stream + i * frame, b->memory + b->play, frame);
      b->fraction += b->step;
      b->play = (b->play + (b->fraction >> 16) * frame) % b->bytes;
      b->fraction &= 0xFFFF;
    }
  }
  sdl::ScaleSamples(stream, frames * frame, b->format, b->left, b->right);
}

float Gain(int32_t hundredths_db) {
  if (hundredths_db <= SOUND_VOLUME_MIN) return 0.0f;
  return hundredths_db >= 0 ? 1.0f : std::pow(10.0f, static_cast<float>(hundredths_db) / 2000.0f);
}

void UpdateGains(SdlSoundBuffer* b) {
  const float level = Gain(b->volume);
  b->left = level * (b->pan > 0 ? Gain(-b->pan) : 1.0f);
  b->right = level * (b->pan < 0 ? Gain(b->pan) : 1.0f);
}

int32_t SetFormat(SoundBuffer* buffer, const WaveFormat* format) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (!b->primary) return SOUND_FAILED;  // a secondary buffer keeps its format
  b->format = *format;
  return SOUND_OK;
}

int32_t Start(SoundBuffer* buffer, uint32_t) {
  SdlSoundBuffer* b = Buffer(buffer);
  Locked(b, true);
  b->playing = true;
  Locked(b, false);
  if (b->id) SDL_PauseAudioDevice(b->id, 0);
  return SOUND_OK;
}

int32_t Stop(SoundBuffer* buffer) {
  SdlSoundBuffer* b = Buffer(buffer);
  // Once paused the callback does not run again.
  if (b->id) SDL_PauseAudioDevice(b->id, 1);
  b->playing = false;
  return SOUND_OK;
}

int32_t GetStatus(SoundBuffer* buffer, uint32_t* status) {
  SdlSoundBuffer* b = Buffer(buffer);
  Locked(b, true);
  *status = b->playing ? SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING : 0;
  Locked(b, false);
  return SOUND_OK;
}

int32_t GetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (b->primary) return SOUND_FAILED;
  Locked(b, true);
  *play = b->play;
  *write = b->playing ? (b->play + b->period_bytes) % b->bytes : b->play;
  Locked(b, false);
  return SOUND_OK;
}

int32_t SetPosition(SoundBuffer* buffer, uint32_t play) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (b->primary) return SOUND_FAILED;
  Locked(b, true);
  b->play = play % b->bytes / b->format.block_align * b->format.block_align;
  b->fraction = 0;
  Locked(b, false);
  return SOUND_OK;
}

int32_t Lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
             void** part2, uint32_t* bytes2) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (b->primary || offset >= b->bytes || bytes > b->bytes) return SOUND_FAILED;
  const uint32_t first = std::min(bytes, b->bytes - offset);
  *part1 = b->memory + offset;
  *bytes1 = first;
  *part2 = bytes > first ? b->memory : nullptr;
  *bytes2 = bytes - first;
  return SOUND_OK;
}

int32_t Unlock(SoundBuffer*, void*, uint32_t, void*, uint32_t) {
  return SOUND_OK;
}

// The memory of an SDL buffer is never taken away.
int32_t Restore(SoundBuffer*) {
  return SOUND_OK;
}

int32_t SetVolume(SoundBuffer* buffer, int32_t volume) {
  SdlSoundBuffer* b = Buffer(buffer);
  Locked(b, true);
  b->volume = std::clamp(volume, SOUND_VOLUME_MIN, 0);
  UpdateGains(b);
  Locked(b, false);
  return SOUND_OK;
}

int32_t SetPan(SoundBuffer* buffer, int32_t pan) {
  SdlSoundBuffer* b = Buffer(buffer);
  Locked(b, true);
  b->pan = std::clamp(pan, SOUND_PAN_LEFT, SOUND_PAN_RIGHT);
  UpdateGains(b);
  Locked(b, false);
  return SOUND_OK;
}

int32_t SetFrequency(SoundBuffer* buffer, uint32_t frequency) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (b->primary || frequency == 0) return SOUND_FAILED;
  Locked(b, true);
  b->step = static_cast<uint32_t>((uint64_t{frequency} << 16) / b->format.samples_per_second);
  if (b->step == 0) b->step = 1;
  Locked(b, false);
  return SOUND_OK;
}

void Release(SoundBuffer* buffer) {
  SdlSoundBuffer* b = Buffer(buffer);
  if (b->id) SDL_CloseAudioDevice(b->id);
  delete[] b->memory;
  delete b;
}

const SoundBufferOps kBufferOps = {SetFormat,   Start,        Stop,   GetStatus, GetPosition,
                                   SetPosition, Lock,         Unlock, Restore,   SetVolume,
                                   SetPan,      SetFrequency, Release};

int32_t SetCooperativeLevel(SoundDevice*, void*, uint32_t) {
  return SOUND_OK;
}

int32_t CreateSoundBuffer(SoundDevice*, const SoundBufferDesc* desc, SoundBuffer** out) {
  *out = nullptr;
  auto* b = new (std::nothrow) SdlSoundBuffer{};
  if (!b) return SOUND_FAILED;
  b->ops = &kBufferOps;
  b->step = 0x10000;
  b->left = b->right = 1.0f;
  if (desc->flags & SOUND_BUFFER_PRIMARY) {
    // SDL mixes every device itself: the primary buffer only keeps a format.
    b->primary = true;
    *out = b;
    return SOUND_OK;
  }
  const WaveFormat* f = desc->format;
  if (!f || f->block_align == 0 || desc->bytes == 0 || desc->bytes % f->block_align != 0) {
    delete b;
    return SOUND_FAILED;
  }
  b->format = *f;
  b->bytes = desc->bytes;
  b->memory = new (std::nothrow) uint8_t[desc->bytes];
  if (!b->memory) {
    delete b;
    return SOUND_FAILED;
  }
  std::memset(b->memory, f->bits_per_sample == 8 ? 0x80 : 0, desc->bytes);
  SDL_AudioSpec obtained{};
  b->id = sdl::OpenAudio(*f, sdl::PeriodSamples(*f), Play, b, &obtained);
  if (b->id == 0) {
    delete[] b->memory;
    delete b;
    return SOUND_FAILED;
  }
  b->period_bytes = obtained.size ? obtained.size : sdl::PeriodSamples(*f) * f->block_align;
  *out = b;
  return SOUND_OK;
}

void ReleaseDevice(SoundDevice* device) {
  delete device;
  sdl::StopAudio();
}

const SoundDeviceOps kDeviceOps = {SetCooperativeLevel, CreateSoundBuffer, ReleaseDevice};

int32_t CreateDevice(SoundDevice** out) {
  *out = nullptr;
  if (!sdl::StartAudio()) return SOUND_FAILED;
  auto* device = new (std::nothrow) SoundDevice{&kDeviceOps};
  if (!device) {
    sdl::StopAudio();
    return SOUND_FAILED;
  }
  *out = device;
  return SOUND_OK;
}

// SDL's audio is linked in: the "library" is always there.
uintptr_t LoadSoundLibrary() {
  return 0x10000;
}

SoundDeviceCreateFn FindCreate(uintptr_t) {
  return CreateDevice;
}

void* MainWindow() {
  return nullptr;
}

void Wait(uint32_t ms) {
  SleepMs(ms);
}

const SoundBufferSystem kSystem = {LoadSoundLibrary, FindCreate, MainWindow, Wait};

}  // namespace

const SoundBufferSystem* SystemSoundBuffers() {
  return &kSystem;
}

}  // namespace vorn::platform
