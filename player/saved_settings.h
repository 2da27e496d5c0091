#pragma once
// The system's stores of saved settings (the quick-play switches, the version-check date): on
// Windows the profile section "Ferrowind" and the registry key
// HKEY_LOCAL_MACHINE\Software\Quarrow\Ferrowind; elsewhere an INI file of the player's own,
// $XDG_CONFIG_HOME/vornplay/vornplay.ini (or $HOME/.config/vornplay/vornplay.ini), holding the
// same names in a section of the same name.
#include <string>

#include "player/settings.h"

namespace vorn {

inline constexpr const char* SAVED_SECTION = "Ferrowind";
inline constexpr const char* SAVED_REGISTRY_KEY = "Software\\Quarrow\\Ferrowind";

// The profile section and the registry key. A read takes the profile's value (or the fallback),
// then the registry's when the key holds the value as text within size - 1 characters: then it
// returns 1. A write goes to both and returns 1 when the registry took it.
class ProfileRegistryStore final : public SettingsStore {
 public:
  int32_t ReadSavedSetting(const char* name, std::string* out, const char* fallback,
                           uint32_t size) override;
  int32_t WriteSavedSetting(const char* name, const char* text) override;
};

// An INI file: a read returns 1 when the value came from the file, a write 1 when the file was
// written. Values keep every character: a line break or backslash is stored escaped. A write
// replaces the file as a whole (a new file renamed over the old), creating its folder if needed.
class IniFileStore final : public SettingsStore {
 public:
  explicit IniFileStore(std::string path) : path_(std::move(path)) {}
  int32_t ReadSavedSetting(const char* name, std::string* out, const char* fallback,
                           uint32_t size) override;
  int32_t WriteSavedSetting(const char* name, const char* text) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The INI file's path for the values of $XDG_CONFIG_HOME and $HOME (either may be null or empty);
// empty when neither is set. A relative $XDG_CONFIG_HOME is ignored, as the XDG rules say.
std::string SettingsFilePath(const char* xdg_config_home, const char* home);

// This system's store: the profile and registry on Windows, the INI file elsewhere; null when
// there is nowhere to keep settings (no $HOME).
SettingsStore* SystemSettingsStore();

}  // namespace vorn
