#include "player/switch_area.h"

#include "platform/resources.h"
#include "player/settings.h"

namespace vorn {

struct SwitchArea {
  char marker[SWITCH_AREA_MARKER_CHARS];
  char text[SWITCH_AREA_CHARS];
};

namespace {

constexpr SwitchArea UnpatchedArea() {
  SwitchArea area{};
  for (uint32_t i = 0; i < SWITCH_AREA_MARKER_CHARS; ++i) area.marker[i] = SWITCH_AREA_MARKER[i];
  for (uint32_t i = 0; i < SWITCH_AREA_CHARS; ++i) area.text[i] = '~';
  return area;
}

}  // namespace

// Writable data with external linkage: its bytes stay in the program file as one block, and the
// compiler cannot fold the '~' padding into the code that reads it.
[[gnu::used]] SwitchArea vorn_program_switch_area = UnpatchedArea();

char* ProgramSwitchArea() {
  return vorn_program_switch_area.text;
}

std::string ProgramSwitchText() {
  char resource[SWITCH_STRING_BYTES];
  if (platform::LoadProgramString(SWITCH_STRING_ID, resource, sizeof(resource)) >= 0) {
    return ResourceSwitchText(resource, sizeof(resource));
  }
  return ResourceSwitchText(vorn_program_switch_area.text, SWITCH_AREA_CHARS);
}

}  // namespace vorn
