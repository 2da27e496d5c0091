#pragma once
#include <cstdint>

namespace vorn {

// The application's allocation hook: receives the size of the underlying block wanted (the
// requested size plus 64 bytes of header room) and returns its address, nullptr to let the library
// use its own heap, or ALLOC_HOOK_REFUSED to fail the allocation outright.
using AllocHook = void* (*)(uint32_t size);
// The application's free hook: receives the address its allocation hook returned.
using FreeHook = void (*)(void* block);

// Value of an allocation hook's result (as an address-sized integer) that fails the allocation.
inline constexpr uintptr_t ALLOC_HOOK_REFUSED = ~uintptr_t{0};
inline void* AllocHookRefused() {
  return reinterpret_cast<void*>(ALLOC_HOOK_REFUSED);
}

// Where a block came from, stored in its header.
inline constexpr uint8_t ORIGIN_HEAP = 0;
inline constexpr uint8_t ORIGIN_HOOK = 3;

// 32-byte-aligned allocation. Sizes 0 and 0xFFFFFFFF give nullptr. The bytes just before the
// returned address form the block header: [-1] the distance (33..64) back to the underlying block,
// [-2] the origin, and for hook blocks the free hook in force at [-12] (a native pointer,
// unaligned).
void* Allocate(uint32_t size);
// Releases a block from Allocate or GroupCommit; nullptr is ignored.
void Free(void* address);

// Installs (or, with nullptr, removes) the process-wide memory hooks. A block keeps the free hook
// that was in force when it was made.
void SetMemoryHooks(AllocHook alloc_hook, FreeHook free_hook);

// Allocation groups (process-wide, one thread at a time): buffers registered with GroupAdd are
// carved out of the same block as the object that GroupCommit allocates.
//
// GroupAddTarget registers a buffer of size bytes; target is the address of a pointer variable (of
// any object pointer type) that receives the buffer's address at commit.
void GroupAddTarget(void* target, uint32_t size);
template <typename T>
inline void GroupAdd(T** target, uint32_t size) {
  GroupAddTarget(static_cast<void*>(target), size);
}
// Allocates the object (size rounded up to 32) followed by every registered buffer, stores each
// buffer's address at its target and empties the group. Returns the object's address, or nullptr
// (the group is emptied too and no target is written).
void* GroupCommit(uint32_t object_size);
// Bytes registered in the group so far (padded sizes).
uint32_t GroupTotal();
// Buffers registered in the group so far.
uint32_t GroupCount();

// Byte-exact copy (the ranges must not overlap) and fill.
void CopyBytes(void* destination, const void* source, uint32_t count);
void FillBytes(void* destination, uint8_t byte, uint32_t count);

}  // namespace vorn
