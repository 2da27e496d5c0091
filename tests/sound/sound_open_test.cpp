// Opening a movie's sound tracks on a driver, and closing them.
#include <gtest/gtest.h>

#include <vector>

#include "base/format.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "support/fake_sound.h"
#include "support/movies.h"

namespace vorn {
namespace {

using test::FakeDevices;

class SoundOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    test::ResetFakeDevices();
    ASSERT_EQ(SelectSoundDriver(test::FakeSoundEntry), 1);
  }
  void TearDown() override {
    for (VornMovie* movie : movies_) CloseMovie(movie);
    test::ResetFakeDevices();
    test::ResetPendingSettings();
  }
  VornMovie* Open(const MovieSpec& spec, uint32_t flags = 0) {
    memory_.emplace_back();
    VornMovie* movie =
        test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(spec), flags, &memory_.back());
    if (movie) movies_.push_back(movie);
    return movie;
  }
  void Close(VornMovie* movie) {
    std::erase(movies_, movie);
    CloseMovie(movie);
  }

  test::TempDir dir_;
  std::vector<VornMovie*> movies_;
  std::vector<std::vector<uint32_t>> memory_;
};

TEST(SoundTrackRules, PlaybackRateTailFrameAndLead) {
  struct Rate {
    uint32_t track, num, den, file_num, file_den, expected;
  };
  const Rate rates[] = {
      {22050, 50, 1, 25, 1, 44100},        // twice the frame rate, twice the sample rate
      {22050, 0, 0, 25, 1, 22050},         // as fast as possible: the track's own rate
      {22050, 30000, 1001, 25, 1, 26434},  // 26433.57 rounds to nearest
      {11025, 24, 1, 25, 1, 10584},
      {44100, 100, 1, 10, 1, 256000},            // limited
      {65535, 0xFFFFFFFF, 1, 1, 1, 256000},      // no 32-bit overflow on the way
      {22050, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0},  // far below one sample a second
  };
  for (const Rate& r : rates) {
    EXPECT_EQ(SoundPlaybackRate(r.track, r.num, r.den, r.file_num, r.file_den), r.expected)
        << r.track << " at " << r.num << "/" << r.den;
  }

  EXPECT_EQ(SoundTailFrame(100, 25, 1), 82);  // 75/4 = 18 frames are the last 3/4 second
  EXPECT_EQ(SoundTailFrame(10, 25, 1), -8);   // a short movie is all tail
  EXPECT_EQ(SoundTailFrame(100, 1, 1), 100);  // 3/4 frame rounds to none
  EXPECT_LT(SoundTailFrame(100, 0xFFFFFFFF, 1), -1000000);

  EXPECT_EQ(SoundLeadBytes(2, 44100, 0, 1000000), 132300u);   // 750 ms of 16-bit stereo
  EXPECT_EQ(SoundLeadBytes(1, 22050, 100, 1000000), 28664u);  // 650 ms, down to a multiple of 4
  EXPECT_EQ(SoundLeadBytes(2, 44100, 800, 1000000), 0u);
  EXPECT_EQ(SoundLeadBytes(2, 44100, -2000000000, 1000000), 1000000u - 16);
  EXPECT_EQ(SoundLeadBytes(2, 44100, 0, 4096), 4096u - 16);
}

