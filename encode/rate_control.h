#pragma once
// Rate control: the quantiser of each picture, chosen so that the movie keeps to a bit rate.
#include <cstdint>

namespace vorn {

// A buffer model: the coded bits of each picture flow into a buffer that drains at the bit rate.
// The quantiser of the next picture is the one whose predicted size brings the buffer back
// towards half full. Sizes are predicted per picture kind (key, other) as complexity / step, the
// complexity measured on the last picture of that kind. Key pictures are given several times an
// average picture's bits; the pictures after them pay the debt back.
class RateControl {
 public:
  // `bits_per_second` at a frame rate of rate_num / rate_den; `first_quantiser` starts the model.
  RateControl(uint64_t bits_per_second, uint32_t rate_num, uint32_t rate_den,
              uint32_t first_quantiser);

  // The quantiser index (0..15) for the next picture.
  uint32_t Quantiser(bool key) const;
  // Tells the model what the picture coded with `quantiser` cost.
  void Coded(bool key, uint32_t quantiser, uint64_t bits);

  // Bits in the buffer now (negative: under the rate); the buffer holds one second.
  double Fullness() const { return fullness_; }
  double BufferSize() const { return buffer_; }

 private:
  double per_picture_;    // bits that drain while one picture is shown
  double buffer_;         // the buffer's size: one second of bits
  double fullness_ = 0;   // relative to half full
  double complexity_[2];  // [key]: bits x step of the last picture of each kind
  bool measured_[2] = {false, false};
  uint32_t first_quantiser_;
};

}  // namespace vorn
