#pragma once
// Screen-saver mode: a copy of the player whose file name ends in "scr" understands the system's
// screen-saver verbs (configure, run, preview inside a given window), plays endlessly on a black
// full screen and ends on the first real user input, asking for the system's screen-saver password
// where the system has one.
#include <cstdint>
#include <string_view>

#include "platform/window.h"
#include "player/settings.h"

namespace vorn {

namespace platform {
class Desktop;
}

inline constexpr const char* NO_SETTINGS_TEXT = "There are no settings for this screensaver.";
// Input is ignored for this long after a preview starts.
inline constexpr uint32_t PREVIEW_GRACE_MS = 500;
// Changes of the mouse position that end the screen saver (the ones before are ignored).
inline constexpr int32_t MOUSE_MOVES_TO_END = 6;

// Values of `screensaver_mode`; a value above SCREENSAVER_CONFIGURE is a preview, the value being
// the preview window's handle.
inline constexpr int64_t SCREENSAVER_NONE = 0;
inline constexpr int64_t SCREENSAVER_NO_VERB = 1;
inline constexpr int64_t SCREENSAVER_RUN = 2;
inline constexpr int64_t SCREENSAVER_CONFIGURE = 3;

// 1 when the file name (without a trailing double quote) ends in "scr", any case, and is longer
// than 4 characters.
int32_t IsScreenSaverName(std::string_view file_name);

// The mode for the command line: the letter after the first '/' or '-': 'c' configure, 's' run,
// 'p' preview in the window whose number follows (none: 0, end at once); no verb or another letter:
// SCREENSAVER_NO_VERB.
int64_t ScreenSaverVerb(std::string_view command_line);

struct ScreenSaverState {
  int64_t screensaver_mode = SCREENSAVER_NONE;
  uint32_t screensaver_grace = 0;  // nonzero during the first PREVIEW_GRACE_MS of a preview
  bool password_verified = false;
  int32_t last_mouse_x = -1, last_mouse_y = -1;
  int32_t mouse_moves = 0;
  bool told_running = false;  // the system was told that a screen saver runs

  bool Preview() const { return screensaver_mode > SCREENSAVER_CONFIGURE; }
  // Preview windows with a small handle value are not real windows: the player opens its own.
  bool InsidePreviewWindow() const { return screensaver_mode > 16; }
  // The input of modes 1-15 ends the screen saver.
  bool InputEnds() const { return screensaver_mode >= 1 && screensaver_mode <= 15; }
};

// The settings of a screen saver after the verb: modes 1 and 2 stay on top with the keys disabled;
// a preview changes no display mode, plays no sound, starts its grace time at `now` and fits the
// video to the preview window's client area (`preview_width` x `preview_height`).
void ApplyScreenSaverStartUp(ScreenSaverState* state, PlayerSettings* settings, uint32_t now,
                             int32_t preview_width, int32_t preview_height);

// The window style for the player's window in this mode.
platform::WindowStyle ScreenSaverWindowStyle(const ScreenSaverState& state,
                                             platform::WindowStyle style);

// What a window message means to a running screen saver.
enum class ScreenSaverInput {
  NOT_MINE,  // not screen-saver input: the player's usual handling
  IGNORED,   // taken and ignored (the grace time of a preview, small mouse moves)
  END        // end the screen saver
};
ScreenSaverInput ClassifyScreenSaverInput(ScreenSaverState* state,
                                          const platform::WindowMessage& message);

// 1 when the screen saver may end: the password was given before, or is not needed, or the system
// accepted it now.
int32_t CheckPassword(ScreenSaverState* state, platform::Desktop* desktop,
                      platform::Window* window);

}  // namespace vorn
