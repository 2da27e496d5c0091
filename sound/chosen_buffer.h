#pragma once
// The "chosen buffer" protocol of drivers that hand out one device buffer at a time: SoundReady
// chooses the buffer, SoundGetBuffer hands it out only while it is chosen, and SoundSubmit ends
// the choice exactly once. A get or submit without a choice changes nothing.
#include <cstdint>

namespace vorn {

struct ChosenBuffer {
  uint8_t* data;
  uint32_t size;
  uint32_t chosen;  // 1 between SoundReady's yes and the submit
};

// Allocates the buffer (size 0 gets a one-byte allocation, so that data is never null); false
// when the memory is missing. FreeChosenBuffer releases it and clears the record.
bool AllocateChosenBuffer(ChosenBuffer* buffer, uint32_t size);
void FreeChosenBuffer(ChosenBuffer* buffer);

// SoundReady's answer: chooses the buffer when the device can take it.
inline int32_t ChooseBuffer(ChosenBuffer* buffer, bool device_ready) {
  if (!device_ready) return 0;
  buffer->chosen = 1;
  return 1;
}

// SoundGetBuffer: the chosen buffer's address and size, or 0 when none is chosen.
inline int32_t GetChosenBuffer(const ChosenBuffer* buffer, uint8_t** data, uint32_t* size) {
  if (!buffer->chosen) return 0;
  *data = buffer->data;
  *size = buffer->size;
  return 1;
}

// SoundSubmit's first step: ends the choice; false when nothing was chosen.
inline bool EndChoice(ChosenBuffer* buffer) {
  if (!buffer->chosen) return false;
  buffer->chosen = 0;
  return true;
}

}  // namespace vorn
