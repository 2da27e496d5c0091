/*
 * Tests the player's command-line handling from raw text to settings. A working line is built from
 * stored resource text and the command line (or an argument vector), then CancelSwitches removes
 * switches that a later "/-letter" cancels, and ParseSwitches consumes the switches it knows into
 * a PlayerSettings, leaving only what it could not take. NeedsHelp judges what is left, and
 * TakeFileName pulls the movie names from it one at a time. ParseFraction and the output-size
 * functions turn width, height and rate values into numbers and option bits, and HelpText is
 * checked line by line.
 */
#include "player/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_settings.h"

namespace vorn {

// Lets googletest print a PlayerSettings when a comparison fails, with the flag fields in hex. It
// lives in namespace vorn so that argument-dependent lookup finds it.
void PrintTo(const PlayerSettings& s, std::ostream* os) {
  *os << "loop " << s.loop_count << " rate " << s.frame_rate_num << "/" << s.frame_rate_den
      << " track " << s.sound_track << " flags Z" << s.use_waveout << " S" << s.show_summary << " Q"
      << s.show_stats << " J" << s.keep_playing_unfocused << " R" << s.black_background << " C"
      << s.hide_cursor << " pos " << s.pos_x << "," << s.pos_y << " W " << s.width_num << "/"
      << s.width_den << " H " << s.height_num << "/" << s.height_den << " M " << s.read_speed
      << " E " << s.read_buffer_size << " U " << s.disabled_controls << " I " << s.window_style
      << "+" << s.topmost << " # " << s.parent_window << " screen " << s.screen_width << "x"
      << s.screen_height << std::hex << " open 0x" << s.open_flags << " buffer 0x"
      << s.BufferOpenOptions << " copy 0x" << s.copy_flags << std::dec << " mode " << s.mode_width
      << "x" << s.mode_height << "@" << s.mode_depth;
}

namespace {

constexpr int32_t kScreenW = 1280;
constexpr int32_t kScreenH = 1024;

// The baseline a plain line yields: default settings with the given screen size filled in.
PlayerSettings Parsed() {
  PlayerSettings s;
  s.screen_width = kScreenW;
  s.screen_height = kScreenH;
  return s;
}

struct SwitchCase {
  const char* line;
  const char* rest;                             // the line after parsing
  std::function<void(PlayerSettings&)> expect;  // changes from the settings of a plain line
};

// A consumed switch is removed together with its value, and its leading blank is kept, so "/L3
// a.vrn" leaves " a.vrn". Only the first switch of a letter is taken, and a second one, an unknown
// letter or a switch with extra text such as "/Pfoo" stays in the line.
TEST(ParseSwitches, EverySwitchAndItsValues) {
  const std::vector<SwitchCase> cases = {
      {"a.vrn", "a.vrn", [](PlayerSettings&) {}},
      {"/L a.vrn", " a.vrn", [](PlayerSettings& s) { s.loop_count = 0; }},
      {"/L3 a.vrn", " a.vrn", [](PlayerSettings& s) { s.loop_count = 3; }},
      {"/l0 a", " a", [](PlayerSettings& s) { s.loop_count = 0; }},
      {"/L3 /L a", " /L a", [](PlayerSettings& s) { s.loop_count = 3; }},
      {"/F a", " a",
       [](PlayerSettings& s) {
         // /F with no value sets the rate to 0/0 but still sets the same open flag as a given
         // rate.
         s.frame_rate_num = s.frame_rate_den = 0;
         s.open_flags = 0x1000;
       }},
      {"/F29.97 a", " a",
       [](PlayerSettings& s) {
         s.frame_rate_num = 2997;
         s.frame_rate_den = 100;
         s.open_flags = 0x1000;
       }},
      {"/F30000;1001 a", " a",
       [](PlayerSettings& s) {
         s.frame_rate_num = 30000;
         s.frame_rate_den = 1001;
         s.open_flags = 0x1000;
       }},
      {"/F12.50 a", " a",
       [](PlayerSettings& s) {
         // 12.50 is stored reduced, as 25/2.
         s.frame_rate_num = 25;
         s.frame_rate_den = 2;
         s.open_flags = 0x1000;
       }},
      {"/F25;2 a", " a",
       [](PlayerSettings& s) {
         s.frame_rate_num = 25;
         s.frame_rate_den = 2;
         s.open_flags = 0x1000;
       }},
      {"/Pfoo a", "/Pfoo a", [](PlayerSettings&) {}},
      {"/T5 /T6 a", " /T6 a",
       [](PlayerSettings& s) {
         s.sound_track = 5;
         s.open_flags = 0x4000;
       }},
      {"/M5000 /E65536 /U5 a", "   a",
       [](PlayerSettings& s) {
         s.read_speed = 5000;
         s.read_buffer_size = 65536;
         s.disabled_controls = 5;
         s.open_flags = 0x400000 | 0x1000000;
       }},
      {"/E0 a", " a",
       [](PlayerSettings& s) {
         s.read_buffer_size = 0;
         s.open_flags = 0x1000000;
       }},
      {"/X10 /y-20 /#1234 a", "   a",
       [](PlayerSettings& s) {
         s.pos_x = 10;
         s.pos_y = -20;
         s.parent_window = 1234;
       }},
      {"/I102 a", " a",
       [](PlayerSettings& s) {
         s.topmost = 1;
         s.window_style = 2;
       }},
      {"/I1 /R a", "  a",
       [](PlayerSettings& s) {
         s.black_background = 1;
         s.window_style = 2;
       }},
      {"/Z /s /Q /J /C a", "     a",
       [](PlayerSettings& s) {
         s.use_waveout = s.show_summary = s.show_stats = 1;
         s.keep_playing_unfocused = s.hide_cursor = 1;
       }},
      {"/N/G/P/K a", " a",
       [](PlayerSettings& s) { s.open_flags = 0x80000 | 0x200000 | 0x2000 | 0x8000000; }},
      {"/A1102 a", " a",
       [](PlayerSettings& s) {
         s.open_flags = 0x100000 | 0x20000 | 0x20000000;
         s.copy_flags = 0x100800;
       }},
      {"/A9 a", " a", [](PlayerSettings& s) { s.open_flags = 0x70000000; }},
      {"/A-3 a", " a", [](PlayerSettings&) {}},  // never spills above the option's bits
      {"/w-2 /h-2 a", "  a",
       [](PlayerSettings& s) {
         s.width_num = s.height_num = -2;
         s.width_den = s.height_den = 1;
       }},
      {"/W-1.5 /H480 a", "  a",
       [](PlayerSettings& s) {
         s.width_num = -3;
         s.width_den = 2;
         s.height_num = 480;
         s.height_den = 1;
       }},
      {"/D211 a", " a",
       [](PlayerSettings& s) {
         // A /D entry replaces both the screen size and the mode size and sets this buffer bit.
         // 211 gives 1024 by 768 at 32 and 408 gives 640 by 480 at 1.
         s.BufferOpenOptions = 0x800000;
         s.screen_width = s.mode_width = 1024;
         s.screen_height = s.mode_height = 768;
         s.mode_depth = 32;
       }},
      {"/D408 a", " a",
       [](PlayerSettings& s) {
         s.BufferOpenOptions = 0x800000;
         s.screen_width = s.mode_width = 640;
         s.screen_height = s.mode_height = 480;
         s.mode_depth = 1;
       }},
      {"/D14 /D700 a", " /D700 a", [](PlayerSettings&) {}},  // outside the table: no change
      {"/D0 a", " a", [](PlayerSettings&) {}},
      {"/B2 a", " a", [](PlayerSettings& s) { s.BufferOpenOptions = 2; }},
      {"/B-1 a", " a", [](PlayerSettings& s) { s.BufferOpenOptions = 0x1F; }},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts from fresh settings and compares the result with the baseline plus its own
    // changes.
    std::string line = c.line;
    PlayerSettings settings;
    ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
    PlayerSettings expected = Parsed();
    c.expect(expected);
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(line, c.rest);
  }
}

// After cancelling and parsing, help is needed when a switch is left over (unknown, repeated or
// with extra text) or no name remains, and a blank line counts as no name.
TEST(ParseSwitches, LeftOverSwitchOrNoNameAsksForHelp) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"a.vrn", false},
      {"/L3 /S a.vrn b.vrn", false},
      {"/Pfoo a.vrn", true},
      {"/T5 /T6 a.vrn", true},
      {"/V a.vrn", true},
      {"/L3 /L a.vrn", true},
      {"", true},
      {"  \t ", true},
      {"/L3 /S", true},
  };
  for (const auto& [text, help] : cases) {
    SCOPED_TRACE(text);
    std::string line = text;
    PlayerSettings settings;
    CancelSwitches(&line);
    ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
    EXPECT_EQ(NeedsHelp(line), help) << "left: '" << line << "'";
  }
}

