#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// 16-bit PCM sound: `samples` holds the channels interleaved (left, right, left, ...).
struct PcmSound {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;

  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Sample rates and channel counts the sound encoder takes.
inline constexpr uint32_t kWavMinRate = 8000;
inline constexpr uint32_t kWavMaxRate = 48000;

// Reads a RIFF WAVE image holding 16-bit PCM, mono or stereo, 8000 ... 48000 Hz. Returns "" or
// why the sound cannot be used.
std::string ParseWav(const uint8_t* data, size_t size, PcmSound* sound);

// The same for a file.
std::string ReadWavFile(const std::string& path, PcmSound* sound);

// The bytes of a 16-bit PCM WAV file holding `sound`.
std::vector<uint8_t> WavBytes(const PcmSound& sound);

}  // namespace vorn
