// Heap and processor count on POSIX.
#include "platform/system.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace vorn::platform {

// The C heap grows by itself; the heap object only marks that the library's heap exists.
struct Heap {
  uint32_t initial_size;
};

Heap* MakeHeap(uint32_t initial_size) {
  static Heap heap{0};
  heap.initial_size = initial_size;
  return &heap;
}

void* HeapAllocate(Heap* /*heap*/, size_t size) {
  return std::malloc(size);
}

void HeapRelease(Heap* /*heap*/, void* block) {
  std::free(block);
}

uint32_t ProcessorCount() {
#ifdef CPU_COUNT
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

}  // namespace vorn::platform
