#pragma once
#include <cstdint>
#include <vector>

#include "audio/audio_decoder.h"
#include "encode/wav_reader.h"

namespace vorn {

// How a sound track is coded: the transform kind (AUDIO_KIND_REAL or AUDIO_KIND_COSINE) and a
// quality of 1 (smallest) to 100 (best).
struct SoundSettings {
  uint32_t kind = AUDIO_KIND_REAL;
  uint32_t quality = 75;
};

// The track format word (16-bit samples, rate, channels, kind).
uint32_t SoundTrackFormat(uint32_t rate, uint32_t channels, uint32_t kind);

// The quantiser step of coefficients at low frequencies for a quality (1 ... 100).
double SoundStepForQuality(uint32_t quality);

// Codes sound blocks for one track. A block holds d sample frames (the decoder's block length);
// it hands out the first d - d/16 of them and crossfades its last d/16 into the next block, so
// block b codes the sound from frame b * HopFrames() on.
class SoundEncoder {
 public:
  SoundEncoder(uint32_t rate, uint32_t channels, const SoundSettings& settings);

  const AudioLayout& Layout() const { return layout_; }
  uint32_t BlockFrames() const { return layout_.block_length; }
  uint32_t HopFrames() const { return layout_.block_length - layout_.block_length / 16; }

  // Codes the block whose first sample frame is `first_frame` of `sound` (frames past the end
  // count as silence).
  std::vector<uint8_t> EncodeBlock(const PcmSound& sound, size_t first_frame);

 private:
  void Forward(const double* in, double* out);  // one transform of N samples into N coefficients
  void CodeTransform(const double* coefficients, struct SoundChannelData* data);

  AudioLayout layout_;
  SoundSettings settings_;
  double step_;
  std::vector<double> band_weight_;  // per band, multiplies the step
  std::vector<double> cos_, sin_;    // FFT twiddles for N points
  std::vector<uint32_t> bit_reverse_;
};

// Distributes a track's sound over a movie's frames. Frame f (counted from 1) carries the sound up
// to f frame periods plus a lead of three quarters of a second, in whole blocks, so every frame's
// sound arrives ahead of its picture by that lead and never by much more; sound beyond the movie's
// last frame is dropped. Returns one packet per frame (empty when a frame adds no block).
struct SoundTrackCoding {
  std::vector<std::vector<uint8_t>> packets;
  uint32_t format = 0;        // the track format word
  uint32_t buffer_hint = 0;   // the track table's buffer size hint
  uint64_t coded_frames = 0;  // sample frames the packets decode to
};
SoundTrackCoding EncodeSoundTrack(const PcmSound& sound, const SoundSettings& settings,
                                  uint32_t frame_count, uint32_t rate_num, uint32_t rate_den);

// The sound the library's decoder makes of a track's packets, frame after frame (16-bit,
// interleaved), or an empty vector when no decoder could be set up.
std::vector<int16_t> DecodeSoundTrack(const std::vector<std::vector<uint8_t>>& packets,
                                      uint32_t format);

// Signal-to-noise ratio in dB of `decoded` against `original` over the first `count` samples
// (99 when they are equal).
double SoundSnr(const int16_t* original, const int16_t* decoded, size_t count);

}  // namespace vorn