TEST(ParseSwitches, ScreenSaverPlaysEndlesslyOnBlackInADibSection) {
  std::string line = "/B5 /L3 a";
  PlayerSettings settings;
  // The third field marks a screen saver: /L3 and /B5 are consumed but overridden by an endless
  // loop and buffer option 2, and black background, window style 2 and the hidden cursor are
  // forced.
  ParseSwitches(&line, &settings, {800, 600, true, nullptr});
  PlayerSettings expected;
  expected.screen_width = 800;
  expected.screen_height = 600;
  expected.loop_count = 0;
  expected.black_background = 1;
  expected.window_style = 2;
  expected.hide_cursor = 1;
  expected.BufferOpenOptions = 2;
  EXPECT_EQ(settings, expected);
  EXPECT_FALSE(NeedsHelp(line)) << line;
}

TEST(ParseSwitches, QuickPlaySwitchesJoinTheEndOfTheLine) {
  test::FakeSettingsStore store;
  store.values["VornQuickPlay"] = {"/L4 /S", true};
  // /! appends the saved VornQuickPlay switches to the line, and they are parsed like typed ones.
  std::string line = "a.vrn /!";
  PlayerSettings settings;
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, &store});
  EXPECT_EQ(settings.loop_count, 4);
  EXPECT_EQ(settings.show_summary, 1);
  EXPECT_FALSE(NeedsHelp(line)) << line;

  // Without /! the saved switches stay out; a value longer than the read size is cut.
  line = "a.vrn";
  settings = {};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, &store});
  EXPECT_EQ(settings.loop_count, 1);
  // Only 255 characters of the saved value are read, so the 300 blanks push /S out. The line is "a
  // " plus those 255 blanks, 257 characters.
  store.values["VornQuickPlay"] = {std::string(300, ' ') + "/S", false};
  line = "a /!";
  settings = {};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, &store});
  EXPECT_EQ(settings.show_summary, 0);
  EXPECT_EQ(line.size(), 2u + 255u);
}

