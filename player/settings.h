#pragma once
// The player's switches: the working line built from the program's own switch text and the command
// line, the switch scanner that removes what it understands from that line, and the settings the
// switches ask for. Everything here is a pure function of its arguments; saved quick-play switches
// come through a SettingsStore.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_buffer.h"

namespace vorn {

// Window position meaning "centre on the screen".
inline constexpr int32_t POS_CENTRE = -3000;

// BufferOpenOptions bits beyond those of the display buffer.
inline constexpr uint32_t BUFFER_STYLE_DIB_SECTION = 2;  // the screen saver's style
// Scale flags of ComputeOutputSize: the "reduce by another factor" bit of each direction; the other
// three stretch bits of a direction are this flag times 2, 4 and 8.
inline constexpr uint32_t SCALE_FLAG_WIDTH = 0x10000000;
inline constexpr uint32_t SCALE_FLAG_HEIGHT = 0x1000000;

// copy_flags bits set by /A1000: show the alpha plane in place of luma.
inline constexpr uint32_t PLAYER_COPY_ALPHA = 0x100800;

// The most characters taken from the program's switch text.
inline constexpr uint32_t RESOURCE_SWITCH_CHARS = 510;
// The saved quick-play switches: value name and the size of the value read (terminator included).
inline constexpr const char* QUICK_PLAY_SETTING = "VornQuickPlay";
inline constexpr uint32_t QUICK_PLAY_BYTES = 256;

struct PlayerSettings {
  int32_t loop_count = 1;                            // plays of each movie; 0 = endless
  int32_t frame_rate_num = -1, frame_rate_den = -1;  // -1/-1 none; 0/0 as fast as possible
  int32_t sound_track = 0;
  int32_t use_waveout = 0;
  int32_t show_summary = 0;
  int32_t show_stats = 0;
  int32_t keep_playing_unfocused = 0;
  int32_t black_background = 0;
  int32_t hide_cursor = 0;
  int32_t pos_x = POS_CENTRE, pos_y = POS_CENTRE;
  int32_t width_num = 0, width_den = 0;
  int32_t height_num = 0, height_den = 0;
  int32_t read_speed = 0;
  int32_t read_buffer_size = -1;
  int32_t disabled_controls = 0;  // 1 pause keys, 2 skip key, 4 quit key
  int32_t window_style = 0;       // 0 framed with caption, 1 no caption, 2 no frame
  int32_t topmost = 0;
  int32_t parent_window = 0;
  int32_t screen_width = 0, screen_height = 0;
  uint32_t open_flags = 0;
  uint32_t BufferOpenOptions = 0;
  uint32_t copy_flags = 0;
  // The display-mode request /D makes; 0 when none.
  int32_t mode_width = 0, mode_height = 0, mode_depth = 0;

  bool operator==(const PlayerSettings&) const = default;
};

// Where saved settings live (a profile section and registry key on Windows, an INI file
// elsewhere).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Reads value `name` into `out` (`fallback` when absent), at most size - 1 characters. Returns 1
  // when the value came from the system-wide store (the registry), else 0.
  virtual int32_t ReadSavedSetting(const char* name, std::string* out, const char* fallback,
                                   uint32_t size) = 0;
  // Stores the value; 1 when the system-wide store took it.
  virtual int32_t WriteSavedSetting(const char* name, const char* text) = 0;
};

// What ParseSwitches needs from outside the line.
struct SwitchContext {
  int32_t screen_width = 0;  // the primary screen in pixels
  int32_t screen_height = 0;
  bool is_screensaver = false;
  SettingsStore* saved = nullptr;  // null: no saved quick-play switches
};

// The program's switch text as stored: up to the first '~' (the store is '~'-padded) and at most
// RESOURCE_SWITCH_CHARS characters; `size` bounds the bytes looked at, a NUL ends them early.
std::string ResourceSwitchText(const char* stored, size_t size);

// The working line: the program's switch text, then, unless running as a screen saver, the command
// line appended with no separator.
std::string BuildCommandLine(std::string_view resource_text, std::string_view command_line,
                             bool is_screensaver);

// The command line after the program's name: a quoted name is skipped up to its closing quote, an
// unquoted one up to the first blank, and the blanks after it too.
std::string_view SkipProgramName(std::string_view command_line);

// Argument vectors (systems whose paths contain '/'): an argument starting with '-' is a switch
// whose '-' becomes '/' ("-L3" is /L3, "--Z" cancels like /-Z); after "--" every argument is a
// name; "--help" asks for the help text. Movie names are stored encoded (EncodeArgumentName) so
// that no '/', quote, comma or blank of theirs reaches the switch scan or the name splitter. With
// `slash_switches` (Windows, whose paths never start with '/') an argument starting with '/' is a
// switch as well, as users of the system type them ("/L3", "/-Z").
struct ArgumentLine {
  std::string text;
  bool help_requested = false;
};
ArgumentLine ArgumentsToCommandLine(const std::vector<std::string>& arguments,
                                    bool slash_switches = false);
std::string EncodeArgumentName(std::string_view name);
std::string DecodeArgumentName(std::string_view encoded);

// The switch scanner. Letters compare case-insensitively; `letter` is given in upper case.
// Removes the first "/x" followed by a character below '0' (or the end); 1 if found.
int32_t TakeFlagSwitch(std::string* line, char letter);
// Removes the first "/x" followed by a digit or '-' and a digit, with its number; else `fallback`.
int32_t TakeNumberSwitch(std::string* line, char letter, int32_t fallback);

struct Fraction {
  int32_t num = 0;
  int32_t den = 1;
  size_t end = 0;  // characters of the text taken by the number
};
// Reads [-]A[.B][;C[.D]] into a reduced fraction: 29.97 is 2997/100, 30000;1001 is 30000/1001.
Fraction ParseFraction(std::string_view text);
// Removes the first "/x" followed by a digit or '-' and a digit, with its fraction; else the
// defaults (end 0).
Fraction TakeFractionSwitch(std::string* line, char letter, int32_t num, int32_t den);

// Removes every earlier switch of letter x before each "/-x", and the "/-x" itself.
void CancelSwitches(std::string* line);

// Fills `settings` from the line, removing every switch it recognises.
void ParseSwitches(std::string* line, PlayerSettings* settings, const SwitchContext& context);

// 1 when the line still holds a '/' (a switch not understood) or no name: the help text is due.
bool NeedsHelp(std::string_view line);

// The help message box: its text (lines separated by '\n') and title.
const std::string& HelpText();
inline constexpr const char* HELP_TITLE = "Vorn Video Player Help";

// Removes the first movie name from the front of the line into `name`; both are trimmed of blanks.
// Returns false when the line holds no name.
bool TakeFileName(std::string* name, std::string* line);

// Output size of one direction; may add a stretch bit (scale_flag times 1, 2, 4 or 8) to
// `buffer_options`. num/den: 0 = the movie's size, -1/1 = the screen, other negative = a scale
// factor, positive = pixels.
uint32_t ComputeOutputSize(int32_t num, uint32_t scale_flag, int32_t den, uint32_t movie_size,
                           uint32_t screen_size, uint32_t* buffer_options);

// The output size of a movie for the settings' /W and /H (with the /w-1 /h-1 fit to the screen);
// adds the stretch bits to settings->BufferOpenOptions.
struct OutputSize {
  uint32_t width = 0, height = 0;
};
OutputSize ComputeMovieOutputSize(PlayerSettings* settings, uint32_t movie_width,
                                  uint32_t movie_height);

}  // namespace vorn
