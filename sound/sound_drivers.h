#pragma once
// The sound drivers an application can choose from, by name.
#include <cstdint>
#include <span>

#include "sound/sound_track.h"

namespace vorn {

struct SoundDriverInfo {
  const char* name;         // what a user asks for
  const char* description;  // one line for a help text
  SoundSystemEntry entry;
  // 1: used only when asked for by name (it needs the application's argument, or plays nowhere a
  // person hears), never as a default.
  uint32_t demand_only;
};

// Every driver; the first is the default.
std::span<const SoundDriverInfo> SoundDriverList();
// The driver of that name, or null.
const SoundDriverInfo* FindSoundDriver(const char* name);

}  // namespace vorn
