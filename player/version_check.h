#pragma once
// The new-version reminder: a player installed beside the tool suite's "ferrowind.exe" asks at most
// once a week, and not before two months after its build date, whether the user wants to look for
// a newer version on the maker's web site.
#include <cstdint>
#include <string>

#include "platform/desktop.h"

namespace vorn {

namespace platform {
class WindowSystem;
struct Window;
}  // namespace platform

class SettingsStore;

inline constexpr const char* PLAYER_VERSION = "1.9L";
inline constexpr const char* BUILD_DATE = "2009-01-14";
inline constexpr const char* TOOL_SUITE_PROGRAM = "ferrowind.exe";
inline constexpr const char* VERSION_CHECK_SETTING = "LastVersionCheckDate";
inline constexpr uint32_t VERSION_CHECK_DATE_BYTES = 16;  // the date text and its terminator
inline constexpr uint32_t VERSION_CHECK_WAIT_MS = 250;
inline constexpr const char* VERSION_CHECK_TITLE = "New version check...";
inline constexpr const char* VERSION_CHECK_TEXT =
    "It's been a while since you checked for a more recent Vorn version.\n\nWould you like to "
    "check for a newer version of Vorn on the Internet?\n\nIf you choose to check for a new "
    "version, Vorn will close to allow the update to install.";

// "%04i-%02i-%02i".
std::string DateText(int32_t year, int32_t month, int32_t day);
// The date two months back (the day unchanged) and a week back (days 1-7 go to day + 23 of the
// month before), as date texts.
std::string TwoMonthsBack(const platform::LocalDate& today);
std::string WeekBack(const platform::LocalDate& today);

// The address the reminder opens: the site's version script, with "win64&" for a 32-bit program on
// a 64-bit system.
std::string VersionCheckAddress(const char* site, bool wow64);

// True when the tool suite's program lies in the folder of the program file `program_file`.
bool ToolSuiteInstalled(platform::Desktop* desktop, const std::string& program_file);

struct VersionCheckContext {
  platform::Desktop* desktop = nullptr;
  SettingsStore* saved = nullptr;
  platform::WindowSystem* windows = nullptr;
  platform::Window* owner = nullptr;
  void (*sleep)(uint32_t ms) = nullptr;
};

// Asks when it is due, storing today's date before asking; 1 when the user chose to look for a new
// version (the address has been opened and the caller ends the program), else 0.
int32_t VersionCheck(const VersionCheckContext& context);

}  // namespace vorn