// Tracks are opened in the order of the requested ids; those that cannot play are dropped and the
// records and the index list stay packed. Each kept track has its ring, decoder and core fields.
TEST_F(SoundOpen, OpensRequestedTracksInOrderAndDropsTheUnplayable) {
  test::SoundMovieOptions o;
  o.frames = 30;
  o.tracks = {
      {0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0},       // file track 0
      {0, TRACK_STEREO | TRACK_16BIT | 22050, 7},              // no sound bits
      {0, TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025, 5},     // 8-bit stereo
      {200000, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 9},  // ring > 2 s
  };
  const uint32_t ids[] = {5, 7, 9, 0};
  SetOpenTracks(4, ids);
  VornMovie* movie = Open(test::SoundMovieSpec(o), OPEN_PENDING_TRACKS);
  ASSERT_NE(movie, nullptr);

  ASSERT_EQ(movie->open_track_count, 2u);
  EXPECT_EQ(movie->open_track_index[0], 2u);
  EXPECT_EQ(movie->open_track_index[1], 0u);
  EXPECT_EQ(movie->sound_running, 1u);
  EXPECT_EQ(OpenSoundTrackCount(), 2u);
  ASSERT_EQ(FakeDevices().size(), 2u);

  struct Expect {
    uint32_t rate, channels, hint;
    uint32_t eight_bit;
  };
  const Expect expect[] = {{11025, 2, 11025 * 4 / 2, 1}, {22050, 1, 22050 * 2 / 2, 0}};
  for (uint32_t i = 0; i < 2; ++i) {
    const SoundTrack& t = movie->tracks[i];
    const Expect& e = expect[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(FakeDevices()[i]->sample_rate, e.rate);
    EXPECT_EQ(FakeDevices()[i]->channels, e.channels);
    EXPECT_EQ(t.ring_size, TrackBufferBytes(e.hint));
    ASSERT_NE(t.ring_start, nullptr);
    EXPECT_EQ(t.ring_end, t.ring_start + t.ring_size);
    EXPECT_EQ(t.ring_read, t.ring_start);
    EXPECT_EQ(t.ring_write, t.ring_start);
    EXPECT_NE(t.decoder, nullptr);
    EXPECT_EQ(t.track_rate, e.rate);
    EXPECT_EQ(t.eight_bit, e.eight_bit);
    EXPECT_EQ(t.alignment_mask, 0xFFFFFFFFu);  // the driver left it 0
    EXPECT_EQ(t.tail_frame, 30 - 18);
    EXPECT_EQ(t.lead_bytes, SoundLeadBytes(e.channels, e.rate, 0, t.ring_size));
    EXPECT_EQ(t.speed_factor, 0x10000u);
  }

  // No other driver while tracks play; closing gives every device back.
  EXPECT_EQ(SelectSoundDriver([](void*) -> SoundOpenTrackFn { return nullptr; }), 0);
  Close(movie);
  EXPECT_EQ(OpenSoundTrackCount(), 0u);
  for (const auto& device : FakeDevices()) EXPECT_TRUE(device->closed);
}

TEST_F(SoundOpen, AFrameRateOverrideChangesTheSoundsSpeed) {
  test::SoundMovieOptions o;
  o.frames = 4;
  o.tracks = {{88200, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0}};  // a ring of over a second
  SetOpenFrameRate(50, 1);
  VornMovie* movie = Open(test::SoundMovieSpec(o), OPEN_PENDING_RATE);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->open_track_count, 1u);
  EXPECT_EQ(FakeDevices()[0]->sample_rate, 44100u);
  // The sound lead is counted at the playback rate.
  EXPECT_EQ(movie->tracks[0].lead_bytes, (44100u * 2 * 750 / 1000) & ~3u);
}

TEST_F(SoundOpen, ARefusingDeviceLeavesTheMovieSilent) {
  test::FakeDeviceOptions refuse;
  refuse.refuse = true;
  test::SetFakeDeviceOptions(refuse);
  VornMovie* movie = Open(test::SoundMovieSpec({}));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->open_track_count, 0u);
  EXPECT_EQ(movie->sound_running, 0u);
  EXPECT_EQ(movie->tracks[0].speed_factor, 0x10000u);
  EXPECT_EQ(movie->tracks[0].ring_start, nullptr);
  EXPECT_EQ(OpenSoundTrackCount(), 0u);
}

// The sound service runs while a movie with sound needs it and stops with its last client; a
// driver that needs no service gets none.
TEST_F(SoundOpen, SoundServiceFollowsTheMoviesThatNeedIt) {
  ASSERT_EQ(SoundService(), nullptr);
  VornMovie* first = Open(test::SoundMovieSpec({}));
  VornMovie* second = Open(test::SoundMovieSpec({}));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ServiceThread* service = SoundService();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(first->sound_service, service);
  EXPECT_EQ(second->sound_service, service);
  EXPECT_EQ(service->client_count, 2u);
  EXPECT_NE(first->sound_client.client_mutex, nullptr);
  Close(first);
  EXPECT_EQ(SoundService(), service);
  EXPECT_EQ(service->client_count, 1u);
  Close(second);
  EXPECT_EQ(SoundService(), nullptr);

  test::FakeDeviceOptions own_feeding;
  own_feeding.no_service = 1;
  test::SetFakeDeviceOptions(own_feeding);
  VornMovie* movie = Open(test::SoundMovieSpec({}));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->open_track_count, 1u);
  EXPECT_EQ(SoundService(), nullptr);
  EXPECT_EQ(movie->sound_client.client_mutex, nullptr);
}

}  // namespace
}  // namespace vorn
