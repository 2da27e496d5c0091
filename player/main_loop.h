#pragma once
// The player program: its switches, one window, and the loop that plays the listed movies in that
// window one after another, polling the window's messages and showing each frame when it is due.
#include <cstdint>
#include <string>
#include <string_view>

#include "player/closing_card.h"
#include "player/settings.h"
#include "sound/sound_track.h"

namespace vorn {

namespace platform {
class Desktop;
class WindowSystem;
}  // namespace platform

// The titles and texts of the player's own boxes.
inline constexpr const char* PLAYER_TITLE = "Vorn Video Player";
inline constexpr const char* TITLE_SUFFIX = " - Vorn Video Player";
inline constexpr const char* ERROR_TITLE = "Vorn Error";
inline constexpr const char* WINDOW_ERROR_TEXT = "Error creating window.";
inline constexpr const char* WINDOW_ERROR_TITLE = "Windows";
// How long a movie that played to its end waits, once its sound devices are empty, for the
// system's own output latency before it closes.
inline constexpr uint32_t PLAY_OUT_TAIL_MS = 200;

// What the program's surroundings give the player.
struct PlayerEnvironment {
  platform::WindowSystem* windows = nullptr;  // null: the system's
  platform::Desktop* desktop = nullptr;       // null: the system's
  std::string program_path;                   // the program's own file (for ":N" names)
  std::string switch_text;                    // the program's own switch text
  SettingsStore* saved = nullptr;             // saved quick-play switches; null: none
  // Names come from an argument vector, encoded (EncodeArgumentName); '/' separates folders.
  bool argument_names = false;
  // The sound driver to play with; null: the waveOut driver for /O, else the DirectSound one.
  SoundSystemEntry sound_driver = nullptr;
  // When the driver cannot be selected, or no sound device opens for a movie with sound, the null
  // driver plays the sound instead (in time, to nowhere), so that playback is timed as usual.
  bool null_sound_fallback = false;
  // How the loop sleeps between polls; null: platform::SleepMs. Tests move a hand clock instead.
  void (*sleep)(uint32_t ms) = nullptr;
  // The closing card shown after the last movie; null: the one built into the program.
  ClosingCardBytes (*closing_card)() = nullptr;
};

// Plays the movies of the working line (the command line after the program's name, or the line
// ArgumentsToCommandLine made) and returns the exit code.
int32_t PlayerMain(const PlayerEnvironment& environment, std::string_view command_line);

// The window title for a movie name: its last path component (after the last '/', ':' or '\')
// followed by TITLE_SUFFIX.
std::string MovieTitle(std::string_view name);

// The name with ".vrn" appended when it has no extension: no '.' after the last ':' or '\' (or
// '/' too, with `slash_separates`).
std::string WithDefaultExtension(std::string_view name, bool slash_separates);

}  // namespace vorn
