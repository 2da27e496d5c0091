// The WAV file driver: a movie stepped through every frame leaves exactly its decoded sound in a
// 16-bit PCM WAV file.
#include "sound/wav_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "support/fake_sound.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

class WavDriver : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetPendingSettings(); }
  void TearDown() override { test::ResetPendingSettings(); }

  // Opens the movie with the WAV driver writing to `output`, as fast as possible, and decodes
  // every frame in order.
  VornMovie* Play(const MovieSpec& spec, WavOutput* output) {
    WavSoundEntry(output);
    EXPECT_EQ(SelectSoundDriver(WavSoundEntry), 1);
    SetOpenFrameRate(0, 0);
    const std::string path = dir_.Write("movie.vrn", BuildMovie(spec));
    VornMovie* movie = OpenMovie(path.c_str(), OPEN_PENDING_RATE);
    if (!movie) return nullptr;
    for (uint32_t frame = 1; frame <= movie->frame_count; ++frame) {
      EXPECT_EQ(DecodeBegin(movie, Clock()), movie);
      DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
      DecodeEnd(Clock(), movie);
      if (frame < movie->frame_count) AdvanceFrame(movie);
    }
    FeedSound(movie);
    return movie;
  }

  test::TempDir dir_;
};

TEST_F(WavDriver, WritesTheDecodedSoundAsSixteenBitPcm) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t frames;
    uint32_t hint;         // 0: half a second
    uint32_t frame_bytes;  // 0: a frame period's sound
  };
  const Case cases[] = {
      {"16-bit mono", TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 30, 0, 0},
      {"8-bit stereo", TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025, 30, 0, 0},
      {"one frame", TRACK_TRANSFORM_REAL | TRACK_16BIT | TRACK_STEREO | 44100, 1, 0, 0},
      // One frame a second, so none is in the last three quarters of a second, with little sound
      // each: nothing waits for a fuller buffer.
      {"one frame a second", TRACK_TRANSFORM_DCT | TRACK_16BIT | 8000, 4, 16000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SoundMovieOptions o;
    o.frames = c.frames;
    o.tracks = {{c.hint, c.format, 0}};
    o.frame_bytes = c.frame_bytes;
    if (c.hint) o.rate_num = 1;
    const MovieSpec spec = test::SoundMovieSpec(o);
    WavOutput output;
    const std::string path = dir_.File("out.wav");
    output.path = path.c_str();
    VornMovie* movie = Play(spec, &output);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->open_track_count, 1u);
    EXPECT_EQ(movie->sound_client.client_mutex, nullptr);  // no sound service thread
    EXPECT_EQ(output.in_use, 1u);
    CloseMovie(movie);
    EXPECT_EQ(output.in_use, 0u);
    EXPECT_EQ(output.failed, 0u);

    const std::vector<uint8_t> pcm = test::DecodedTrackPcm(spec, 0);
    const std::vector<uint8_t> file = test::ReadFile(path);
    const uint32_t channels = TrackChannels(c.format), rate = TrackRate(c.format);
    ASSERT_EQ(file.size(), WAV_HEADER_BYTES + pcm.size());
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(Le32(file, 4), 36 + pcm.size());
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le16(file, 20), 1u);  // PCM
    EXPECT_EQ(Le16(file, 22), channels);
    EXPECT_EQ(Le32(file, 24), rate);
    EXPECT_EQ(Le32(file, 28), rate * channels * 2);
    EXPECT_EQ(Le16(file, 32), channels * 2);
    EXPECT_EQ(Le16(file, 34), 16u);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    EXPECT_EQ(Le32(file, 40), pcm.size());
    EXPECT_EQ(output.data_bytes, pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + WAV_HEADER_BYTES));
  }
}

// An output takes one track at a time; a file that cannot be created refuses the track and says
// why.
TEST_F(WavDriver, RefusesASecondTrackAndAFileItCannotCreate) {
  test::SoundMovieOptions o;
  o.frames = 3;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0},
              {0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 1}};
  const uint32_t ids[] = {1, 0};
  SetOpenTracks(2, ids);
  WavOutput output;
  const std::string path = dir_.File("two.wav");
  output.path = path.c_str();
  WavSoundEntry(&output);
  ASSERT_EQ(SelectSoundDriver(WavSoundEntry), 1);
  std::vector<uint32_t> memory;
  VornMovie* movie =
      test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(test::SoundMovieSpec(o)),
                      OPEN_PENDING_TRACKS, &memory);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->open_track_count, 1u);
  EXPECT_EQ(movie->open_track_index[0], 1u);
  CloseMovie(movie);

  const std::string missing = dir_.File("no/such/dir.wav");
  WavOutput broken;
  broken.path = missing.c_str();
  WavSoundEntry(&broken);
  movie =
      test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(test::SoundMovieSpec(o)), 0, &memory);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->open_track_count, 0u);
  EXPECT_EQ(broken.failed, 1u);
  EXPECT_EQ(broken.error, ENOENT);
  CloseMovie(movie);
}

}  // namespace
}  // namespace vorn
