/*
 * Turns the player's command line into PlayerSettings and works out the output size. The working
 * line is built from a resource text and the process's command line by BuildCommandLine, or from
 * an argument list by ArgumentsToCommandLine, which encodes each name as one word with no blanks.
 * ParseSwitches then removes switches from that line one letter at a time, in a fixed order. Each
 * Take*Switch looks for '/' plus its letter, erases what it used and returns a default when the
 * switch is absent, and TakeFileName splits names off what remains. ComputeMovieOutputSize later
 * turns the stored width and height fractions into pixel sizes and scaling bits.
 */
#include "player/settings.h"

#include <algorithm>
#include <numeric>

namespace vorn {

namespace {

// Open flags the switches set (the movie core's open flags).
constexpr uint32_t FLAG_PENDING_RATE = 0x1000;
constexpr uint32_t FLAG_PRELOAD = 0x2000;
constexpr uint32_t FLAG_PENDING_TRACKS = 0x4000;
constexpr uint32_t FLAG_GRAYSCALE = 0x20000;
constexpr uint32_t FLAG_NEVER_SKIP = 0x80000;
constexpr uint32_t FLAG_ALPHA = 0x100000;
constexpr uint32_t FLAG_NO_PREFILL = 0x200000;
constexpr uint32_t FLAG_PENDING_READ_SPEED = 0x400000;
constexpr uint32_t FLAG_PENDING_READ_BUFFER = 0x1000000;
constexpr uint32_t FLAG_NO_READ_THREAD = 0x8000000;
// The display option fills three bits of the open flags at DISPLAY_OPTION_SHIFT, so it runs from 0
// to 7.
constexpr int32_t DISPLAY_OPTION_MAX = 7;

// The display modes of /D: value mod 100 picks the size, value / 100 the depth code.
constexpr int32_t kModeWidths[14] = {0,   320, 320, 320, 400,  480,  512,
                                     640, 640, 800, 960, 1024, 1152, 1280};
constexpr int32_t kModeHeights[14] = {0,   200, 240, 400, 300, 360, 384,
                                      400, 480, 600, 720, 768, 864, 1024};
// /D's hundreds index this table: /D208 takes size entry 8 (640x480) with depth code 2, which is
// 32.
constexpr int32_t kModeDepths[7] = {16, 24, 32, 8, 1, 2, 3};

// The byte that starts an escaped character of an encoded name, and the code standing for itself.
constexpr unsigned char NAME_ESCAPE = 0x7F;
// An escaped character c is written as NAME_ESCAPE followed by c + 0x40; NAME_ESCAPE itself is
// written as NAME_ESCAPE followed by '?'.
constexpr unsigned char NAME_ESCAPED_ESCAPE = '?';

// Positions past the end read as 0, so lookahead such as At(line, i + 2) needs no bounds check;
// that 0 counts as blank and as below '0'.
unsigned char At(const std::string& line, size_t i) {
  return i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
}

unsigned char Upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsBlank(unsigned char c) {
  // Space and every control byte count as blank; bytes above 127 do not.
  return c <= ' ';
}

// "/x" at position i (the slash) with x matching letter.
bool SwitchAt(const std::string& line, size_t i, char letter) {
  // Case-insensitive for letters, so /l matches 'L'; symbols such as '!' and '#' must match
  // exactly.
  return Upper(At(line, i + 1)) == static_cast<unsigned char>(letter);
}

// A number follows at position p: a digit, or '-' and a digit.
bool NumberAt(const std::string& line, size_t p) {
  // A '-' counts only when a digit follows, so /W-2 is a number but a bare /W- is not.
  return IsDigit(At(line, p)) || (At(line, p) == '-' && IsDigit(At(line, p + 1)));
}

// Reads a decimal integer as the C library's atoi does (blanks and tabs, a sign, digits), wrapping
// instead of overflowing. Returns the value; *end receives the position after the digits.
int32_t ReadInteger(std::string_view text, size_t* end) {
  // Digits build up in uint32_t, so overflow wraps modulo 2^32, and the sign is applied before the
  // cast: "-5" gives 5, then 0u - 5 = 4294967291, which casts back to -5.
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  uint32_t value = 0;
  while (p < text.size() && IsDigit(static_cast<unsigned char>(text[p]))) {
    value = value * 10u + static_cast<uint32_t>(text[p++] - '0');
  }
  if (end) *end = p;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A[.B] at text[*p]: digits of A and B run together into *num, *den is 10 per digit of B.
void ReadDecimal(std::string_view text, size_t* p, uint64_t* num, uint64_t* den) {
  // Digits build up in uint32_t and wrap on overflow. "2.50" gives num 250 and den 100. A dot
  // counts only when a digit follows it, so "3." stops with *p on the dot.
  uint32_t n = 0, d = 1;
  auto digit = [&](size_t i) {
    return i < text.size() && IsDigit(static_cast<unsigned char>(text[i]));
  };
  while (digit(*p)) n = n * 10u + static_cast<uint32_t>(text[(*p)++] - '0');
  if (*p < text.size() && text[*p] == '.' && digit(*p + 1)) {
    ++*p;
    while (digit(*p)) {
      n = n * 10u + static_cast<uint32_t>(text[(*p)++] - '0');
      d *= 10u;
    }
  }
  *num = n;
  *den = d;
}

void Reduce(uint64_t* num, uint64_t* den) {
  // A zero on either side is left as it is; otherwise both are divided by their gcd, so 250/100
  // becomes 5/2.
  if (*num == 0 || *den == 0) return;
  const uint64_t g = std::gcd(*num, *den);
  *num /= g;
  *den /= g;
}

}  // namespace

// ---- the working line ----

std::string ResourceSwitchText(const char* stored, size_t size) {
  std::string text;
  if (!stored) return text;
  // At most min(size, RESOURCE_SWITCH_CHARS) characters are copied, stopping at a terminator or at
  // '~', so a stored text without a terminator is still bounded. A null stored text gives an empty
  // string.
  const size_t limit = std::min<size_t>(size, RESOURCE_SWITCH_CHARS);
  for (size_t i = 0; i < limit && stored[i] != '\0' && stored[i] != '~'; ++i) text += stored[i];
  return text;
}

std::string BuildCommandLine(std::string_view resource_text, std::string_view command_line,
                             bool is_screensaver) {
  // The resource text is capped and cut at '~' before the command line is appended. A screen saver
  // gets only the resource text, so its verbs never reach the switch scanner.
  std::string line(resource_text.substr(0, RESOURCE_SWITCH_CHARS));
  const size_t tilde = line.find('~');
  if (tilde != std::string::npos) line.resize(tilde);
  if (!is_screensaver) line += command_line;
  return line;
}

std::string_view SkipProgramName(std::string_view command_line) {
  size_t p = 0;
  // A quoted program name runs to its closing quote, or to the end if it has none; an unquoted one
  // runs to the first blank or tab. The blanks after it are skipped as well, so a quoted path
  // containing spaces followed by " /L x" leaves "/L x".
  if (!command_line.empty() && command_line[0] == '"') {
    p = command_line.find('"', 1);
    p = p == std::string_view::npos ? command_line.size() : p + 1;
  } else {
    while (p < command_line.size() && command_line[p] != ' ' && command_line[p] != '\t') ++p;
  }
  while (p < command_line.size() && (command_line[p] == ' ' || command_line[p] == '\t')) ++p;
  return command_line.substr(p);
}

// Blanks, '/', '"' and ',' would split a name or make it look like a switch on the working line,
// so each one is escaped: a space (0x20) becomes NAME_ESCAPE plus 0x60, and '/' becomes
// NAME_ESCAPE plus 'o'. The name is then one word that TakeFileName and the switch scanners pass
// over.
std::string EncodeArgumentName(std::string_view name) {
  std::string encoded;
  encoded.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == NAME_ESCAPE) {
      encoded += static_cast<char>(NAME_ESCAPE);
      encoded += static_cast<char>(NAME_ESCAPED_ESCAPE);
    } else if (IsBlank(c) || c == '/' || c == '"' || c == ',') {
      encoded += static_cast<char>(NAME_ESCAPE);
      encoded += static_cast<char>(c + 0x40);
    } else {
      encoded += ch;
    }
  }
  return encoded;
}

