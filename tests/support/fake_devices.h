#pragma once
// Sound devices for tests, on the library clock (a HandClock moves it): a wave device that plays
// its queued headers in order and marks them done, and a sound library whose looping buffers play
// round from their play cursor. Both consume exactly their format's bytes per second (times a
// chosen speed), keep everything they played, and on demand lose buffers, refuse to open or give
// jittering cursor readings.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/sound_buffer.h"
#include "platform/wave_device.h"

namespace vorn::test {

// ---- Wave devices

struct FakeWaveOptions {
  uint32_t play_permille = 1000;  // how fast the devices play, per mille of nominal
  bool refuse_open = false;
  bool refuse_prepare = false;
};

struct FakeWaveDevice {
  platform::WaveFormat format{};
  std::deque<platform::WaveHeader*> queue;  // written, not yet done
  uint32_t head_offset = 0;                 // bytes of the front header already played
  uint64_t position = 0;                    // bytes played since open or reset
  uint64_t budget = 0;                      // millionths of a byte due but not yet played
  uint32_t last_update = 0;
  bool paused = false, closed = false;
  uint32_t volume = 0xFFFFFFFF;
  uint32_t prepared = 0, writes = 0, pauses = 0, restarts = 0, resets = 0, volume_calls = 0;
  std::vector<uint8_t> output;  // every byte played, in order
  std::vector<uint32_t> written_lengths;

  uint32_t BytesPerSecond() const { return format.average_bytes_per_second; }
};

void ResetFakeWaveDevices(const FakeWaveOptions& options = {});
const platform::WaveDeviceOps* FakeWaveDevices();
// Every device opened since the reset, in open order.
const std::vector<std::unique_ptr<FakeWaveDevice>>& FakeWaveDeviceList();

// ---- Looping sound buffers

struct FakeSoundOptions {
  bool no_library = false;     // the library does not load
  bool no_create = false;      // it has no create function
  bool refuse_create = false;  // creating the device fails
  bool refuse_level = false;   // the cooperative level is not granted
  bool refuse_buffer = false;  // creating a secondary buffer fails
  uint32_t play_permille = 1000;
  uint32_t write_lead_ms = 10;  // the write cursor's lead over the play cursor
};

struct FakeLoopBuffer : platform::SoundBuffer {
  platform::WaveFormat format{};
  uint32_t flags = 0, bytes = 0;
  bool primary = false, playing = false, looping = false, released = false;
  std::vector<uint8_t> memory;
  uint64_t played = 0;  // bytes played since creation (the play cursor is this mod bytes)
  uint64_t budget = 0;
  uint32_t last_update = 0;
  int32_t volume = 0, pan = 0;
  uint32_t frequency = 0;
  uint32_t lost_calls = 0;  // Lock and Play report a lost buffer this many more times
  uint32_t restores = 0;
  uint32_t jitter_reads = 0;  // this many more position readings jump ahead
  uint32_t position_reads = 0;
  uint32_t locked = 0;  // locks not yet unlocked
  uint32_t plays = 0, stops = 0;
  std::vector<uint8_t> output;  // every byte played, in order

  uint32_t BytesPerSecond() const { return format.average_bytes_per_second; }
  uint32_t PlayCursor() const { return bytes ? static_cast<uint32_t>(played % bytes) : 0; }
};

struct FakeSoundDevice : platform::SoundDevice {
  uint32_t level = 0;
  void* window = nullptr;
  bool released = false;
  std::vector<FakeLoopBuffer*> buffers;
};

// The fake library; its Wait moves the hand clock.
void ResetFakeSoundBuffers(const FakeSoundOptions& options = {});
const platform::SoundBufferSystem* FakeSoundBuffers();
// Devices created since the reset; a device and its buffers stay (released) until the next reset.
const std::vector<std::unique_ptr<FakeSoundDevice>>& FakeSoundDeviceList();
// A device an application hands to the driver itself.
FakeSoundDevice* NewFakeSoundDevice();
// Fake window the library reports as the main window.
void* FakeMainWindow();
// The buffer of that secondary in creation order over every device.
FakeLoopBuffer* FakeSecondaryBuffer(size_t index);

}  // namespace vorn::test
