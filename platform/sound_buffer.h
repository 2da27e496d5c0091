#pragma once
// Looping sound buffers: a sound device, created from a library loaded at run time, makes buffers
// of a format and length that play round and round once started. The caller writes ahead of the
// device's play and write cursors through two-part locks, and restores a buffer whose memory the
// system took away. The system's devices sit behind tables of operations (DirectSound, an SDL
// audio device, a test device); results are 0 for success and negative codes for failure.
#include <cstdint>

#include "platform/wave_device.h"

namespace vorn::platform {

inline constexpr int32_t SOUND_OK = 0;
inline constexpr int32_t SOUND_FAILED = static_cast<int32_t>(0x80004005u);
// The buffer's memory was taken away: Restore it, then write it again.
inline constexpr int32_t SOUND_BUFFER_LOST = static_cast<int32_t>(0x88780096u);

// Buffer description flags.
inline constexpr uint32_t SOUND_BUFFER_PRIMARY = 0x1;  // the device's own output buffer
inline constexpr uint32_t SOUND_BUFFER_CTRL_FREQUENCY = 0x20;
inline constexpr uint32_t SOUND_BUFFER_CTRL_PAN = 0x40;
inline constexpr uint32_t SOUND_BUFFER_CTRL_VOLUME = 0x80;
inline constexpr uint32_t SOUND_BUFFER_GLOBAL_FOCUS = 0x8000;
inline constexpr uint32_t SOUND_BUFFER_EXACT_POSITION = 0x10000;  // the precise cursor readings

// Status bits.
inline constexpr uint32_t SOUND_STATUS_PLAYING = 0x1;
inline constexpr uint32_t SOUND_STATUS_LOST = 0x2;
inline constexpr uint32_t SOUND_STATUS_LOOPING = 0x4;

inline constexpr uint32_t SOUND_PLAY_LOOPING = 0x1;
inline constexpr uint32_t SOUND_LEVEL_PRIORITY = 2;

// Volume in hundredths of a decibel (0 full, -10000 silent); pan -10000 (left) ... 10000 (right).
inline constexpr int32_t SOUND_VOLUME_MIN = -10000;
inline constexpr int32_t SOUND_PAN_LEFT = -10000;
inline constexpr int32_t SOUND_PAN_RIGHT = 10000;

struct SoundBufferDesc {
  uint32_t flags;
  uint32_t bytes;            // 0 for the primary buffer
  const WaveFormat* format;  // null for the primary buffer
};

struct SoundBuffer;
struct SoundBufferOps {
  int32_t (*SetFormat)(SoundBuffer* buffer, const WaveFormat* format);
  int32_t (*Play)(SoundBuffer* buffer, uint32_t flags);
  int32_t (*Stop)(SoundBuffer* buffer);
  int32_t (*GetStatus)(SoundBuffer* buffer, uint32_t* status);
  // The play cursor (next byte the device plays) and the write cursor (first byte that is safe to
  // write: between the two the device has the data already).
  int32_t (*GetCurrentPosition)(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
  int32_t (*SetCurrentPosition)(SoundBuffer* buffer, uint32_t play);
  // Locks `bytes` from `offset` on: the part up to the buffer's end, and the part from its start.
  int32_t (*Lock)(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1,
                  uint32_t* bytes1, void** part2, uint32_t* bytes2);
  int32_t (*Unlock)(SoundBuffer* buffer, void* part1, uint32_t bytes1, void* part2,
                    uint32_t bytes2);
  int32_t (*Restore)(SoundBuffer* buffer);
  int32_t (*SetVolume)(SoundBuffer* buffer, int32_t hundredths_db);
  int32_t (*SetPan)(SoundBuffer* buffer, int32_t pan);
  int32_t (*SetFrequency)(SoundBuffer* buffer, uint32_t samples_per_second);
  void (*Release)(SoundBuffer* buffer);
};
// Every buffer begins with its operations.
struct SoundBuffer {
  const SoundBufferOps* ops;
};

struct SoundDevice;
struct SoundDeviceOps {
  // `window` is the system's handle of the application window (may be null).
  int32_t (*SetCooperativeLevel)(SoundDevice* device, void* window, uint32_t level);
  int32_t (*CreateSoundBuffer)(SoundDevice* device, const SoundBufferDesc* desc,
                               SoundBuffer** buffer);
  void (*Release)(SoundDevice* device);
};
// Every device begins with its operations.
struct SoundDevice {
  const SoundDeviceOps* ops;
};

// Creates the default device.
using SoundDeviceCreateFn = int32_t (*)(SoundDevice** device);

// The system's sound library and what goes with it.
struct SoundBufferSystem {
  // Loads the library without error boxes: a module handle (31 or less is a failure).
  uintptr_t (*LoadSoundLibrary)();
  // The library's device creation, or null.
  SoundDeviceCreateFn (*FindCreate)(uintptr_t module);
  // The application's main window for the cooperative level, or null.
  void* (*MainWindow)();
  // Waits about ms milliseconds of the library clock.
  void (*Wait)(uint32_t ms);
};

// The system's looping sound buffers, or null where the system has none.
const SoundBufferSystem* SystemSoundBuffers();

}  // namespace vorn::platform
