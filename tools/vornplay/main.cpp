// vornplay: the movie player. Switches start with '-' (-L3 plays each movie three times, -S shows
// the summary at the end); --help lists them.
//
// A copy or link whose name ends in "scr" is a screen saver: it plays the movie of its own switch
// text and reads only a verb from its arguments: /s (or -s) runs it, /c shows that it has no
// settings, /p N (or -p N) plays inside window N. XScreenSaver's ways of naming the window to draw
// into count as /p too: -root (the window in XSCREENSAVER_WINDOW, else the root window),
// -window-id ID, and XSCREENSAVER_WINDOW alone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/resources.h"
#include "player/main_loop.h"
#include "player/saved_settings.h"
#include "player/screen_saver.h"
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

// A window id as XScreenSaver gives it: decimal or hexadecimal with "0x"; 0 when it is neither.
uint64_t WindowId(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const unsigned long long id = std::strtoull(text, &end, 0);
  return end && *end == '\0' ? static_cast<uint64_t>(id) : 0;
}

// The line a screen saver reads its verb from: the arguments as they came, or the preview verb for
// the window XScreenSaver names.
std::string ScreenSaverLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-root") {
      uint64_t id = WindowId(std::getenv("XSCREENSAVER_WINDOW"));
      if (id == 0) id = vorn::platform::SystemDesktop()->RootWindow();
      return "/p " + std::to_string(id);
    }
    if (arguments[i] == "-window-id") {
      return "/p " + std::to_string(i + 1 < arguments.size() ? WindowId(arguments[i + 1].c_str())
                                                             : uint64_t{0});
    }
    if (!line.empty()) line += ' ';
    line += arguments[i];
  }
  const uint64_t given = WindowId(std::getenv("XSCREENSAVER_WINDOW"));
  if (given != 0 && line.find_first_of("/-") == std::string::npos) {
    return "/p " + std::to_string(given);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  vorn::PlayerEnvironment environment;
  // The program's own file from the system (a copy started through the search path has no folder
  // in argv[0]).
  environment.program_path = vorn::platform::ProgramFilePath();
  if (environment.program_path.empty()) environment.program_path = argc > 0 ? argv[0] : "vornplay";
  environment.saved = vorn::SystemSettingsStore();
  environment.switch_text = vorn::ProgramSwitchText();
  environment.argument_names = true;
  environment.null_sound_fallback = true;
  if (vorn::IsScreenSaverName(vorn::platform::SystemDesktop()->ProgramFileName())) {
    // The verb only: the movie and switches come from the program's own switch text.
    ChooseVideoOutput();
    return vorn::PlayerMain(environment, ScreenSaverLine(arguments));
  }
#ifdef _WIN32
  const bool slash_switches = true;  // "/L3" as Windows users type it
#else
  const bool slash_switches = false;  // '/' starts a path
#endif
  const vorn::ArgumentLine line = vorn::ArgumentsToCommandLine(arguments, slash_switches);
  if (line.help_requested) {
    std::printf("%s\n", vorn::HelpText().c_str());
    return 1;
  }
  ChooseVideoOutput();
  return vorn::PlayerMain(environment, line.text);
}
