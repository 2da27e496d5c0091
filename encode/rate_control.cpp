#include "encode/rate_control.h"

#include <algorithm>
#include <cmath>

#include "encode/picture_encoder.h"

namespace vorn {

namespace {

// How many average pictures' bits a key picture may take.
constexpr double kKeyShare = 4.0;

}  // namespace

RateControl::RateControl(uint64_t bits_per_second, uint32_t rate_num, uint32_t rate_den,
                         uint32_t first_quantiser)
    : first_quantiser_(std::min(first_quantiser, 15u)) {
  const double rate = rate_den ? double(rate_num) / rate_den : 25.0;
  buffer_ = double(bits_per_second);
  per_picture_ = buffer_ / std::max(rate, 0.001);
  complexity_[0] = complexity_[1] = 0;
}

uint32_t RateControl::Quantiser(bool key) const {
  const int kind = key ? 1 : 0;
  // Without a measurement of this kind, a key picture starts from the given quantiser and an
  // inter picture from the key picture's choice (it costs less than predicted: safe).
  if (!measured_[kind] && !measured_[1]) return first_quantiser_;
  const double complexity = measured_[kind] ? complexity_[kind] : complexity_[1];
  // The target: this kind's share, corrected by a quarter of the buffer's excess per second of
  // pictures, and never below a tenth of the share.
  const double share = per_picture_ * (key ? kKeyShare : 1.0);
  const double pictures_per_second = buffer_ / per_picture_;
  const double target =
      std::max(share * 0.1, share - fullness_ / std::max(1.0, pictures_per_second / 4));
  const double wanted_step = complexity / target;
  // The index whose step is nearest to the wanted one on a log scale.
  uint32_t best = 0;
  double best_distance = 1e300;
  for (uint32_t q = 0; q < 16; ++q) {
    const double distance = std::fabs(std::log(QuantiserStep(q) / wanted_step));
    if (distance < best_distance) {
      best_distance = distance;
      best = q;
    }
  }
  return best;
}

void RateControl::Coded(bool key, uint32_t quantiser, uint64_t bits) {
  const int kind = key ? 1 : 0;
  complexity_[kind] = std::max(1.0, double(bits)) * QuantiserStep(quantiser);
  measured_[kind] = true;
  fullness_ += double(bits) - per_picture_;
  // The buffer cannot drain below empty: a run of cheap pictures earns no credit beyond it.
  fullness_ = std::max(fullness_, -buffer_ / 2);
}

}  // namespace vorn
