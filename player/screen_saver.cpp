/*
 * Turns the screen-saver command line into a mode and applies that mode to the player's settings,
 * window style and input handling. ScreenSaverVerb produces the value kept in
 * ScreenSaverState::screensaver_mode. ApplyScreenSaverStartUp and ScreenSaverWindowStyle read that
 * value at start-up. ClassifyScreenSaverInput then judges each window message against the same
 * state, updating the last mouse position and the move count. CheckPassword remembers a success in
 * the state, so the system stops being asked once it has accepted.
 */
#include "player/screen_saver.h"

#include <limits>

#include "platform/desktop.h"

namespace vorn {

namespace {

using platform::MessageKind;

// The open flag that makes the movie core take the pending sound-track list.
constexpr uint32_t FLAG_PENDING_TRACKS = 0x4000;
// A sound-track id no movie has: the preview plays without sound.
constexpr int32_t NO_SOUND_TRACK = -1;

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Names of 4 characters or fewer never match. A closing quote left from a quoted path is dropped
// before the last three characters are compared; no dot is required before them.
int32_t IsScreenSaverName(std::string_view file_name) {
  if (file_name.size() <= 4) return 0;
  if (file_name.back() == '"') file_name.remove_suffix(1);
  const std::string_view last = file_name.substr(file_name.size() - 3);
  return Lower(last[0]) == 's' && Lower(last[1]) == 'c' && Lower(last[2]) == 'r' ? 1 : 0;
}

// Only the first '/' or '-' counts, wherever it is; one as the last character gives no verb.
int64_t ScreenSaverVerb(std::string_view command_line) {
  const size_t mark = command_line.find_first_of("/-");
  if (mark == std::string_view::npos || mark + 1 >= command_line.size()) {
    return SCREENSAVER_NO_VERB;
  }
  switch (Lower(command_line[mark + 1])) {
    case 'c':
      return SCREENSAVER_CONFIGURE;
    case 's':
      return SCREENSAVER_RUN;
    case 'p': {
      // Any non-digits after 'p', such as ':' or a blank, are skipped and the first run of digits
      // is read, so "/p 1234" gives 1234. With no digits the result is 0, SCREENSAVER_NONE.
      size_t p = mark + 2;
      while (p < command_line.size() && !IsDigit(command_line[p])) ++p;
      int64_t number = 0;
      // A number too large for any window handle saturates instead of wrapping.
      constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 10 - 9;
      // Because number stays below kMax before each step, number * 10 + 9 cannot pass the int64_t
      // maximum; once kMax is reached, the remaining digits are read but not added.
      for (; p < command_line.size() && IsDigit(command_line[p]); ++p) {
        if (number < kMax) number = number * 10 + (command_line[p] - '0');
      }
      return number;
    }
    default:
      return SCREENSAVER_NO_VERB;
  }
}

void ApplyScreenSaverStartUp(ScreenSaverState* state, PlayerSettings* settings, uint32_t now,
                             int32_t preview_width, int32_t preview_height) {
  const int64_t mode = state->screensaver_mode;
  // A start without a verb and a /s run both stay on top, with disabled_controls set to 15.
  if (mode == SCREENSAVER_NO_VERB || mode == SCREENSAVER_RUN) {
    settings->topmost = 1;
    settings->disabled_controls = 15;
  }
  if (!state->Preview()) return;
  // A preview ignores any display mode asked for by /D. The pending-tracks flag makes the core
  // take NO_SOUND_TRACK, so nothing is heard.
  settings->BufferOpenOptions &= ~BUFFER_CHANGE_MODE;
  settings->sound_track = NO_SOUND_TRACK;
  settings->open_flags |= FLAG_PENDING_TRACKS;
  // A now of 0 becomes 1, because a screensaver_grace of 0 means there is no grace time.
  state->screensaver_grace = now != 0 ? now : 1;
  // The video fills the preview window.
  settings->parent_window = static_cast<int32_t>(mode);
  settings->pos_x = 0;
  settings->pos_y = 0;
  settings->width_num = preview_width;
  settings->width_den = 1;
  settings->height_num = preview_height;
  settings->height_den = 1;
}

platform::WindowStyle ScreenSaverWindowStyle(const ScreenSaverState& state,
                                             platform::WindowStyle style) {
  // Only handles above 16 become the parent window; previews with modes 4 to 16 open their own
  // window. The screen_saver style applies to modes 1 to 15.
  if (state.InsidePreviewWindow()) style.parent = static_cast<uint64_t>(state.screensaver_mode);
  style.screen_saver = state.InputEnds();
  return style;
}

ScreenSaverInput ClassifyScreenSaverInput(ScreenSaverState* state,
                                          const platform::WindowMessage& message) {
  const MessageKind kind = message.kind;
  const bool input = kind == MessageKind::KEY_DOWN || kind == MessageKind::CHAR ||
                     kind == MessageKind::BUTTON_DOWN || kind == MessageKind::BUTTON_UP ||
                     kind == MessageKind::MOUSE_MOVE;
  // While the grace marker is set, input messages are swallowed whatever the mode; other kinds of
  // message pass on.
  if (state->screensaver_grace != 0 && input) return ScreenSaverInput::IGNORED;
  // Modes above 15, real preview windows among them, never end on input; the player handles their
  // messages as usual.
  if (!state->InputEnds()) return ScreenSaverInput::NOT_MINE;
  switch (kind) {
    // Losing activation or a suspend ends the screen saver just as a key press or click does; CHAR
    // and BUTTON_UP fall through to NOT_MINE.
    case MessageKind::DEACTIVATED:
    case MessageKind::SUSPENDING:
    case MessageKind::KEY_DOWN:
    case MessageKind::BUTTON_DOWN:
      return ScreenSaverInput::END;
    case MessageKind::MOUSE_MOVE:
      // The first moves may come from the window appearing under a resting mouse, or from a
      // trembling hand: only the sixth change of position counts.
      if (message.x == state->last_mouse_x && message.y == state->last_mouse_y) {
        return ScreenSaverInput::IGNORED;
      }
      state->last_mouse_x = message.x;
      state->last_mouse_y = message.y;
      // The last position starts at -1,-1, so the first real move already counts as a change. The
      // counter is reset once it reaches MOUSE_MOVES_TO_END, so a new run needs the full count
      // again.
      if (++state->mouse_moves < MOUSE_MOVES_TO_END) return ScreenSaverInput::IGNORED;
      state->mouse_moves = 0;
      return ScreenSaverInput::END;
    default:
      return ScreenSaverInput::NOT_MINE;
  }
}

int32_t CheckPassword(ScreenSaverState* state, platform::Desktop* desktop,
                      platform::Window* window) {
  // A password accepted earlier is remembered, so later calls return 1 without asking.
  if (state->password_verified) return 1;
  // Only the Windows 95 family asks for a password, and only when the system's screen saver uses
  // one; in every other case the password counts as verified at once.
  if (desktop->IsWindows95Family() && desktop->ScreenSaverUsesPassword() &&
      !desktop->VerifyScreenSaverPassword(window)) {
    return 0;
  }
  state->password_verified = true;
  return 1;
}

}  // namespace vorn
