// No profile and no registry on POSIX systems.
#include "platform/saved_settings.h"

namespace vorn::platform {

bool ReadProfileText(const char*, const char*, std::string*, uint32_t) {
  return false;
}

bool WriteProfileText(const char*, const char*, const char*) {
  return false;
}

RegistryRead ReadMachineRegistryText(const char*, const char*, std::string*, uint32_t) {
  return RegistryRead::ABSENT;
}

bool WriteMachineRegistryText(const char*, const char*, const char*) {
  return false;
}

}  // namespace vorn::platform
