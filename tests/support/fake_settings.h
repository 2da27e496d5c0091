#pragma once
// Saved settings held in memory, standing in for the system's settings store. Records every write.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "player/settings.h"

namespace vorn::test {

class FakeSettingsStore : public SettingsStore {
 public:
  // Values and whether each one counts as coming from the system-wide store.
  std::map<std::string, std::pair<std::string, bool>> values;
  std::vector<std::pair<std::string, std::string>> writes;

  int32_t ReadSavedSetting(const char* name, std::string* out, const char* fallback,
                           uint32_t size) override {
    const auto it = values.find(name);
    *out = it == values.end() ? std::string(fallback) : it->second.first;
    if (size > 0 && out->size() > size - 1) out->resize(size - 1);
    return it != values.end() && it->second.second ? 1 : 0;
  }
  int32_t WriteSavedSetting(const char* name, const char* text) override {
    writes.emplace_back(name, text);
    values[name] = {text, true};
    return 1;
  }
};

}  // namespace vorn::test