std::string DecodeArgumentName(std::string_view encoded) {
  std::string name;
  name.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(encoded[i]);
    // A NAME_ESCAPE as the last byte has no code after it and is kept as it is.
    if (c != NAME_ESCAPE || i + 1 == encoded.size()) {
      name += encoded[i];
      continue;
    }
    const auto code = static_cast<unsigned char>(encoded[++i]);
    // The code after NAME_ESCAPE is either NAME_ESCAPED_ESCAPE, which gives NAME_ESCAPE back, or a
    // byte shifted down by 0x40, which undoes EncodeArgumentName.
    name += static_cast<char>(code == NAME_ESCAPED_ESCAPE ? NAME_ESCAPE : code - 0x40);
  }
  return name;
}

ArgumentLine ArgumentsToCommandLine(const std::vector<std::string>& arguments,
                                    bool slash_switches) {
  ArgumentLine result;
  // After "--", every argument is a name, even "--help" or one starting with '-'; empty arguments
  // are dropped.
  bool names_only = false;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    // Each argument is preceded by a blank, so that the line never joins the switch text before it.
    if (!names_only && argument == "--") {
      names_only = true;
    } else if (!names_only && argument == "--help") {
      result.help_requested = true;
    } else if (!names_only && argument.size() > 1 &&
               (argument[0] == '-' || (slash_switches && argument[0] == '/'))) {
      // A switch loses its leading '-' or '/' and is written with '/', so -L3 becomes " /L3"; a
      // lone '-' or '/' is too short and is treated as a name.
      result.text += " /";
      result.text.append(argument, 1);
    } else {
      result.text += ' ';
      result.text += EncodeArgumentName(argument);
    }
  }
  return result;
}

