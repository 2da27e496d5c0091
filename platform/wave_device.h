#pragma once
// Wave output devices: a device opened with a PCM format plays the buffers written to it in order
// and marks each one done once it has played out. The system's devices sit behind a table of
// operations, so that a driver runs on any of them (winmm's waveOut, an SDL audio device, a test
// device).
#include <cstdint>

namespace vorn::platform {

inline constexpr uint16_t PCM_FORMAT_TAG = 1;

// A PCM format as sound devices take it.
struct WaveFormat {
  uint16_t format_tag;  // PCM_FORMAT_TAG
  uint16_t channels;
  uint32_t samples_per_second;
  uint32_t average_bytes_per_second;
  uint16_t block_align;  // bytes of one sample frame
  uint16_t bits_per_sample;
  uint16_t extra_size;  // 0
};

// A buffer handed to a wave device. The device keeps its own record of the header in `system`
// between prepare and unprepare; the caller owns data, length and the memory of the header.
struct WaveHeader {
  uint8_t* data;
  uint32_t length;  // bytes to play
  uint32_t user;
  alignas(8) uint8_t system[64];
};

struct WaveDevice;

// Operations return 1 on success and 0 on failure unless said otherwise.
struct WaveDeviceOps {
  // Opens the default device for the format, running and with nothing queued; null on failure.
  WaveDevice* (*Open)(const WaveFormat* format);
  // Closes a device whose headers are all done and unprepared.
  int32_t (*Close)(WaveDevice* device);
  // Makes a header usable with the device (length and data set), and releases it again.
  int32_t (*PrepareHeader)(WaveDevice* device, WaveHeader* header);
  int32_t (*UnprepareHeader)(WaveDevice* device, WaveHeader* header);
  // Queues a prepared header behind the queued ones; clears its done flag.
  int32_t (*Write)(WaveDevice* device, WaveHeader* header);
  // The header's done flag: 1 once the device has played it out (or took it back on reset).
  // Polled while the device plays: the flag changes on the device's own time.
  int32_t (*Done)(WaveDevice* device, const WaveHeader* header);
  // Sets the done flag of a header the device does not hold (a prepared, idle header).
  void (*MarkDone)(WaveDevice* device, WaveHeader* header);
  // Stops playing at the current position, and goes on from there.
  int32_t (*Pause)(WaveDevice* device);
  int32_t (*Restart)(WaveDevice* device);
  // Stops, returns every queued header marked done and sets the position back to 0.
  int32_t (*Reset)(WaveDevice* device);
  // Bytes played since the open or the last reset.
  uint32_t (*Position)(WaveDevice* device);
  // Left volume in the low 16 bits, right in the high 16 bits; 0xFFFF is full volume.
  int32_t (*SetVolume)(WaveDevice* device, uint32_t volume);
};

// The system's wave devices, or null where the system has none.
const WaveDeviceOps* SystemWaveDevices();

}  // namespace vorn::platform
