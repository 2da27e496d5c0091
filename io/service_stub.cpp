// Interim: the service interface is final, the implementation follows.
#include "io/service.h"

namespace vorn {
// Always nullptr, as when every slot is taken, so callers see each service as never created.
ServiceThread* CreateService(int32_t) {
  return nullptr;
}
void StartService(ServiceThread*) {}
void AddClient(ServiceThread*, ServiceClient*, ServiceQuery, ServiceServe) {}
uint32_t RemoveClients(ServiceThread*, ServiceClient*, ServiceThread*, ServiceClient*) {
  return 0;
}
void HoldServices(ServiceThread*, ServiceThread*) {}
void StopService(ServiceThread*) {}
// Reports the lock as owned, the same answer the real function gives for a client without a mutex.
int32_t TryClientLock(ServiceClient*) {
  return 1;
}
void LockClient(ServiceClient*) {}
void UnlockClient(ServiceClient*) {}
void WaitClientLocks(ServiceClient*, ServiceClient*) {}
void RunServiceTick(ServiceThread*) {}
// No client ever has work, so the list is always empty.
ServiceClient* BuildWorkList(ServiceThread*) {
  return nullptr;
}
uint32_t InputUrgency(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
// No client ever reports any urgency.
uint32_t SoundUrgency(uint32_t, uint32_t) {
  return 0;
}
uint32_t InputClientQuery(ServiceClient*, uint32_t) {
  return 0;
}
void InputClientServe(ServiceClient*, uint32_t) {}
uint32_t SoundClientQuery(ServiceClient*, uint32_t) {
  return 0;
}
}  // namespace vorn
