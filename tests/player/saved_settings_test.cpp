/*
 * Tests where the player keeps its saved settings and how each store reads and writes them. On
 * POSIX the file lives under XDG_CONFIG_HOME when that is absolute, otherwise under HOME/.config,
 * and there is no path without a HOME. IniFileStore keeps values in a [Ferrowind] section,
 * escaping backslashes, newlines and carriage returns, matching names without regard to case and
 * leaving other sections as they were. A read returns 0 with the fallback when the name is absent,
 * and cuts any value to size minus one. On Windows, ProfileRegistryStore writes both places and
 * prefers the registry when it reads.
 */
#include "player/saved_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#ifdef _WIN32
#include "platform/saved_settings.h"
#endif

namespace vorn {
namespace {

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SettingsFilePathTest, FollowsXdgConfigHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // A relative XDG_CONFIG_HOME is ignored like an empty one; an unset or empty HOME gives an empty
  // path.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/vornplay/vornplay.ini"},
      {nullptr, "/home/u", "/home/u/.config/vornplay/vornplay.ini"},
      {"", "/home/u", "/home/u/.config/vornplay/vornplay.ini"},
      {"relative/config", "/home/u", "/home/u/.config/vornplay/vornplay.ini"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFilePath(c.xdg, c.home), c.expected)
        << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "(unset)") << ", HOME "
        << (c.home ? c.home : "(unset)");
  }
}

class IniFileStoreTest : public ::testing::Test {
 protected:
  // dir_ is declared before store_, so it already exists when store_'s path is built from it.
  test::TempDir dir_;
  // In a folder that does not exist yet: the first write makes it.
  IniFileStore store_{dir_.File("config/vornplay/vornplay.ini")};
};

TEST_F(IniFileStoreTest, MissingFileGivesTheFallbackAndTheFirstWriteCreatesIt) {
  // "stale" shows that a miss replaces the output with the fallback.
  std::string out = "stale";
  EXPECT_EQ(store_.ReadSavedSetting("VornQuickPlay", &out, "/L", 256), 0);
  EXPECT_EQ(out, "/L");
  EXPECT_EQ(store_.WriteSavedSetting("VornQuickPlay", "/S /J"), 1);
  EXPECT_EQ(FileText(store_.path()), "[Ferrowind]\nVornQuickPlay=/S /J\n");
  EXPECT_EQ(store_.ReadSavedSetting("VornQuickPlay", &out, "/L", 256), 1);
  EXPECT_EQ(out, "/S /J");
}

TEST_F(IniFileStoreTest, RoundTripKeepsOtherSectionsKeysAndAwkwardCharacters) {
  const std::string path = store_.path();
  ASSERT_EQ(store_.WriteSavedSetting("LastVersionCheckDate", "2026-01-01"), 1);
  // A file a person edited: another section before ours, blanks and a comment.
  std::string text = "; mine\n[Other]\nVornQuickPlay=other\n\n" + FileText(path) + "\n";
  {
    // The rewritten file has a same-named key in another section, which our store must neither
    // read nor change.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::string written = dir_.Write("config/vornplay/vornplay.ini", bytes);
    ASSERT_EQ(written, path);
  }
  // The value holds '=', a backslash before 'n', a newline, a carriage return and a section
  // header. The expected file text below shows each one escaped onto a single line.
  const std::string awkward = "a=b \\n\nsecond line\r[Ferrowind]";
  ASSERT_EQ(store_.WriteSavedSetting("VornQuickPlay", awkward.c_str()), 1);
  // Names match without regard to case: the old key's line is replaced in place and takes the new
  // spelling. The new key goes after the section's last key, before the blank line.
  ASSERT_EQ(store_.WriteSavedSetting("lastversioncheckdate", "2026-12-13"), 1);  // same name

  std::string out;
  EXPECT_EQ(store_.ReadSavedSetting("VornQuickPlay", &out, "", 256), 1);
  EXPECT_EQ(out, awkward);
  EXPECT_EQ(store_.ReadSavedSetting("LastVersionCheckDate", &out, "", 16), 1);
  EXPECT_EQ(out, "2026-12-13");
  EXPECT_EQ(FileText(path),
            "; mine\n[Other]\nVornQuickPlay=other\n\n[Ferrowind]\n"
            "lastversioncheckdate=2026-12-13\n"
            "VornQuickPlay=a=b \\\\n\\nsecond line\\r[Ferrowind]\n\n");
}

