#pragma once
#include <cstdint>

namespace vorn {

// Small deterministic generator (splitmix64) for the writer's random choices. Its sequence is the
// same on every platform and standard library, so a seed always names the same test input.
class WriterRandom {
 public:
  explicit WriterRandom(uint64_t seed = 0) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in 0..n-1 (0 when n is 0).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // A value in lo..hi inclusive.
  int32_t Range(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
  }
  // True with probability percent/100.
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  uint32_t Bit() { return static_cast<uint32_t>(Next() >> 63); }

 private:
  uint64_t state_;
};

}  // namespace vorn
