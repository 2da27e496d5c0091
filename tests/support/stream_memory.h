#pragma once
// Value-stream memory for tests that drive the picture decoder directly.
#include <cstdint>
#include <cstring>
#include <new>

#include "video/stream_sizes.h"
#include "video/value_streams.h"

namespace vorn::test {

// The nine stream memories of a plane `width` wide, each in its own exactly sized, 16-byte aligned
// heap block (so the address sanitizer catches any access past one), filled with `fill`.
class StreamMemory {
 public:
  explicit StreamMemory(uint32_t width, uint8_t fill = 0) : sizes_(ComputeStreamSizes(width)) {
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
      memory_[i] = static_cast<uint8_t*>(::operator new[](sizes_.bytes[i], std::align_val_t{16}));
      std::memset(memory_[i], fill, sizes_.bytes[i]);
    }
  }
  ~StreamMemory() {
    for (uint8_t* m : memory_) ::operator delete[](m, std::align_val_t{16});
  }
  StreamMemory(const StreamMemory&) = delete;
  StreamMemory& operator=(const StreamMemory&) = delete;

  uint8_t* const* pointers() const { return memory_; }
  const StreamSizes& sizes() const { return sizes_; }

 private:
  StreamSizes sizes_;
  uint8_t* memory_[STREAM_COUNT];
};

}  // namespace vorn::test