// ---- the switch scanner ----

int32_t TakeFlagSwitch(std::string* line, char letter) {
  // A flag matches only when the byte after the letter is below '0' (the end of the line, a blank,
  // '/' or '-'), so /L5 is not the flag /L. Only the first match is erased, and only its two
  // characters, so a blank after it stays.
  for (size_t i = line->find('/'); i != std::string::npos; i = line->find('/', i + 1)) {
    if (SwitchAt(*line, i, letter) && At(*line, i + 2) < '0') {
      line->erase(i, 2);
      return 1;
    }
  }
  return 0;
}

int32_t TakeNumberSwitch(std::string* line, char letter, int32_t fallback) {
  for (size_t i = line->find('/'); i != std::string::npos; i = line->find('/', i + 1)) {
    // A switch whose letter has no number after it is skipped and left in place, which lets a
    // later TakeFlagSwitch take it. Only the first numbered one is erased, through its digits: "
    // /L3 x" becomes "  x" and gives 3.
    if (!SwitchAt(*line, i, letter) || !NumberAt(*line, i + 2)) continue;
    size_t end = 0;
    const int32_t value = ReadInteger(std::string_view(*line).substr(i + 2), &end);
    line->erase(i, 2 + end);
    return value;
  }
  return fallback;
}

// Reads [-]A[.B][;C[.D]] as (A.B)/(C.D), reduced. "29.97" gives 2997/100. "2.5;0.5" gives 5/2 and
// then 1/2, so num becomes 5 * 2 = 10 and den 2 * 1 = 2, which reduces to 5/1.
Fraction ParseFraction(std::string_view text) {
  auto at = [&](size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  // Only a leading digit, '.' or '-' makes the text a number; otherwise the result stays 0/1.
  const bool valid = IsDigit(at(0)) || at(0) == '.' || at(0) == '-';
  size_t p = 0;
  const bool negative = at(0) == '-';
  if (negative) ++p;
  uint64_t num = 0, den = 1;
  ReadDecimal(text, &p, &num, &den);
  Reduce(&num, &den);
  // A ';' counts only when a digit follows; otherwise end stays on it.
  if (at(p) == ';' && IsDigit(at(p + 1))) {
    ++p;
    uint64_t m = 0, e = 1;
    ReadDecimal(text, &p, &m, &e);
    Reduce(&m, &e);
    num *= e;
    den *= m;
    Reduce(&num, &den);
  }
  Fraction result;
  result.end = p;
  if (!valid) return result;  // 0/1
  // Both parts are cut to 32 bits and the sign is applied in unsigned arithmetic. A zero
  // denominator, as from "1;0", becomes 1.
  const auto n = static_cast<uint32_t>(num);
  result.num = static_cast<int32_t>(negative ? 0u - n : n);
  const auto d = static_cast<uint32_t>(den);
  result.den = d == 0 ? 1 : static_cast<int32_t>(d);
  return result;
}

Fraction TakeFractionSwitch(std::string* line, char letter, int32_t num, int32_t den) {
  for (size_t i = line->find('/'); i != std::string::npos; i = line->find('/', i + 1)) {
    if (!SwitchAt(*line, i, letter) || !NumberAt(*line, i + 2)) continue;
    Fraction fraction = ParseFraction(std::string_view(*line).substr(i + 2));
    // Everything from the slash to the fraction's end is erased; when the switch is absent, the
    // given num and den come back unchanged.
    line->erase(i, 2 + fraction.end);
    return fraction;
  }
  Fraction defaults;
  defaults.num = num;
  defaults.den = den;
  return defaults;
}

void CancelSwitches(std::string* line) {
  size_t i = 0;
  // "/-X" removes every earlier switch with letter X, with its argument, and then itself; switches
  // after it stay. For "/L5 /P /-L", "/L5" is erased, i moves from 7 to 4, and erasing "/-L"
  // leaves " /P ".
  while ((i = line->find("/-", i)) != std::string::npos) {
    // A "/-" with no letter after it cuts the line there.
    if (i + 2 >= line->size()) {
      line->resize(i);
      return;
    }
    const unsigned char letter = Upper(At(*line, i + 2));
    // Earlier switches with this letter go, each with its argument up to the next blank or '/'.
    size_t j = 0;
    while (j + 1 < i) {
      if (At(*line, j) == '/' && Upper(At(*line, j + 1)) == letter) {
        size_t end = j + 2;
        while (end < i && !IsBlank(At(*line, end)) && At(*line, end) != '/') ++end;
        line->erase(j, end - j);
        i -= end - j;
      } else {
        ++j;
      }
    }
    line->erase(i, 3);
  }
}

void ParseSwitches(std::string* line, PlayerSettings* s, const SwitchContext& context) {
  // 1. The saved quick-play switches join the end of the line.
  if (TakeFlagSwitch(line, '!') && context.saved) {
    std::string saved;
    // The saved text is cut to QUICK_PLAY_BYTES - 1 characters again below, whatever the store
    // returned, before it joins the line like switches that were typed.
    context.saved->ReadSavedSetting(QUICK_PLAY_SETTING, &saved, "", QUICK_PLAY_BYTES);
    if (saved.size() > QUICK_PLAY_BYTES - 1) saved.resize(QUICK_PLAY_BYTES - 1);
    *line += saved;
  }

  // 2-9. Numbers and fractions.
  s->loop_count = TakeNumberSwitch(line, 'L', -1);
  // The numbered form is tried first, so /L3 gives 3; otherwise a bare /L gives 0, which is
  // endless play as the screen saver uses it below, and no /L gives 1.
  if (s->loop_count == -1) s->loop_count = TakeFlagSwitch(line, 'L') ? 0 : 1;

  s->parent_window = TakeNumberSwitch(line, '#', 0);

  // -1/-1 marks an absent /F. A bare /F stores 0/0 with the pending-rate flag, and a parsed rate
  // also sets the flag. A rate with a single -1 part, such as /F-1 (-1/1), takes neither branch.
  const Fraction rate = TakeFractionSwitch(line, 'F', -1, -1);
  s->frame_rate_num = rate.num;
  s->frame_rate_den = rate.den;
  if (rate.num == -1 && rate.den == -1) {
    if (TakeFlagSwitch(line, 'F')) {
      s->frame_rate_num = 0;
      s->frame_rate_den = 0;
      s->open_flags |= FLAG_PENDING_RATE;
    }
  } else if (rate.num != -1 && rate.den != -1) {
    s->open_flags |= FLAG_PENDING_RATE;
  }

  s->sound_track = TakeNumberSwitch(line, 'T', 0);
  // Each pending flag is set only when the value differs from its default for an absent switch, so
  // /T0 or /E-1 count as not given.
  if (s->sound_track != 0) s->open_flags |= FLAG_PENDING_TRACKS;
  s->read_speed = TakeNumberSwitch(line, 'M', 0);
  if (s->read_speed != 0) s->open_flags |= FLAG_PENDING_READ_SPEED;
  s->read_buffer_size = TakeNumberSwitch(line, 'E', -1);
  if (s->read_buffer_size != -1) s->open_flags |= FLAG_PENDING_READ_BUFFER;
  s->disabled_controls = TakeNumberSwitch(line, 'U', 0);
  const int32_t style = TakeNumberSwitch(line, 'I', 0);
  // The hundreds of /I give topmost and the rest give the window style: /I102 is topmost 1 with
  // style 2.
  s->topmost = style / 100;
  s->window_style = style % 100;

  // 10-11. Flags.
  s->use_waveout = TakeFlagSwitch(line, 'Z');
  s->show_summary = TakeFlagSwitch(line, 'S');
  s->show_stats = TakeFlagSwitch(line, 'Q');
  s->keep_playing_unfocused = TakeFlagSwitch(line, 'J');
  s->black_background = TakeFlagSwitch(line, 'R');
  s->hide_cursor = TakeFlagSwitch(line, 'C');
  // /R overrides the style that /I gave.
  if (s->black_background) s->window_style = 2;
  if (TakeFlagSwitch(line, 'N')) s->open_flags |= FLAG_NEVER_SKIP;
  if (TakeFlagSwitch(line, 'G')) s->open_flags |= FLAG_NO_PREFILL;
  if (TakeFlagSwitch(line, 'P')) s->open_flags |= FLAG_PRELOAD;
  if (TakeFlagSwitch(line, 'K')) s->open_flags |= FLAG_NO_READ_THREAD;

  // 12. Display option, grayscale and alpha.
  int32_t option = TakeNumberSwitch(line, 'A', 0);
  // /A splits into thousands (alpha), hundreds (grayscale) and the option itself: /A1103 sets both
  // flags and leaves option 3. /A2000 sets neither flag, and its remaining 2000 is clamped to 7.
  if (option / 1000 == 1) {
    s->open_flags |= FLAG_ALPHA;
    s->copy_flags |= PLAYER_COPY_ALPHA;
    option -= 1000;
  }
  if (option / 100 == 1) {
    s->open_flags |= FLAG_GRAYSCALE;
    option -= 100;
  }
  // A negative remainder would spill into the flags above the option's three bits.
  option = std::clamp(option, 0, DISPLAY_OPTION_MAX);
  s->open_flags |= static_cast<uint32_t>(option) << DISPLAY_OPTION_SHIFT;

  // 13-14. Position and output size.
  s->pos_x = TakeNumberSwitch(line, 'X', POS_CENTRE);
  s->pos_y = TakeNumberSwitch(line, 'Y', POS_CENTRE);
  const Fraction width = TakeFractionSwitch(line, 'W', 0, 0);
  s->width_num = width.num;
  s->width_den = width.den;
  const Fraction height = TakeFractionSwitch(line, 'H', 0, 0);
  s->height_num = height.num;
  s->height_den = height.den;

  // 15-16. The screen, or the display mode asked for (values outside the table are ignored).
  s->screen_width = context.screen_width;
  s->screen_height = context.screen_height;
  const int32_t mode = TakeNumberSwitch(line, 'D', 0);
  const int32_t size_entry = mode % 100;
  const int32_t depth_entry = mode / 100;
  // /D208 gives 640x480 at depth 32. Out-of-range values such as /D14 or /D701 keep the screen
  // size from the context and change no mode.
  if (mode > 0 && size_entry >= 1 && size_entry <= 13 && depth_entry <= 6) {
    s->BufferOpenOptions |= BUFFER_CHANGE_MODE;
    s->screen_width = kModeWidths[size_entry];
    s->screen_height = kModeHeights[size_entry];
    s->mode_width = s->screen_width;
    s->mode_height = s->screen_height;
    s->mode_depth = kModeDepths[depth_entry];
  }

  // 17. The screen saver plays endlessly on black, in a DIB section; /B is taken but ignored.
  const int32_t blit_style = TakeNumberSwitch(line, 'B', 0);
  // The screen saver's overrides come last, so they win over any switch, whether saved or typed.
  if (context.is_screensaver) {
    s->loop_count = 0;
    s->black_background = 1;
    s->window_style = 2;
    s->hide_cursor = 1;
    s->BufferOpenOptions |= BUFFER_STYLE_DIB_SECTION;
  } else {
    // Only the style field: other values must not set the mode-change or stretch bits.
    s->BufferOpenOptions |= static_cast<uint32_t>(blit_style) & BUFFER_STYLE_MASK;
  }
}

bool NeedsHelp(std::string_view line) {
  // True when a '/' is still left after parsing (a switch nothing took) or when only blanks
  // remain.
  if (line.find('/') != std::string_view::npos) return true;
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return IsBlank(static_cast<unsigned char>(c)); });
}

