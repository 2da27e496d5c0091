// vornplay: the movie player. Switches start with '-' (-L3 plays each movie three times, -S shows
// the summary at the end); --help lists them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "player/main_loop.h"
#include "player/saved_settings.h"
#include "player/settings.h"
#include "player/switch_area.h"

namespace {

// Without a display to reach (a server, a test run) SDL's offscreen video is used, so that the
// movie still plays in time and the summary still comes; a choice the user made stays.
void ChooseVideoOutput() {
#ifndef _WIN32
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool no_display = (!display || !*display) && (!wayland || !*wayland);
  if (no_display && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const vorn::ArgumentLine line = vorn::ArgumentsToCommandLine(arguments);
  if (line.help_requested) {
    std::printf("%s\n", vorn::HelpText().c_str());
    return 1;
  }
  ChooseVideoOutput();
  vorn::PlayerEnvironment environment;
  // The program's own file from the system (a copy started through the search path has no folder
  // in argv[0]).
  environment.program_path = vorn::platform::ProgramFilePath();
  if (environment.program_path.empty()) environment.program_path = argc > 0 ? argv[0] : "vornplay";
  environment.saved = vorn::SystemSettingsStore();
  environment.switch_text = vorn::ProgramSwitchText();
  environment.argument_names = true;
  environment.null_sound_fallback = true;
  return vorn::PlayerMain(environment, line.text);
}
