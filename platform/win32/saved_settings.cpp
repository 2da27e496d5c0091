// The per-user profile (win.ini) and the machine-wide registry on Windows.
#include "platform/saved_settings.h"

#include <windows.h>

#include <vector>

namespace vorn::platform {

bool ReadProfileText(const char* section, const char* name, std::string* out, uint32_t size) {
  if (size == 0) return false;
  // A default no stored value can equal tells an absent value from an empty one: a profile value
  // never holds control characters. (Trailing blanks of a default would be cut.)
  static const char kAbsent[] = "\x01";
  std::vector<char> text(size);
  const DWORD length = ::GetProfileStringA(section, name, kAbsent, text.data(), size);
  if (length == 1 && text[0] == '\x01') return false;
  out->assign(text.data(), length);
  return true;
}

bool WriteProfileText(const char* section, const char* name, const char* text) {
  return ::WriteProfileStringA(section, name, text) != 0;
}

RegistryRead ReadMachineRegistryText(const char* key, const char* name, std::string* out,
                                     uint32_t size) {
  HKEY handle = nullptr;
  // Reading needs no more than the right to query values: full access to a machine-wide key is
  // refused to every user who is not an administrator.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    return RegistryRead::ABSENT;
  }
  DWORD type = 0;
  DWORD bytes = 0;
  RegistryRead result = RegistryRead::ABSENT;
  if (::RegQueryValueExA(handle, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      result = RegistryRead::NOT_TEXT;
    } else {
      // One byte more than the value, so that a value stored without its terminating zero still
      // ends inside the buffer.
      std::vector<char> text(bytes + 1, '\0');
      DWORD got = bytes;
      if (::RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &got) == ERROR_SUCCESS) {
        const std::string value(text.data());  // up to the first zero
        if (size > 0 && value.size() <= size - 1) {
          *out = value;
          result = RegistryRead::FOUND;
        } else {
          result = RegistryRead::TOO_LONG;
        }
      }
    }
  }
  ::RegCloseKey(handle);
  return result;
}

bool WriteMachineRegistryText(const char* key, const char* name, const char* text) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG status;
  if (text) {
    status = ::RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::string(text).size() + 1));
  } else {
    status = ::RegDeleteValueA(handle, name);
  }
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace vorn::platform
