/*
 * Decides whether the new-version question is due and, when the user says yes, opens the maker's
 * version page. VersionCheck compares date texts built from today's date with BUILD_DATE and with
 * the date kept in the settings store, writes today's date, asks through the window system, then
 * opens the address from VersionCheckAddress. All dates are zero-padded year-month-day texts, so
 * plain string comparison orders them as dates.
 */
#include "player/version_check.h"

#include <cstdio>

#include "platform/time.h"
#include "platform/window.h"
#include "player/closing_card.h"
#include "player/settings.h"

namespace vorn {

std::string DateText(int32_t year, int32_t month, int32_t day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04i-%02i-%02i", year, month, day);
  return text;
}

std::string TwoMonthsBack(const platform::LocalDate& today) {
  // Months 1 and 2 wrap into the year before: month 2 gives month 12, month 1 gives month 11.
  if (today.month <= 2) return DateText(today.year - 1, today.month + 10, today.day);
  return DateText(today.year, today.month - 2, today.day);
}

std::string WeekBack(const platform::LocalDate& today) {
  if (today.day > 7) return DateText(today.year, today.month, today.day - 7);
  // Day 3 becomes day 26 of the month before; in January the month before is December of the year
  // before.
  if (today.month == 1) return DateText(today.year - 1, 12, today.day + 23);
  return DateText(today.year, today.month - 1, today.day + 23);
}

std::string VersionCheckAddress(const char* site, bool wow64) {
  char address[512];
  std::snprintf(address, sizeof address, "%s/scripts/vornver.asp?%sver=%s", site,
                wow64 ? "win64&" : "", PLAYER_VERSION);
  return address;
}

bool ToolSuiteInstalled(platform::Desktop* desktop, const std::string& program_file) {
  const size_t cut = program_file.find_last_of("\\/");
  // With no separator the folder stays empty, so only the bare file name is checked.
  const std::string folder = cut == std::string::npos ? "" : program_file.substr(0, cut + 1);
  return desktop->FileExists((folder + TOOL_SUITE_PROGRAM).c_str());
}

int32_t VersionCheck(const VersionCheckContext& c) {
  // Without a place to keep the date the question would come at every start.
  if (!c.saved) return 0;
  const platform::LocalDate today = c.desktop->Today();
  // A build date within the last two months ends the check without asking.
  if (std::string(BUILD_DATE) >= TwoMonthsBack(today)) return 0;
  std::string last;
  c.saved->ReadSavedSetting(VERSION_CHECK_SETTING, &last, BUILD_DATE, VERSION_CHECK_DATE_BYTES);
  if (last >= WeekBack(today)) return 0;

  // Stored before asking: whatever the answer, the question comes at most once a week.
  const std::string today_text = DateText(today.year, today.month, today.day);
  c.saved->WriteSavedSetting(VERSION_CHECK_SETTING, today_text.c_str());
  if (!c.windows->AskYesNo(c.owner, VERSION_CHECK_TEXT, VERSION_CHECK_TITLE)) return 0;

  const std::string address = VersionCheckAddress(MAKER_SITE, c.desktop->IsWow64() != 0);
  c.desktop->OpenAddress(address.c_str());
  if (c.sleep) {
    c.sleep(VERSION_CHECK_WAIT_MS);
  } else {
    platform::SleepMs(VERSION_CHECK_WAIT_MS);
  }
  c.saved->WriteSavedSetting(VERSION_CHECK_SETTING, today_text.c_str());
  return 1;
}

}  // namespace vorn
