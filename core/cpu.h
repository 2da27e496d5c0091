#pragma once
#include <cstdint>

namespace vorn {

// Processor feature bits reported by ProcessorFeatures().
inline constexpr uint32_t CPU_MMX = 1;
inline constexpr uint32_t CPU_3DNOW = 2;
inline constexpr uint32_t CPU_SSE = 4;
inline constexpr uint32_t CPU_SSE2 = 8;

// The processor's multimedia instruction sets. Detected once per process; the environment
// variable VORN_CPU_FEATURES (a decimal mask) replaces the detected word when set, so tests and
// tools can force the plain code paths.
uint32_t ProcessorFeatures();

}  // namespace vorn