TEST_F(IniFileStoreTest, LongValuesAndFallbacksAreCutToSizeMinusOne) {
  // All 300 characters are stored; only the read cuts them: 256 gives 255, 16 gives 15 from the
  // fallback, and 0 gives an empty string.
  ASSERT_EQ(store_.WriteSavedSetting("VornQuickPlay", std::string(300, 'x').c_str()), 1);
  std::string out;
  EXPECT_EQ(store_.ReadSavedSetting("VornQuickPlay", &out, "", 256), 1);
  EXPECT_EQ(out, std::string(255, 'x'));
  EXPECT_EQ(store_.ReadSavedSetting("Absent", &out, "2009-01-14-and-more", 16), 0);
  EXPECT_EQ(out, "2009-01-14-and-");
  EXPECT_EQ(store_.ReadSavedSetting("Absent", &out, "abc", 0), 0);
  EXPECT_EQ(out, "");
}

TEST_F(IniFileStoreTest, AnUnwritableFileIsReportedAndTheOldOneKept) {
  ASSERT_EQ(store_.WriteSavedSetting("VornQuickPlay", "/S"), 1);
  // A folder where the new file would go makes the write fail.
  const std::string inside_file = dir_.Write("plain", {'x'}) + "/vornplay.ini";
  IniFileStore broken(inside_file);
  EXPECT_EQ(broken.WriteSavedSetting("VornQuickPlay", "/L"), 0);
  std::string out;
  EXPECT_EQ(store_.ReadSavedSetting("VornQuickPlay", &out, "", 256), 1);
  EXPECT_EQ(out, "/S");
}

#ifdef _WIN32
// The profile section and the registry key of the Windows program (under Wine: the prefix's own
// win.ini and registry). Test value names of their own, removed afterwards.
class ProfileRegistryStoreTest : public ::testing::Test {
 protected:
  // Writing nullptr removes each test value from both the profile and the registry, so every test
  // starts without them.
  void TearDown() override {
    for (const char* name : {kName, kOther}) {
      platform::WriteProfileText(SAVED_SECTION, name, nullptr);
      platform::WriteMachineRegistryText(SAVED_REGISTRY_KEY, name, nullptr);
    }
  }
  static constexpr const char* kName = "VornTestSetting";
  static constexpr const char* kOther = "VornTestSettingOther";
  ProfileRegistryStore store_;
};

TEST_F(ProfileRegistryStoreTest, WriteGoesToBothAndTheRegistryWinsOnRead) {
  std::string out;
  EXPECT_EQ(store_.ReadSavedSetting(kName, &out, "fallback", 256), 0);
  EXPECT_EQ(out, "fallback");

  ASSERT_EQ(store_.WriteSavedSetting(kName, "/S /J"), 1);
  std::string profile, registry;
  ASSERT_TRUE(platform::ReadProfileText(SAVED_SECTION, kName, &profile, 256));
  EXPECT_EQ(profile, "/S /J");
  ASSERT_EQ(platform::ReadMachineRegistryText(SAVED_REGISTRY_KEY, kName, &registry, 256),
            platform::RegistryRead::FOUND);
  EXPECT_EQ(registry, "/S /J");

  // The registry's value replaces the profile's.
  ASSERT_TRUE(platform::WriteProfileText(SAVED_SECTION, kName, "from the profile"));
  // The profile now differs, yet the read returns the registry's value and 1.
  EXPECT_EQ(store_.ReadSavedSetting(kName, &out, "", 256), 1);
  EXPECT_EQ(out, "/S /J");
}

TEST_F(ProfileRegistryStoreTest, ProfileAloneOrARegistryValueTooLongGivesTheProfileAndZero) {
  ASSERT_TRUE(platform::WriteProfileText(SAVED_SECTION, kOther, "profile only"));
  std::string out;
  EXPECT_EQ(store_.ReadSavedSetting(kOther, &out, "fallback", 256), 0);
  EXPECT_EQ(out, "profile only");

  // 15 characters do not fit in 15 bytes with the terminating zero: the profile's value stays.
  ASSERT_TRUE(platform::WriteMachineRegistryText(SAVED_REGISTRY_KEY, kOther, "123456789012345"));
  // With size 15 the 15-character registry value cannot fit, so the profile's value comes back
  // with 0; size 16 fits it and returns 1.
  EXPECT_EQ(store_.ReadSavedSetting(kOther, &out, "", 15), 0);
  EXPECT_EQ(out, "profile only");
  EXPECT_EQ(store_.ReadSavedSetting(kOther, &out, "", 16), 1);
  EXPECT_EQ(out, "123456789012345");
}
#endif  // _WIN32

}  // namespace
}  // namespace vorn
