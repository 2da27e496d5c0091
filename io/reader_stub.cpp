// Interim: the reader's interface is final, the implementation follows.
#include "io/reader.h"

namespace vorn {
// Always reports failure with 0, so no file is ever opened and the record is left untouched.
int32_t OpenReader(VornReader*, const void*, uint32_t) {
  return 0;
}
// Every direct read reports 0 bytes and writes nothing to destination.
uint32_t ReadDirect(VornReader*, uint32_t, void*, uint32_t) {
  return 0;
}
uint32_t ReadBuffered(VornReader*, uint32_t, uint32_t, void*, uint32_t) {
  return 0;
}
// Returns the same fixed size whatever requested_size is.
uint32_t SizeBuffer(VornReader*, uint32_t) {
  return 266240;
}
void AttachBuffer(VornReader*, void*, uint32_t, uint32_t, uint32_t) {}
int32_t FillStep(VornReader*) {
  return 0;
}
void CloseReader(VornReader*) {}
uint32_t SetBackgroundState(VornReader*, uint32_t) {
  return 0;
}
void ReaderLockNone(VornReader*) {}
// Ownership is always reported as taken.
int32_t ReaderTryLockAlways(VornReader*) {
  return 1;
}
void ReaderUnlockNone(VornReader*) {}
void ReaderYieldProcessor(VornReader*) {}
uint32_t BufferedBytes(const VornReader* r) {
  return r->buffered;
}
uint32_t FreeBytes(const VornReader* r) {
  return r->free;
}
}  // namespace vorn
