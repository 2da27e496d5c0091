#pragma once
// Comparing what a sound device played with the sound it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::test {

// `expected` appears in `played` with nothing but silence (the byte `silence`) before and after
// it: devices start and stop around the sound with silence of their own.
inline ::testing::AssertionResult PlayedWithSilenceAround(const std::vector<uint8_t>& played,
                                                          const std::vector<uint8_t>& expected,
                                                          uint8_t silence) {
  const auto loud = [&](uint8_t v) { return v != silence; };
  const auto first_played = std::find_if(played.begin(), played.end(), loud);
  const auto first_expected = std::find_if(expected.begin(), expected.end(), loud);
  if (first_expected == expected.end()) return ::testing::AssertionFailure() << "silent track";
  const ptrdiff_t start = (first_played - played.begin()) - (first_expected - expected.begin());
  if (first_played == played.end() || start < 0 ||
      size_t(start) + expected.size() > played.size()) {
    return ::testing::AssertionFailure() << "captured " << played.size() << " bytes, expected "
                                         << expected.size() << " bytes of sound";
  }
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), played.begin() + start);
  if (mismatch.first != expected.end()) {
    return ::testing::AssertionFailure()
           << "differs at byte " << (mismatch.first - expected.begin()) << " of "
           << expected.size();
  }
  if (std::any_of(played.begin() + start + ptrdiff_t(expected.size()), played.end(), loud)) {
    return ::testing::AssertionFailure() << "sound after the end";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vorn::test