// "/-X" removes every earlier /X, in either case and with any text attached, and removes itself,
// but a later /X survives. A bare "/-" removes only itself, and each removed switch leaves its
// leading blank.
TEST(CancelSwitches, RemovesEarlierSwitchesOfTheLetterOnly) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/Z/S /-Z a", "/S  a"},   {"/Zfoo /-z a", "  a"}, {"/L3 /S /-l /L5 a", " /S  /L5 a"},
      {"/Z /z /Q /-Z", "  /Q "}, {"/Z a /-", "/Z a "},   {"/L3 /-L /-S", "  "},
      {"a.vrn", "a.vrn"},
  };
  for (const auto& [text, expected] : cases) {
    std::string line = text;
    CancelSwitches(&line);
    EXPECT_EQ(line, expected) << text;
  }
}

TEST(WorkingLine, ResourceTextThenCommandLine) {
  // The trailing tildes of the stored text are dropped.
  const std::string stored = "/Z /B2~~~~~~~~~~~~";
  const std::string resource = ResourceSwitchText(stored.c_str(), stored.size());
  EXPECT_EQ(resource, "/Z /B2");
  EXPECT_EQ(BuildCommandLine(resource, " a.vrn /-Z", false), "/Z /B2 a.vrn /-Z");
  // With true the command line is left out and only the resource text remains.
  EXPECT_EQ(BuildCommandLine(resource, " a.vrn /-Z", true), "/Z /B2");
  // A tilde in the resource text takes the command line in its place, so "/L~x" with "b" gives
  // "/Lb".
  EXPECT_EQ(BuildCommandLine("/L~x", "b", false), "/Lb");

  // At most 510 characters of the stored text; a NUL ends it early.
  const std::string long_text(600, 'x');
  // Stored text is cut at 510 characters, and a NUL ends it earlier.
  EXPECT_EQ(ResourceSwitchText(long_text.c_str(), long_text.size()).size(), 510u);
  EXPECT_EQ(ResourceSwitchText("ab\0cd", 5), "ab");

  // The cancellation of a switch from the resource text.
  std::string line = BuildCommandLine(resource, " a.vrn /-Z", false);
  // A cancel typed on the command line removes the /Z that came from the resource text, while /B2
  // stays.
  CancelSwitches(&line);
  PlayerSettings settings;
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_EQ(settings.use_waveout, 0);
  EXPECT_EQ(settings.BufferOpenOptions, 2u);
  EXPECT_FALSE(NeedsHelp(line)) << line;

  // A very long command line is kept whole.
  std::string names;
  // Four hundred names make a line far longer than the 255 and 510 limits seen above, and none of
  // it is cut.
  for (int i = 0; i < 400; ++i) names += " movie" + std::to_string(i) + ".vrn";
  line = BuildCommandLine(resource, names + " /L2", false);
  CancelSwitches(&line);
  settings = {};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_EQ(settings.loop_count, 2);
  std::string name, last;
  int count = 0;
  while (TakeFileName(&name, &line)) {
    last = name;
    ++count;
  }
  EXPECT_EQ(count, 400);
  EXPECT_EQ(last, "movie399.vrn");
}

