#pragma once
// The system's own places for a program's saved settings: the per-user profile (the old-style
// initialisation file of Windows) and the machine-wide registry. Systems without them report every
// value as absent and refuse every write; the player keeps its settings in a file of its own there.
#include <cstdint>
#include <string>

namespace vorn::platform {

// Reads value `name` of profile section `section` into `out`, at most size - 1 characters. False
// when the value is absent (or the system has no profile).
bool ReadProfileText(const char* section, const char* name, std::string* out, uint32_t size);
// Writes the value; a null `text` removes it. False when the profile did not take it.
bool WriteProfileText(const char* section, const char* name, const char* text);

enum class RegistryRead {
  FOUND,     // the value is in `out`
  ABSENT,    // no such key or value, or the key may not be read
  TOO_LONG,  // the value does not fit in size - 1 characters; `out` is unchanged
  NOT_TEXT   // the value is not a string
};
// Reads string value `name` of key HKEY_LOCAL_MACHINE\`key`, opening the key only for reading.
RegistryRead ReadMachineRegistryText(const char* key, const char* name, std::string* out,
                                     uint32_t size);
// Creates or opens the key for setting values and sets `name` to `text` as a string (terminating
// zero included); a null `text` removes the value. False when the registry did not take it.
bool WriteMachineRegistryText(const char* key, const char* name, const char* text);

}  // namespace vorn::platform