const std::string& HelpText() {
  // Built once, on the first call, and shared by every later caller.
  static const std::string text =
      "VornPlay  V 1.9L  -  plays Vorn movies (.vrn) with their sound.\n"
      "  SYNTAX: VornPlay <Vorn1 Vorn2 ...> [/Switches]:\n"
      "    /P\t- Preload the entire Vorn video into memory.\n"
      "    /L##\t- Loop the animation (just/L for infinite).\n"
      "    /F#.#\t- Use this frame rate (just /F for fast).\n"
      "    /T##\t- Play the specified sound track.\n"
      "    /Z\t- Use waveOut instead of DirectSound for audio output.\n"
      "    /S\t- Show the playback summary when finished.\n"
      "    /X##\t- Specifies the X coordinate of the playback.\n"
      "    /Y##\t- Specifies the Y coordinate of the playback.\n"
      "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
      "    \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
      "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
      "    /R\t- Fill the screen with a black background.\n"
      "    /C\t- Hide the cursor when in the Vorn window.\n"
      "    /M##\t- Simulate this read speed (in bytes/second).\n"
      "    /E##\t- Specified the amount of memory for read buffering.\n"
      "    /G\t- Don't load the read buffer when opening the Vorn (faster opening).\n"
      "    /K\t- Do not use multi-threaded device reading.\n"
      "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
      "    /N\t- Never skip frames when falling behind.\n"
      "    /Q\t- Show run-time playback statistics.\n"
      "    /J\t- Don't pause the video when the focus is lost.\n"
      "    /I#\t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
      "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width "
      "doubled,\n"
      "    \t    4=2x width and height doubled, 5=2x width and height interlaced,\n"
      "    \t    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha.\n"
      "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
      "    \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
      "    \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
      "    \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
      "    \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
      "    \t    and 600 for true-color only (32, then 24).\n"
      "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
      "    \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
      "    \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
      "    \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
      "    \t    10=DirectDraw RGB system memory off-screen.";
  return text;
}

