// The system desktop on POSIX systems: the program's own name, today's date, and the browser
// started with the address as one argument (no shell sees it). Windows has its own back end,
// whose calls need a real Windows desktop: these tests are compiled out there.
#ifndef _WIN32
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/time.h"
#include "support/files.h"

namespace vorn {
namespace {

TEST(PosixDesktop, ProgramNameAndToday) {
  const std::string name = platform::SystemDesktop()->ProgramFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name[0], '/') << name;
  EXPECT_NE(name.find("test_player"), std::string::npos) << name;

  const std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);
  const platform::LocalDate today = platform::SystemDesktop()->Today();
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_EQ(today.month, local.tm_mon + 1);
  EXPECT_EQ(today.day, local.tm_mday);
}

// The address reaches xdg-open unchanged as one argument: its quotes, blanks, '&' and "$(...)" are
// never read by a shell.
TEST(PosixDesktop, TheBrowserGetsTheAddressAsOneArgument) {
  test::TempDir dir;
  const std::string record = dir.File("arguments");
  const std::string marker = dir.File("ran");
  {
    std::ofstream script(dir.File("xdg-open"));
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record << "'\n";
  }
  ASSERT_EQ(std::system(("chmod +x '" + dir.File("xdg-open") + "'").c_str()), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  setenv("PATH", (dir.path() + ":" + saved_path).c_str(), 1);
  const std::string address =
      "https://vornplay.example/a b?win64&ver=1.9L;touch '" + marker + "';$(touch " + marker + ")";
  const bool started = platform::SystemDesktop()->OpenAddress(address.c_str());
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(started);
  std::string recorded;
  for (int i = 0; i < 200 && recorded.empty(); ++i) {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    recorded = text.str();
    if (recorded.empty()) platform::SleepMs(20);
  }
  EXPECT_EQ(recorded, "1|" + address + "|");
  EXPECT_FALSE(std::ifstream(marker).good()) << "the address ran as a command";
}

}  // namespace
}  // namespace vorn
#endif
