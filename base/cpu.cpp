// Processor feature detection for choosing the vector variants of decoders and converters.
#include "base/cpu.h"

#include <cstdlib>

#include "platform/system.h"

namespace vorn {
namespace {

constexpr uint32_t EDX_MMX = 1u << 23;
constexpr uint32_t EDX_SSE = 1u << 25;
constexpr uint32_t EDX_SSE2 = 1u << 26;
constexpr uint32_t EXTENDED_EDX_3DNOW = 1u << 31;

}  // namespace

uint32_t FeatureMask(const ProcessorIdWords& words) {
  // Without identification or MMX the mask is 0 whatever the other bits say.
  if (!words.available || !(words.standard_features & EDX_MMX)) return 0;
  uint32_t mask = CPU_MMX;
  if (words.standard_features & EDX_SSE) {
    mask |= CPU_SSE;
    // SSE2 without SSE leaves the mask at MMX alone; bits 23, 25 and 26 together give 1 | 4 | 8 =
    // 13.
    if (words.standard_features & EDX_SSE2) mask |= CPU_SSE2;
  }
  if (words.extended_available && (words.extended_features & EXTENDED_EDX_3DNOW)) {
    mask |= CPU_3DNOW;
  }
  return mask;
}

ProcessorIdWords ReadProcessorId() {
  ProcessorIdWords words{};
  uint32_t registers[4];
  // A failed leaf leaves its words zero, so FeatureMask then yields 0 or omits 3DNow!.
  if (!platform::ProcessorId(0, registers)) return words;
  words.available = 1;
  // Element 3 is edx.
  if (platform::ProcessorId(1, registers)) words.standard_features = registers[3];
  if (platform::ProcessorId(0x80000001u, registers)) {
    words.extended_available = 1;
    words.extended_features = registers[3];
  }
  return words;
}

uint32_t DetectProcessorFeatures() {
  uint32_t mask = FeatureMask(ReadProcessorId());
  // AVX2 is looked for only once SSE2 is known, so it never appears alone.
  if ((mask & CPU_SSE2) && platform::ProcessorHasAvx2()) mask |= CPU_AVX2;
  return mask;
}

uint32_t ProcessorFeatures() {
  // The environment is read once, on the first call; later changes have no effect.
  static const uint32_t features = [] {
    const char* forced = std::getenv("VORN_CPU_FEATURES");
    const uint32_t detected = DetectProcessorFeatures();
    if (forced && *forced)
      return detected & static_cast<uint32_t>(std::strtoul(forced, nullptr, 10));
    return detected;
  }();
  return features;
}

uint32_t LevelFeatures(IsaLevel level) {
  switch (level) {
    case ISA_PLAIN:
      return CPU_MMX | CPU_SSE;
    case ISA_SSE2:
      return CPU_MMX | CPU_SSE | CPU_SSE2;
    // ISA_AVX2 and any other value ask for every bit but 3DNow!.
    default:
      return CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_AVX2;
  }
}

bool LevelUsable(IsaLevel level) {
  const uint32_t wanted = LevelFeatures(level);
  // Detects anew on every call, bypassing the cached word and its override.
  return (DetectProcessorFeatures() & wanted) == wanted;
}

}  // namespace vorn
