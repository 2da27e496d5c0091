/*
 * Reads and writes 16-bit PCM WAV images. ParseWav walks the RIFF chunks after the 12-byte header
 * and remembers the format fields from "fmt ". It stops at the first "data" chunk, checks those
 * fields and copies the samples. ReadWavFile loads a whole file and hands it to ParseWav. WavBytes
 * writes the fixed 44-byte header of a plain PCM file, then the samples.
 */
#include "encode/wav_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorn {

namespace {

// Both readers take little-endian values, as RIFF stores them.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Le16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;

}  // namespace

std::string ParseWav(const uint8_t* data, size_t size, PcmSound* sound) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return "not a WAV file";
  }
  bool have_format = false;
  uint32_t channels = 0, rate = 0, bits = 0, block_align = 0;
  size_t pos = 12;
  // Each chunk starts with an 8-byte header, a 4-byte id and then a 4-byte length. When fewer than
  // 8 bytes remain, the walk ends without a "data" chunk.
  while (pos + 8 <= size) {
    const uint8_t* chunk = data + pos;
    const uint32_t length = Le32(chunk + 4);
    const size_t body = pos + 8;
    const size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The fields used lie in the first 16 bytes. `available` guards a length that claims more
      // than the file holds.
      if (length < 16 || available < 16) return "damaged format chunk";
      uint32_t tag = Le16(data + body);
      channels = Le16(data + body + 2);
      rate = Le32(data + body + 4);
      block_align = Le16(data + body + 12);
      bits = Le16(data + body + 14);
      if (tag == kFormatExtensible) {
        // The sub-format's first two bytes give the real format tag.
        if (length < 26 || available < 26) return "damaged format chunk";
        tag = Le16(data + body + 24);
      }
      if (tag != kFormatPcm)
        return "only PCM sound is supported (format " + std::to_string(tag) + ")";
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return "the sound data comes before its format";
      if (bits != 16) return "only 16-bit samples are supported, not " + std::to_string(bits);
      if (channels < 1 || channels > 2) {
        return "only mono or stereo sound is supported, not " + std::to_string(channels) +
               " channels";
      }
      if (rate < kWavMinRate || rate > kWavMaxRate) {
        return "sample rate " + std::to_string(rate) + " Hz is outside 8000 ... 48000 Hz";
      }
      // With 2 bytes per sample, a frame of all channels must span 2 * channels bytes.
      if (block_align != 2 * channels) return "inconsistent format chunk";
      // A data length running past the file's end is what an interrupted recorder leaves: take
      // what is there.
      const size_t bytes = std::min<size_t>(length, available) / block_align * block_align;
      sound->rate = rate;
      sound->channels = channels;
      sound->samples.resize(bytes / 2);
      for (size_t i = 0; i < sound->samples.size(); ++i) {
        sound->samples[i] = static_cast<int16_t>(Le16(data + body + 2 * i));
      }
      return "";
    }
    // Chunk bodies are padded to even length: a length of 15 puts the next chunk 16 bytes after
    // this body.
    pos = body + length + (length & 1);
  }
  return have_format ? "no sound data" : "no format chunk";
}

std::string ReadWavFile(const std::string& path, PcmSound* sound) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "cannot open";
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // The error state is taken before fclose, after which the stream can no longer be asked.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return "read error";
  return ParseWav(bytes.data(), bytes.size(), sound);
}

std::vector<uint8_t> WavBytes(const PcmSound& sound) {
  std::vector<uint8_t> out;
  const uint32_t data_bytes = static_cast<uint32_t>(sound.samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // 36 counts "WAVE", the 24-byte format chunk and the 8-byte data header.
  Put32(&out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(&out, 16);
  Put16(&out, kFormatPcm);
  Put16(&out, sound.channels);
  Put32(&out, sound.rate);
  // Bytes per second: 44100 Hz stereo gives 176400.
  Put32(&out, sound.rate * sound.channels * 2);
  Put16(&out, sound.channels * 2);
  Put16(&out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(&out, data_bytes);
  for (int16_t s : sound.samples) Put16(&out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace vorn