bool TakeFileName(std::string* name, std::string* line) {
  const std::string& l = *line;
  size_t start = 0;
  while (start < l.size() && IsBlank(At(l, start))) ++start;
  size_t rest = l.size();
  // A quoted name runs to its closing quote; with no closing quote the rest of the line is the
  // name, quote included.
  if (At(l, start) == '"') {
    const size_t close = l.find('"', start + 1);
    if (close == std::string::npos) {
      *name = l.substr(start);
    } else {
      *name = l.substr(start + 1, close - start - 1);
      rest = close + 1;
    }
  } else {
    size_t end = start;
    while (end < l.size() && !IsBlank(At(l, end))) ++end;
    *name = l.substr(start, end - start);
    rest = end;
    while (rest < l.size() && IsBlank(At(l, rest))) ++rest;
    if (At(l, rest) == ',') ++rest;
  }
  *line = l.substr(std::min(rest, l.size()));
  auto trim = [](std::string* text) {
    size_t b = 0, e = text->size();
    while (b < e && IsBlank(static_cast<unsigned char>((*text)[b]))) ++b;
    while (e > b && IsBlank(static_cast<unsigned char>((*text)[e - 1]))) --e;
    *text = text->substr(b, e - b);
  };
  trim(name);
  trim(line);
  return !name->empty();
}

