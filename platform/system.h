#pragma once
#include <cstddef>
#include <cstdint>

namespace vorn::platform {

// A growable private heap.
struct Heap;

Heap* MakeHeap(uint32_t initial_size);        // nullptr on failure
void* HeapAllocate(Heap* heap, size_t size);  // nullptr on failure
void HeapRelease(Heap* heap, void* block);

// Number of processors the process may run on (at least 1).
uint32_t ProcessorCount();

// Runs the processor identification instruction for leaf (with sub-leaf 0) and stores eax, ebx, ecx
// and edx in registers. Returns 0 (registers zeroed) when the instruction does not exist, the leaf
// is above the highest one of its range (0 or 0x80000000), or the processor is not an x86.
int32_t ProcessorId(uint32_t leaf, uint32_t registers[4]);

// 1 when the processor has AVX2 and the operating system saves its registers, else 0.
int32_t ProcessorHasAvx2();

}  // namespace vorn::platform
