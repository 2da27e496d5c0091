/*
 * Tests opening a movie stored inside a larger file, named either as "path|offset" or with a
 * leading ':' for an offset inside the player's own program file, where that name comes from
 * switch text written into the program's switch area. Every embedded open must decode frame for
 * frame like the same movie opened from a plain file. Every failure must leave both the movie and
 * the file handle empty, with the expected error text. The name parser and the closing card's
 * link, opening from memory and centring are checked too.
 */
#include "player/embedded.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/movie.h"
#include "player/closing_card.h"
#include "player/settings.h"
#include "player/switch_area.h"
#include "player_movies.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

// Byte i is (i * 31 + seed) mod 256: seed 3 gives 3, 34, 65, ... The tests rely on such filler
// never reading as a movie.
std::vector<uint8_t> Junk(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

// a is taken by value, so the caller's vector is left unchanged.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class EmbeddedTest : public ::testing::Test {
 protected:
  // The movie is built once per test and decoded from its own plain file; expected_ holds those
  // five frames as the reference for every embedded open.
  void SetUp() override {
    test::ResetPendingSettings();
    spec_ = test::PictureMovie(5, 48, 32, 'i', false);
    movie_bytes_ = BuildMovie(spec_);
    const std::string plain = dir_.Write("plain.vrn", movie_bytes_);
    VornMovie* movie = OpenMovie(plain.c_str(), 0);
    ASSERT_NE(movie, nullptr) << LastError();
    expected_ = test::DecodeOnThisThread(movie);
    CloseMovie(movie);
    ASSERT_EQ(expected_.size(), 5u);
  }
  void TearDown() override { test::ResetPendingSettings(); }

  // Opens the name and checks that the movie there plays frame for frame as the plain file.
  void ExpectPlays(const std::string& name, const std::string& program, uint32_t flags,
                   uint32_t base) {
    // base is the offset the reader adds to every position in the movie. The last two checks
    // require CloseEmbedded to clear both the movie and the file handle.
    EmbeddedMovie embedded = OpenEmbedded(name, flags, program);
    ASSERT_NE(embedded.movie, nullptr) << name << ": " << LastError();
    EXPECT_NE(embedded.file, platform::INVALID_FILE);
    EXPECT_EQ(embedded.movie->reader.base_offset, base);
    EXPECT_EQ(test::DecodeOnThisThread(embedded.movie), expected_) << name;
    CloseEmbedded(&embedded);
    EXPECT_EQ(embedded.movie, nullptr);
    EXPECT_EQ(embedded.file, platform::INVALID_FILE);
  }

  test::TempDir dir_;
  MovieSpec spec_;
  std::vector<uint8_t> movie_bytes_;
  std::vector<std::vector<uint8_t>> expected_;
};

TEST_F(EmbeddedTest, MovieAtAnOffsetInsideAnotherFile) {
  const std::string data =
      dir_.Write("movie.dat", Join(Join(Junk(4096, 3), movie_bytes_), Junk(777, 5)));
  // The movie sits after 4096 filler bytes and before 777 more, so trailing bytes must not disturb
  // it. The second open puts a blank after the '|', which the parser skips.
  ExpectPlays(data + "|4096", "", 0, 4096);
  // Streaming without the preload, through the read-ahead ring.
  ExpectPlays(data + "| 4096", "", OPEN_NO_PREFILL | OPEN_NO_READ_THREAD, 4096);
}

TEST_F(EmbeddedTest, SelfPlayingCopyNamesItsOwnFileInItsSwitchText) {
  // The movie follows 97792 filler bytes, the offset the switch text below names.
  const std::string program = dir_.Write("vornplay", Join(Junk(97792, 9), movie_bytes_));
  char* area = ProgramSwitchArea();
  // The area is restored before the first assertion, so a failing assertion cannot leave the
  // patched text behind for later tests.
  std::string saved(area, SWITCH_AREA_CHARS);
  EXPECT_EQ(ProgramSwitchText(), "");  // the program as built carries no switches
  const char* text = ":97792 /b2";
  std::memcpy(area, text, std::strlen(text));
#ifdef _WIN32
  // The Windows program reads its string resource instead of the area (the bundle test patches
  // that); the area's text is read the same way.
  const std::string switches = ResourceSwitchText(area, SWITCH_AREA_CHARS);
#else
  const std::string switches = ProgramSwitchText();
#endif
  std::memcpy(area, saved.data(), SWITCH_AREA_CHARS);
  ASSERT_EQ(switches, ":97792 /b2");
  // The marker just before the area must be left intact by the write and the restore.
  EXPECT_EQ(
      std::memcmp(area - SWITCH_AREA_MARKER_CHARS, SWITCH_AREA_MARKER, SWITCH_AREA_MARKER_CHARS),
      0);

  // Started without arguments: the switch text alone makes the line.
  std::string line = BuildCommandLine(switches, "", false);
  CancelSwitches(&line);
  PlayerSettings settings;
  // "/b2" sets BufferOpenOptions to 2; the rest of the line is left for TakeFileName.
  ParseSwitches(&line, &settings, {1280, 1024, false, nullptr});
  EXPECT_EQ(settings.BufferOpenOptions, 2u);
  ASSERT_FALSE(NeedsHelp(line));
  std::string name;
  ASSERT_TRUE(TakeFileName(&name, &line));
  EXPECT_EQ(name, ":97792");
  ASSERT_TRUE(IsEmbeddedName(name));
  // The open flags come from the parsed switches, as the player itself would use them.
  ExpectPlays(name, program, settings.open_flags, 97792);

  // The same copy with other bytes at that offset.
  const std::string broken = dir_.Write("broken", Junk(97792 + 5000, 1));
  // Same offset, other bytes: the program opens but no movie is found there, and nothing is left
  // open.
  EmbeddedMovie embedded = OpenEmbedded(name, 0, broken);
  EXPECT_EQ(embedded.movie, nullptr);
  EXPECT_EQ(embedded.file, platform::INVALID_FILE);
  EXPECT_STREQ(LastError(), "Not a Vorn file.");
}

