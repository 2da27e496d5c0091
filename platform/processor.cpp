// Processor identification (cpuid) on x86 and x86-64 with GCC-compatible compilers.
#include "platform/system.h"

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#include <cpuid.h>
#define VORN_HAS_CPUID 1
#endif

namespace vorn::platform {

int32_t ProcessorId(uint32_t leaf, uint32_t registers[4]) {
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
#ifdef VORN_HAS_CPUID
  // __get_cpuid_max checks on 32-bit processors that the identification flag can be toggled, and
  // reports the highest leaf of the range leaf belongs to (0 when the instruction is missing).
  const unsigned int highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (highest == 0 || leaf > highest) return 0;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  registers[0] = a;
  registers[1] = b;
  registers[2] = c;
  registers[3] = d;
  return 1;
#else
  (void)leaf;
  return 0;
#endif
}

int32_t ProcessorHasAvx2() {
#ifdef VORN_HAS_CPUID
  return __builtin_cpu_supports("avx2") ? 1 : 0;
#else
  return 0;
#endif
}

}  // namespace vorn::platform
