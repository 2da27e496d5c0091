#include "base/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorn {
namespace {

constexpr uint32_t MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26, AMD_3DNOW = 1u << 31;

TEST(ProcessorFeatures, MaskFromIdentificationWords) {
  const struct {
    ProcessorIdWords words;
    uint32_t mask;
  } cases[] = {
      {{0, MMX | SSE | SSE2, 1, AMD_3DNOW}, 0},  // no identification instruction
      {{1, SSE | SSE2, 1, AMD_3DNOW}, 0},        // nothing without MMX
      {{1, MMX, 0, 0}, CPU_MMX},
      {{1, MMX | SSE, 0, 0}, 5},  // MMX and SSE, no SSE2
      {{1, MMX | SSE | SSE2, 0, 0}, 13},
      {{1, MMX | SSE2, 0, 0}, CPU_MMX},  // SSE2 counts only with SSE
      {{1, MMX, 1, AMD_3DNOW}, CPU_MMX | CPU_3DNOW},
      {{1, MMX, 0, AMD_3DNOW}, CPU_MMX},  // no extended leaf
      {{1, MMX | SSE | SSE2, 1, AMD_3DNOW | 0x7FFFFFFF}, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureMask(c.words), c.mask)
        << std::hex << c.words.standard_features << " " << c.words.extended_features;
  }
}

TEST(ProcessorFeatures, DetectedOrMaskedByTheEnvironment) {
  const char* forced = std::getenv("VORN_CPU_FEATURES");
  if (forced && *forced) {
    EXPECT_EQ(ProcessorFeatures(), DetectProcessorFeatures() & std::strtoul(forced, nullptr, 10));
  } else {
    EXPECT_EQ(ProcessorFeatures(), DetectProcessorFeatures());
  }
#if defined(__x86_64__)
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(DetectProcessorFeatures() & 13u, 13u);
#elif !defined(__i386__)
  EXPECT_EQ(DetectProcessorFeatures(), 0u);
#endif
}

}  // namespace
}  // namespace vorn