TEST_F(EmbeddedTest, FailuresLeaveTheirText) {
  const std::string data = dir_.Write("movie.dat", Join(Junk(100, 3), movie_bytes_));
  // The ':' name fails at the program, which does not exist. For the others, the file opens but no
  // movie is found: 0 lands on the filler, 99999999 lies past the end, and -5 gives the same text.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {":100", "Error opening EXE file."},
      {dir_.File("missing.dat") + "|100", "Error opening file."},
      {data + "|-5", "Not a Vorn file."},
      {data + "|0", "Not a Vorn file."},
      {data + "|99999999", "Not a Vorn file."},
  };
  for (const auto& [name, text] : cases) {
    EmbeddedMovie embedded = OpenEmbedded(name, 0, dir_.File("no-such-program"));
    EXPECT_EQ(embedded.movie, nullptr) << name;
    EXPECT_EQ(embedded.file, platform::INVALID_FILE) << name;
    EXPECT_STREQ(LastError(), text) << name;
  }
}

TEST(EmbeddedName, FileAndOffset) {
  struct Case {
    const char* name;
    bool embedded;
    const char* path;
    int64_t offset;
    const char* error;
  };
  // The program path is used only for ':' names, which skip blanks and tabs, accept '+' and stop
  // at the first non-digit ("+8x" gives 8). A '|' name splits at the first '|', so "a|b|7" gives
  // path "a" and offset 0. Offsets above 32 bits are kept. A name with neither form is not
  // embedded.
  const std::vector<Case> cases = {
      {":97792", true, "/opt/vornplay", 97792, "Error opening EXE file."},
      {": \t12", true, "/opt/vornplay", 12, "Error opening EXE file."},
      {":+8x", true, "/opt/vornplay", 8, "Error opening EXE file."},
      {"dir/movie.dat|4096", true, "dir/movie.dat", 4096, "Error opening file."},
      {"a|b|7", true, "a", 0, "Error opening file."},
      {"big.dat|3000000000", true, "big.dat", 3000000000, "Error opening file."},
      {"movie.vrn", false, "movie.vrn", 0, "Error opening file."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEmbeddedName(c.name), c.embedded) << c.name;
    const EmbeddedName parsed = ParseEmbeddedName(c.name, "/opt/vornplay");
    EXPECT_EQ(parsed.path, c.path) << c.name;
    EXPECT_EQ(parsed.offset, c.offset) << c.name;
    EXPECT_STREQ(parsed.error_text, c.error) << c.name;
  }
}

TEST(ClosingCard, ImageLinkAndPlace) {
  EXPECT_EQ(ClosingCardLink(), std::string(MAKER_SITE) + "?from=vornplay&ver=1.9L");
  // A card of the right shape opens from memory.
  test::ResetPendingSettings();
  MovieSpec card = test::PictureMovie(1, CLOSING_CARD_WIDTH, CLOSING_CARD_HEIGHT, 'i', false);
  card.rate_num = 10;
  card.rate_den = 1;
  const std::vector<uint8_t> bytes = BuildMovie(card);
  // The bytes are copied into 32-bit words so the card's memory is 4-byte aligned; the byte count
  // stays exact.
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  VornMovie* movie = OpenClosingCard(
      {reinterpret_cast<const uint8_t*>(words.data()), static_cast<uint32_t>(bytes.size())});
  ASSERT_NE(movie, nullptr) << LastError();
  EXPECT_EQ(movie->width, CLOSING_CARD_WIDTH);
  EXPECT_EQ(movie->height, CLOSING_CARD_HEIGHT);
  EXPECT_EQ(movie->frame_count, 1u);
  CloseMovie(movie);

  // With a 224x252 card, as the exact case implies, (640 - 224) / 2 = 208 and (480 - 252) / 2 =
  // 114.
  const CardPosition centred = CentreClosingCard(0, 0, 640, 480);
  EXPECT_EQ(centred.x, 208);
  EXPECT_EQ(centred.y, 114);
  const CardPosition exact = CentreClosingCard(4, 6, 224, 252);
  EXPECT_EQ(exact.x, 4);
  EXPECT_EQ(exact.y, 6);
}

}  // namespace
}  // namespace vorn
