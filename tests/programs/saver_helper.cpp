// Helper of the screen-saver test on a virtual X display:
//
//   saver_helper window WIDTH HEIGHT TITLE   opens a window (the one a screen saver is asked to
//                                            draw into) and keeps it until the window is closed
//                                            or the helper is ended
//   saver_helper bundle PLAYER MOVIE OUT     writes a copy of the player carrying the movie: the
//                                            movie appended, ":OFFSET" in the copy's switch text
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/time.h"
#include "platform/window.h"
#include "player/switch_area.h"

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "saver_helper: %s\n", text.c_str());
  return 1;
}

std::vector<char> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Bundle(const char* player, const char* movie, const char* out) {
  std::vector<char> program = ReadAll(player);
  const std::vector<char> movie_bytes = ReadAll(movie);
  if (program.empty() || movie_bytes.empty()) return Fail("cannot read the player or the movie");
  const std::string marker(vorn::SWITCH_AREA_MARKER, vorn::SWITCH_AREA_MARKER_CHARS);
  const std::string bytes(program.begin(), program.end());
  const size_t at = bytes.find(marker);
  if (at == std::string::npos) return Fail("no switch area in the player");
  while (program.size() % 16 != 0) program.push_back('\0');
  std::string text = ":" + std::to_string(program.size());
  text.resize(vorn::SWITCH_AREA_CHARS, '~');
  std::copy(text.begin(), text.end(), program.begin() + static_cast<long>(at + marker.size()));
  program.insert(program.end(), movie_bytes.begin(), movie_bytes.end());
  std::ofstream file(out, std::ios::binary);
  file.write(program.data(), static_cast<std::streamsize>(program.size()));
  return file ? 0 : Fail("cannot write the copy");
}

int OpenWindow(int width, int height, const char* title) {
  vorn::platform::Window* window = vorn::platform::CreateTopWindow(width, height, title);
  if (!window) return Fail("cannot open a window");
  // The window's id lets the test find it without searching by title.
  std::printf("window open %llu\n",
              static_cast<unsigned long long>(vorn::platform::TopWindowHandle(window)));
  std::fflush(stdout);
  while (vorn::platform::PumpWindowEvents(window)) vorn::platform::SleepMs(20);
  vorn::platform::DestroyTopWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "bundle" && argc == 5) return Bundle(argv[2], argv[3], argv[4]);
  if (command == "window" && argc == 5) {
    return OpenWindow(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
  }
  return Fail("usage: saver_helper window WIDTH HEIGHT TITLE | bundle PLAYER MOVIE OUT");
}
