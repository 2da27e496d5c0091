#pragma once
// A desktop for tests: a hand-set program name and local date, files that exist by name, and a
// record of the addresses opened, the screen-saver notices and the password questions.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace vorn::test {

class FakeDesktop final : public platform::Desktop {
 public:
  std::string program = "/opt/vorn/vornplay";
  platform::LocalDate today{2009, 3, 15};
  std::set<std::string> files;
  int32_t wow64 = 0;
  bool windows95 = false;
  bool uses_password = false;
  std::vector<bool> password_answers;  // answers in order; when used up, the password is given
  std::map<uint64_t, std::pair<int32_t, int32_t>> system_windows;  // handle -> client size
  uint64_t root = 0;

  std::vector<std::string> opened;    // addresses
  std::vector<bool> running_notices;  // every TellScreenSaverRunning
  uint32_t password_questions = 0;

  std::string ProgramFileName() override { return program; }
  platform::LocalDate Today() override { return today; }
  bool FileExists(const char* path) override { return files.count(path) != 0; }
  bool OpenAddress(const char* address) override {
    opened.emplace_back(address);
    return true;
  }
  int32_t IsWow64() override { return wow64; }
  void TellScreenSaverRunning(bool running) override { running_notices.push_back(running); }
  bool IsWindows95Family() override { return windows95; }
  bool ScreenSaverUsesPassword() override { return uses_password; }
  bool VerifyScreenSaverPassword(platform::Window*) override {
    const uint32_t i = password_questions++;
    return i < password_answers.size() ? password_answers[i] : true;
  }
  bool SystemWindowClientSize(uint64_t handle, int32_t* width, int32_t* height) override {
    const auto it = system_windows.find(handle);
    if (it == system_windows.end()) return false;
    *width = it->second.first;
    *height = it->second.second;
    return true;
  }
  uint64_t RootWindow() override { return root; }
};

}  // namespace vorn::test
