#pragma once
// Numbered PNG pictures as input of `vorn encode`.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vorn/decode_output.h"

namespace vorn::tool {

// Whether this build can read PNG pictures.
bool PngInputAvailable();

// Reads the pictures PATTERN(first), PATTERN(first + 1), ... up to the first number without a
// file, where `first` is 0 when that file exists, else 1. Each is converted to 4:2:0 with the
// colour arithmetic the player inverts when it shows the picture; with `alpha` the PNG's alpha
// channel becomes the alpha plane. Every picture must have the first one's size.
class PngSequence {
 public:
  // Finds the pictures and reads the first one's size; returns "" or why the sequence cannot be
  // encoded (no pictures, not a PNG file, no alpha channel when alpha is asked for).
  std::string Open(const NamePattern& pattern, bool alpha);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Count() const { return count_; }
  // The file name of picture `index` (counted from 0 in the sequence).
  std::string Name(uint32_t index) const { return FormatName(pattern_, first_ + index); }

  // Reads the next picture into `pixels`: luma, Cb, Cr (as SourcePicture lays them out), then
  // the alpha plane when asked. Returns 1 for a picture, 0 after the last, -1 with `error` set.
  int ReadFrame(std::vector<uint8_t>* pixels, std::string* error);

 private:
  NamePattern pattern_;
  bool alpha_ = false;
  uint32_t first_ = 0, count_ = 0, next_ = 0;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace vorn::tool