TEST(WorkingLine, SkipProgramName) {
  EXPECT_EQ(SkipProgramName("\"C:\\Program Files\\vp.exe\"  a b"), "a b");
  EXPECT_EQ(SkipProgramName("vp.exe\t a"), "a");
  EXPECT_EQ(SkipProgramName("vp.exe"), "");
  EXPECT_EQ(SkipProgramName("\"unterminated a"), "");
}

TEST(WorkingLine, ArgumentVectorsKeepNamesAwayFromTheSwitchScan) {
  // Dash switches become switches, "--Z" cancels the resource /Z, and "--" ends the switches so
  // "-odd.vrn" stays a name. Names are encoded so that commas, quotes and control characters reach
  // DecodeArgumentName unchanged and never look like switches.
  const std::vector<std::string> arguments = {
      "-L3", "--Z", "/home/me/my movie,1.vrn", "-w-2", "dir/\"q\"\x7f.vrn", "--", "-odd.vrn"};
  ArgumentLine args = ArgumentsToCommandLine(arguments);
  EXPECT_FALSE(args.help_requested);
  std::string line = BuildCommandLine("/Z", args.text, false);
  CancelSwitches(&line);
  PlayerSettings settings;
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_EQ(settings.loop_count, 3);
  EXPECT_EQ(settings.use_waveout, 0);
  EXPECT_EQ(settings.width_num, -2);
  ASSERT_FALSE(NeedsHelp(line)) << line;
  std::vector<std::string> names;
  std::string name;
  while (TakeFileName(&name, &line)) names.push_back(DecodeArgumentName(name));
  EXPECT_EQ(names,
            (std::vector<std::string>{"/home/me/my movie,1.vrn", "dir/\"q\"\x7f.vrn", "-odd.vrn"}));

  // --help asks for help only before "--".
  EXPECT_TRUE(ArgumentsToCommandLine({"--help"}).help_requested);
  EXPECT_FALSE(ArgumentsToCommandLine({"--", "--help"}).help_requested);
  // The Windows program takes the system's own '/' switches too; a name after "--" stays a name.
  line = BuildCommandLine(
      "", ArgumentsToCommandLine({"/L2", "/-Z", "C:\\m.vrn", "--", "/n.vrn"}, true).text, false);
  CancelSwitches(&line);
  settings = PlayerSettings{};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_EQ(settings.loop_count, 2);
  names.clear();
  while (TakeFileName(&name, &line)) names.push_back(DecodeArgumentName(name));
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\m.vrn", "/n.vrn"}));
  // An unknown switch still reaches the help rule.
  line = ArgumentsToCommandLine({"-V", "a.vrn"}).text;
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_TRUE(NeedsHelp(line));
  // Names alone never ask for help, whatever they hold.
  line = ArgumentsToCommandLine({"/x/-y"}).text;
  CancelSwitches(&line);
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  EXPECT_FALSE(NeedsHelp(line));
  ASSERT_TRUE(TakeFileName(&name, &line));
  EXPECT_EQ(DecodeArgumentName(name), "/x/-y");
}

