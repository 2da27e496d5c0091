/*
 * Allocates and frees the data block of a ChosenBuffer; a failed allocation and a release both
 * leave size 0 and no choice.
 */
#include "sound/chosen_buffer.h"

#include "base/memory.h"

namespace vorn {

bool AllocateChosenBuffer(ChosenBuffer* buffer, uint32_t size) {
  buffer->data = static_cast<uint8_t*>(Allocate(size ? size : 1));
  buffer->size = buffer->data ? size : 0;
  buffer->chosen = 0;
  return buffer->data != nullptr;
}

void FreeChosenBuffer(ChosenBuffer* buffer) {
  Free(buffer->data);
  *buffer = ChosenBuffer{};
}

}  // namespace vorn
