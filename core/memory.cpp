// Placeholder allocator until the real block-header allocator lands.
#include "core/memory.h"

#include <cstdlib>

namespace vorn {

void* Allocate(uint32_t size) {
  if (size == 0 || size == 0xFFFFFFFFu) return nullptr;
  return std::aligned_alloc(32, (static_cast<size_t>(size) + 31) & ~size_t{31});
}

void Free(void* address) {
  std::free(address);
}

}  // namespace vorn
