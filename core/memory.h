#pragma once
#include <cstdint>

namespace vorn {

struct VornMovie;

// 32-byte-aligned allocation. Sizes 0 and 0xFFFFFFFF give nullptr.
void* Allocate(uint32_t size);
// Releases a block from Allocate or GroupCommit; nullptr is ignored.
void Free(void* address);

}  // namespace vorn