// Blanks separate names and a lone comma between blanks is skipped, while a comma inside a name
// stays. Quotes keep inner blanks and trim their padding, an unterminated quote is taken whole
// with the rest of the line, and an empty line returns false with name cleared.
TEST(TakeFileName, BlanksCommasAndQuotes) {
  struct Case {
    const char* line;
    const char* name;
    const char* rest;
  };
  const std::vector<Case> cases = {
      {"  a.vrn   b.vrn ", "a.vrn", "b.vrn"},
      {"a.vrn , b.vrn", "a.vrn", "b.vrn"},
      {"a.vrn,b.vrn c", "a.vrn,b.vrn", "c"},
      {"\"my movie.vrn\" b", "my movie.vrn", "b"},
      {"\" padded \"", "padded", ""},
      {"\"unterminated b", "\"unterminated b", ""},
      {":97792 ", ":97792", ""},
  };
  for (const Case& c : cases) {
    std::string line = c.line, name;
    EXPECT_TRUE(TakeFileName(&name, &line)) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
  std::string line = "   ", name = "x";
  EXPECT_FALSE(TakeFileName(&name, &line));
  EXPECT_EQ(name, "");
}

TEST(ParseFraction, FormsAndPositions) {
  struct Case {
    const char* text;
    int32_t num, den;
    size_t end;
  };
  // end is the number of characters read. "30." stops before the dot because no digit follows it,
  // "30;0" reads the zero but keeps 1 as the denominator, "x5" reads nothing and gives 0/1, and
  // "24;1.001" scales both parts into 24000/1001.
  const std::vector<Case> cases = {
      {"29.97", 2997, 100, 5}, {"30000;1001 x", 30000, 1001, 10},
      {"12.50", 25, 2, 5},     {"25;2", 25, 2, 4},
      {"-2", -2, 1, 2},        {"-1.5", -3, 2, 4},
      {".5", 1, 2, 2},         {"0.0", 0, 10, 3},
      {"30.", 30, 1, 2},       {"30;0", 30, 1, 4},
      {"x5", 0, 1, 0},         {"24;1.001", 24000, 1001, 8},
  };
  for (const Case& c : cases) {
    const Fraction f = ParseFraction(c.text);
    EXPECT_EQ(f.num, c.num) << c.text;
    EXPECT_EQ(f.den, c.den) << c.text;
    EXPECT_EQ(f.end, c.end) << c.text;
  }
}

// 0/0 keeps the movie size. A negative value is a factor (-2 doubles and -1 takes the screen
// size), and a positive one is a size in pixels. Each kind of stretch ORs its own bit into
// options, with different bits for width and height, and a size equal to the movie's sets none.
TEST(OutputSize, ScaleFlagsForEveryKindOfStretch) {
  struct Case {
    int32_t num, den;
    uint32_t flag, movie, screen;
    uint32_t size, options;
  };
  const std::vector<Case> cases = {
      {0, 0, SCALE_FLAG_WIDTH, 320, 1280, 320, 0},
      {320, 1, SCALE_FLAG_WIDTH, 320, 1280, 320, 0},
      {-2, 1, SCALE_FLAG_WIDTH, 320, 1280, 640, 0x80000000},
      {-2, 1, SCALE_FLAG_HEIGHT, 240, 1024, 480, 0x8000000},
      {-1, 1, SCALE_FLAG_WIDTH, 320, 1280, 1280, 0x80000000},
      {-3, 2, SCALE_FLAG_WIDTH, 320, 1280, 480, 0x40000000},
      {160, 1, SCALE_FLAG_WIDTH, 320, 1280, 160, 0x20000000},
      {200, 1, SCALE_FLAG_WIDTH, 320, 1280, 200, 0x10000000},
      {-1, 2, SCALE_FLAG_HEIGHT, 240, 1024, 120, 0x2000000},
      {-5, 0, SCALE_FLAG_WIDTH, 320, 1280, 320, 0},  // no division by zero
      {1, 2, SCALE_FLAG_WIDTH, 320, 1280, 0, 0x10000000},
  };
  for (const Case& c : cases) {
    uint32_t options = 0;
    EXPECT_EQ(ComputeOutputSize(c.num, c.flag, c.den, c.movie, c.screen, &options), c.size)
        << c.num << "/" << c.den;
    EXPECT_EQ(options, c.options) << c.num << "/" << c.den;
  }
}

// ComputeMovieOutputSize ORs its bits into BufferOpenOptions.
TEST(OutputSize, MovieExamples) {
  // /w-2 /h-2 on a 320 x 240 movie.
  std::string line = "/w-2 /h-2 a";
  PlayerSettings settings;
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  OutputSize size = ComputeMovieOutputSize(&settings, 320, 240);
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 480u);
  EXPECT_EQ(settings.BufferOpenOptions, 0x80000000u | 0x8000000u);

  // /w-1 /h-1 fits the screen with the movie's aspect ratio.
  line = "/w-1 /h-1 a";
  settings = {};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  // Fitting keeps the aspect ratio. A 1024 by 720 movie on 1280 by 1024 grows to width 1280 and
  // height 720 times 1280 over 1024, 900.
  size = ComputeMovieOutputSize(&settings, 1024, 720);
  EXPECT_EQ(size.width, 1280u);
  EXPECT_EQ(size.height, 900u);
  // The options are cleared so that this call's own bits can be checked.
  settings.BufferOpenOptions = 0;
  size = ComputeMovieOutputSize(&settings, 320, 240);
  EXPECT_EQ(size.width, 1280u);
  EXPECT_EQ(size.height, 960u);
  EXPECT_EQ(settings.BufferOpenOptions, 0x80000000u | 0x8000000u);
  // A tall movie is fitted by height: 1024 high and 200 times 1024 over 1000, 204.8, cut to 204
  // wide.
  size = ComputeMovieOutputSize(&settings, 200, 1000);
  EXPECT_EQ(size.width, 204u);
  EXPECT_EQ(size.height, 1024u);

  // With /D the screen is the display mode's.
  line = "/D208 /w-1 /h-1 a";
  settings = {};
  ParseSwitches(&line, &settings, {kScreenW, kScreenH, false, nullptr});
  // /D208 makes the screen the mode's 640 by 480, so -1 scales a 320 by 240 movie to exactly that.
  size = ComputeMovieOutputSize(&settings, 320, 240);
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 480u);
}

