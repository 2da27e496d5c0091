// Heap and processor count on Windows.
#include "platform/system.h"

#include <windows.h>

namespace vorn::platform {

Heap* MakeHeap(uint32_t initial_size) {
  // A maximum size of 0 makes the heap growable.
  return reinterpret_cast<Heap*>(::HeapCreate(0, initial_size, 0));
}

// A null heap gives null; with flags 0, a failed allocation also returns null.
void* HeapAllocate(Heap* heap, size_t size) {
  if (!heap) return nullptr;
  return ::HeapAlloc(reinterpret_cast<HANDLE>(heap), 0, size);
}

void HeapRelease(Heap* heap, void* block) {
  if (heap && block) ::HeapFree(reinterpret_cast<HANDLE>(heap), 0, block);
}

// Counts the set bits of the process affinity mask, each step clearing the lowest one: mask 1011
// in binary gives 3. If the call fails or the count is 0, it falls back to the system's processor
// count, and never returns less than 1.
uint32_t ProcessorCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) {
    uint32_t count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    if (count > 0) return count;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

}  // namespace vorn::platform
