// Placeholder until the real processor identification lands: honours VORN_CPU_FEATURES, else 0.
#include "core/cpu.h"

#include <cstdlib>

namespace vorn {

uint32_t ProcessorFeatures() {
  static const uint32_t features = [] {
    const char* forced = std::getenv("VORN_CPU_FEATURES");
    return forced ? static_cast<uint32_t>(std::strtoul(forced, nullptr, 10)) : 0u;
  }();
  return features;
}

}  // namespace vorn