TEST(HelpText, LinesAsShown) {
  const std::string& text = HelpText();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  // Two heading lines, 24 switch lines and 12 continuation lines make 38 in all.
  ASSERT_EQ(lines.size(), 2u + 24u + 12u);
  EXPECT_EQ(lines[0].rfind("VornPlay  V 1.9L", 0), 0u);
  EXPECT_EQ(lines[1], "  SYNTAX: VornPlay <Vorn1 Vorn2 ...> [/Switches]:");
  EXPECT_EQ(lines[2], "    /P\t- Preload the entire Vorn video into memory.");
  EXPECT_EQ(lines[3], "    /L##\t- Loop the animation (just/L for infinite).");
  EXPECT_EQ(lines[10],
            "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative "
            "numbers for");
  EXPECT_EQ(lines[11],
            "    \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 "
            "('/w-1').");
  EXPECT_EQ(lines[16], "    /E##\t- Specified the amount of memory for read buffering.");
  EXPECT_EQ(lines.back(), "    \t    10=DirectDraw RGB system memory off-screen.");
  // Switch lines in order; the hidden switches are not listed.
  std::string order;
  for (const std::string& l : lines) {
    // A switch line starts with four blanks and a slash, so its letter sits at index 5.
    if (l.rfind("    /", 0) == 0) order += l[5];
  }
  EXPECT_EQ(order, "PLFTZSXYWHRCMEGKUNQJIADB");
  // The hidden switches /! and /# appear nowhere in the text.
  EXPECT_EQ(text.find("/!"), std::string::npos);
  EXPECT_EQ(text.find("/#"), std::string::npos);
}

}  // namespace
}  // namespace vorn
