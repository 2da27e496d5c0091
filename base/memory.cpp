// The library's allocator: 32-byte-aligned blocks with a small header that records how to free
// them, optional application hooks, and allocation groups that carve many buffers out of one block.
#include "base/memory.h"

#include <cstring>

#include "platform/system.h"

namespace vorn {
namespace {

constexpr uint32_t HEADER_ROOM = 64;
constexpr uint32_t INITIAL_HEAP_SIZE = 256;
constexpr uint32_t GROUP_STATIC_CAPACITY = 32;

AllocHook alloc_hook = nullptr;
FreeHook free_hook = nullptr;
platform::Heap* private_heap = nullptr;

// Allocation group state.
uint32_t group_total = 0;
uint32_t group_count = 0;
uint32_t group_capacity = GROUP_STATIC_CAPACITY;
void* group_static_targets[GROUP_STATIC_CAPACITY];
uint32_t group_static_sizes[GROUP_STATIC_CAPACITY];
void** group_targets = group_static_targets;
uint32_t* group_sizes = group_static_sizes;

// Moves both group arrays to one block of twice the capacity. Returns false when no memory is left.
bool GrowGroup() {
  const uint32_t capacity = group_capacity * 2;
  auto* block = static_cast<uint8_t*>(
      Allocate(capacity * static_cast<uint32_t>(sizeof(void*) + sizeof(uint32_t))));
  if (!block) return false;
  auto** targets = reinterpret_cast<void**>(block);
  auto* sizes = reinterpret_cast<uint32_t*>(block + capacity * sizeof(void*));
  std::memcpy(targets, group_targets, group_count * sizeof(void*));
  std::memcpy(sizes, group_sizes, group_count * sizeof(uint32_t));
  if (group_targets != group_static_targets) Free(group_targets);
  group_targets = targets;
  group_sizes = sizes;
  group_capacity = capacity;
  return true;
}

}  // namespace

void* Allocate(uint32_t size) {
  if (size == 0 || size == 0xFFFFFFFFu) return nullptr;
  // Sizes within 64 bytes of the 32-bit limit cannot carry their header room.
  if (size > 0xFFFFFFFFu - HEADER_ROOM) return nullptr;
  uint8_t* block = nullptr;
  uint8_t origin = ORIGIN_HEAP;
  if (alloc_hook) {
    void* result = alloc_hook(size + HEADER_ROOM);
    if (reinterpret_cast<uintptr_t>(result) == ALLOC_HOOK_REFUSED) return nullptr;
    if (result) {
      block = static_cast<uint8_t*>(result);
      origin = ORIGIN_HOOK;
    }
  }
  if (!block) {
    if (!private_heap) {
      private_heap = platform::MakeHeap(INITIAL_HEAP_SIZE);
      if (!private_heap) return nullptr;
    }
    block = static_cast<uint8_t*>(platform::HeapAllocate(private_heap, size + HEADER_ROOM));
    if (!block) return nullptr;
  }
  const uint32_t distance = 64 - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) % 32);
  uint8_t* address = block + distance;
  address[-1] = static_cast<uint8_t>(distance);
  address[-2] = origin;
  if (origin == ORIGIN_HOOK) std::memcpy(address - 12, &free_hook, sizeof(free_hook));
  return address;
}

void Free(void* address) {
  if (!address) return;
  auto* bytes = static_cast<uint8_t*>(address);
  uint8_t* block = bytes - bytes[-1];
  if (bytes[-2] == ORIGIN_HOOK) {
    FreeHook hook;
    std::memcpy(&hook, bytes - 12, sizeof(hook));
    if (hook) hook(block);
    return;
  }
  platform::HeapRelease(private_heap, block);
}

void SetMemoryHooks(AllocHook new_alloc_hook, FreeHook new_free_hook) {
  alloc_hook = new_alloc_hook;
  free_hook = new_free_hook;
}

void GroupAddTarget(void* target, uint32_t size) {
  if (group_count == group_capacity && !GrowGroup()) {
    // Without room to register the buffer the commit must fail: poison the total so that the
    // group's allocation cannot succeed, and the target stays unwritten.
    group_total = 0xFFFFFFFFu;
    return;
  }
  // Each buffer is padded so that consecutive buffers start on 32-byte lines that fall into
  // different cache sets: the next start line is congruent to 2t + 1 (mod 32) for a buffer
  // registered at line t.
  const uint32_t lines = static_cast<uint32_t>((uint64_t{size} + 31) / 32);
  const uint32_t start_line = group_total / 32;
  const uint64_t padded = 32 * uint64_t{lines} + 32 * ((start_line - lines + 1) % 32);
  group_targets[group_count] = target;
  group_sizes[group_count] = static_cast<uint32_t>(padded);
  ++group_count;
  // A total that no longer fits makes the commit fail instead of wrapping to a short block.
  const uint64_t total = group_total + padded;
  group_total = total < 0xFFFFFFFFu ? static_cast<uint32_t>(total) : 0xFFFFFFFFu;
}

void* GroupCommit(uint32_t object_size) {
  const uint64_t object_bytes = (uint64_t{object_size} + 31) & ~uint64_t{31};
  const uint64_t total = object_bytes + group_total;
  group_total = 0;
  void* object = nullptr;
  if (total < 0xFFFFFFFFu) object = Allocate(static_cast<uint32_t>(total));
  if (object) {
    uint8_t* next = static_cast<uint8_t*>(object) + object_bytes;
    for (uint32_t i = 0; i < group_count; ++i) {
      std::memcpy(group_targets[i], &next, sizeof(next));
      next += group_sizes[i];
    }
  }
  group_count = 0;
  return object;
}

uint32_t GroupTotal() {
  return group_total;
}
uint32_t GroupCount() {
  return group_count;
}

void CopyBytes(void* destination, const void* source, uint32_t count) {
  if (count) std::memcpy(destination, source, count);
}

void FillBytes(void* destination, uint8_t byte, uint32_t count) {
  if (count) std::memset(destination, byte, count);
}

}  // namespace vorn