// ---- output size ----

uint32_t ComputeOutputSize(int32_t num, uint32_t scale_flag, int32_t den, uint32_t movie_size,
                           uint32_t screen_size, uint32_t* buffer_options) {
  uint32_t target;
  // A positive num/den is a pixel size by integer division, so 1601/2 gives 800. A zero num, or a
  // zero den, keeps the movie's size. -1/1 means the screen size. Any other negative num scales
  // the movie: with a movie 320 wide, -3/2 gives 480.
  if (num > 0 && den != 0) {
    target = static_cast<uint32_t>(num / den);
  } else if (num >= 0 || den == 0) {
    return movie_size;  // a negative size over 0 would divide by zero: keep the movie's size
  } else if (num == -1 && den == 1) {
    target = screen_size;
  } else {
    const uint64_t factor = 0ull - static_cast<uint64_t>(static_cast<int64_t>(num));
    target = static_cast<uint32_t>(uint64_t{movie_size} * factor /
                                   static_cast<uint64_t>(static_cast<int64_t>(den)));
  }
  // The scaling bits, for a movie 320 wide: 640 is a whole multiple and sets scale_flag * 8, 160
  // divides it and sets * 2, 480 is larger but not a multiple and sets * 4, and 200 sets
  // scale_flag itself. An unchanged size adds no bits.
  if (target == movie_size) return target;
  if (movie_size != 0 && target % movie_size == 0 && target >= 2 * uint64_t{movie_size}) {
    *buffer_options |= scale_flag * 8;
  } else if (target != 0 && movie_size % target == 0) {
    *buffer_options |= scale_flag * 2;
  } else if (target > movie_size) {
    *buffer_options |= scale_flag * 4;
  } else {
    *buffer_options |= scale_flag;
  }
  return target;
}

