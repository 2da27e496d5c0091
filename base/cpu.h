#pragma once
#include <cstdint>

namespace vorn {

// Processor feature bits reported by ProcessorFeatures().
inline constexpr uint32_t CPU_MMX = 1;
inline constexpr uint32_t CPU_3DNOW = 2;
inline constexpr uint32_t CPU_SSE = 4;
inline constexpr uint32_t CPU_SSE2 = 8;
// AVX2 usable by both processor and operating system; reported only together with SSE2.
inline constexpr uint32_t CPU_AVX2 = 16;

// The processor's multimedia instruction sets: the one feature word every kernel table is filled
// from. Read once per process; the environment variable VORN_CPU_FEATURES (a decimal mask) is
// applied to the detected word when set, so tests and tools can force the plain code paths.
uint32_t ProcessorFeatures();

// Instruction-set levels of the kernel tables, lowest first. A kernel group's table is filled
// with its plain routines and then overwritten by the variants of every level the feature word
// allows (display/convert_kernels.h, audio/audio_pcm.h, video/video_kernels.h).
enum IsaLevel : uint32_t { ISA_PLAIN = 0, ISA_SSE2 = 1, ISA_AVX2 = 2, ISA_LEVEL_COUNT = 3 };
// The feature word that selects exactly the variants up to `level`.
uint32_t LevelFeatures(IsaLevel level);
// Whether the running processor (not VORN_CPU_FEATURES) can run the variants of `level`.
bool LevelUsable(IsaLevel level);

// The words of processor identification that decide the feature mask.
struct ProcessorIdWords {
  uint32_t available;           // 1 when the identification instruction exists
  uint32_t standard_features;   // leaf 1, edx
  uint32_t extended_available;  // 1 when leaf 0x80000001 exists
  uint32_t extended_features;   // leaf 0x80000001, edx
};

// The feature mask for given identification words: MMX (edx bit 23) is required for anything;
// SSE (bit 25) adds 4, SSE2 (bit 26) adds 8 only together with SSE; 3DNow! (extended bit 31)
// adds 2.
uint32_t FeatureMask(const ProcessorIdWords& words);
// Reads the identification words of the running processor.
ProcessorIdWords ReadProcessorId();
// FeatureMask(ReadProcessorId()), ignoring VORN_CPU_FEATURES.
uint32_t DetectProcessorFeatures();

}  // namespace vorn
