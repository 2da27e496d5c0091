#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frame_planes.h"

namespace vorn {

// How hard the encoder quantises: the quantiser index (0..15) of luma and of the colour planes,
// the largest difference per pixel that lets a block be skipped without weighing anything else,
// and what a unit of squared error in a colour plane is worth against one in luma. The luma
// quantiser sets how many bits a unit of luma error is worth; the colour planes weigh their
// error by `chroma_weight` against the same bits.
struct EncoderSettings {
  uint32_t quantiser = 4;
  uint32_t chroma_quantiser = 5;
  uint32_t threshold = 2;
  double chroma_weight = 0.5;
};

// The colour planes' default error weight against luma, and their quantiser scale: their step
// is about this many times the luma step (each block then takes the nearer of that quantiser's
// neighbours where it pays).
inline constexpr double kChromaWeight = 0.5;
inline constexpr double kChromaStepScale = 1.25;
// The quantiser index whose step comes nearest `scale` times the step of `quantiser`.
uint32_t ChromaQuantiserFor(uint32_t quantiser, double scale = kChromaStepScale);

// Settings for a quality of 1 (smallest) to 100 (best).
EncoderSettings SettingsForQuality(uint32_t quality);
// Settings around a luma quantiser index of 0..15 (what rate control picks frame by frame).
EncoderSettings SettingsForQuantiser(uint32_t quantiser);
// The relative size of quantiser index q's step (1 for index 0, growing to 44 at 15).
double QuantiserStep(uint32_t q);

// One source picture in 4:2:0: luma width x height, chroma (width + 1) / 2 x (height + 1) / 2,
// every plane packed without row padding; alpha (width x height) for encoders made with one.
struct SourcePicture {
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  const uint8_t* alpha = nullptr;
};

// Block counts of the pictures encoded so far, indexed by block type.
using BlockCounts = std::array<uint64_t, 16>;

// How often a plane's blocks used each value of its colour, pattern and run streams (what the
// writer fits the plane's trees to): colour high nibbles by the high nibble of the colour before,
// low nibbles, pattern row nibbles and run lengths (index length - 1).
struct StreamCounts {
  std::array<std::array<uint32_t, 16>, 16> colour_high{};
  std::array<uint32_t, 16> colour_low{}, patterns{}, runs{};
  uint8_t last_high = 0;
};

// Turns pictures into picture packets. Each packet is decoded with the library's decoder right
// away, and the next picture is coded against that reconstruction, so encoder and decoder never
// drift apart.
class PictureEncoder {
 public:
  // With `alpha` every packet carries an alpha plane (coded like luma) and the movie's video
  // flags need VIDEO_ALPHA.
  PictureEncoder(uint32_t width, uint32_t height, const EncoderSettings& settings,
                 bool alpha = false);

  // How many threads code the blocks of a picture (1 or more; the packets are the same for any
  // number). The default is the number of processors, at most 2.
  void SetThreads(uint32_t threads) { threads_ = threads < 1 ? 1 : threads; }

  // The settings of the pictures coded from now on.
  void SetSettings(const EncoderSettings& settings) { settings_ = settings; }
  const EncoderSettings& Settings() const { return settings_; }

  // Codes one picture; a key picture uses no block of the previous one. Returns "" or why the
  // packet could not be written.
  std::string Encode(const SourcePicture& source, bool key, std::vector<uint8_t>* packet);

  // The decoder's reconstruction of the last packet.
  const FramePlanes& Reconstruction() const { return planes_; }
  const BlockCounts& Counts() const { return counts_; }
  // Pixels, over every picture so far, where the decoder's output differed from what the encoder
  // expected its blocks to give (0 unless encoder and decoder disagree).
  uint64_t Mismatches() const { return mismatches_; }

 private:
  uint32_t width_, height_;
  EncoderSettings settings_;
  bool alpha_;
  FramePlanes planes_{};
  std::vector<uint8_t> memory_[2][4];
  std::vector<uint8_t> padded_[4];    // the source, padded to the planes' sizes by edge repeats
  std::vector<uint8_t> expected_[4];  // per plane: the decoder's output as the blocks predict it
  BlockCounts counts_{};
  // Block types each plane used in the last key picture ([1]) and the last other one ([0]): they
  // price the block types of the next picture of the same kind.
  BlockCounts type_history_[2][4]{};
  // The values of their streams, which price colours, pattern rows and run lengths the same way.
  StreamCounts stream_history_[2][4]{};
  uint64_t mismatches_ = 0;
  uint32_t threads_ = 1;
};

// One RGB pixel in the luma and colour-difference values whose conversion by the player gives
// it back (the inverse of that conversion, rounded and clamped).
void RgbToYcc(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Peak signal-to-noise ratio in dB of two equally sized byte arrays (99 when they are equal).
double Psnr(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace vorn
