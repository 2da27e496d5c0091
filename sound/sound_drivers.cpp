/*
 * Looks up the fixed table of sound drivers by exact name and exposes the whole table in order.
 */
#include "sound/sound_drivers.h"

#include <cstring>

#include "sound/dsound_driver.h"
#include "sound/null_driver.h"
#include "sound/wav_driver.h"
#include "sound/waveout_driver.h"

namespace vorn {
namespace {

// Order matters: the list's first entry is the default, and only wav is demand_only.
const SoundDriverInfo kDrivers[] = {
    {"dsound", "a looping sound buffer per track, 600 ms ahead of the device", DirectSoundEntry, 0},
    {"waveout", "eight 50 ms buffers per track on a wave device", WaveOutSoundEntry, 0},
    {"wav", "writes the sound to a WAV file", WavSoundEntry, 1},
    {"null", "plays into nothing, at a sound device's pace", NullSoundEntry, 0},
};

}  // namespace

std::span<const SoundDriverInfo> SoundDriverList() {
  return kDrivers;
}

const SoundDriverInfo* FindSoundDriver(const char* name) {
  if (!name) return nullptr;
  for (const SoundDriverInfo& driver : kDrivers) {
    // A case-sensitive match; the first entry of that name is returned.
    if (std::strcmp(driver.name, name) == 0) return &driver;
  }
  return nullptr;
}

}  // namespace vorn