OutputSize ComputeMovieOutputSize(PlayerSettings* s, uint32_t movie_width, uint32_t movie_height) {
  int32_t wn = s->width_num, wd = s->width_den;
  int32_t hn = s->height_num, hd = s->height_den;
  const auto screen_w = static_cast<uint32_t>(s->screen_width);
  const auto screen_h = static_cast<uint32_t>(s->screen_height);
  // Only when both width and height are -1/1 is the aspect ratio kept. For a 320x240 movie on a
  // 1280x1024 screen, fit_w is 320 * 1024 / 240 = 1365, which is wider than 1280, so the size
  // becomes 1280 x 240 * 1280 / 320 = 960. Otherwise each axis is worked out on its own.
  if (wn == -1 && wd == 1 && hn == -1 && hd == 1 && movie_width != 0 && movie_height != 0) {
    // The largest size with the movie's aspect ratio that fits the screen.
    const uint64_t fit_w = uint64_t{movie_width} * screen_h / movie_height;
    if (fit_w > screen_w) {
      wn = static_cast<int32_t>(screen_w);
      hn = static_cast<int32_t>(uint64_t{movie_height} * screen_w / movie_width);
    } else {
      wn = static_cast<int32_t>(fit_w);
      hn = static_cast<int32_t>(screen_h);
    }
  }
  OutputSize size;
  // Both axes OR their scaling bits into BufferOpenOptions, and nothing here clears bits set
  // earlier.
  size.width =
      ComputeOutputSize(wn, SCALE_FLAG_WIDTH, wd, movie_width, screen_w, &s->BufferOpenOptions);
  size.height =
      ComputeOutputSize(hn, SCALE_FLAG_HEIGHT, hd, movie_height, screen_h, &s->BufferOpenOptions);
  return size;
}

}  // namespace vorn
