#include "sound/sound_track.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorn {
namespace {

struct FakeState {
  int32_t chosen;
  uint32_t opened_rate;
};

int32_t FakeReady(SoundTrack* track) {
  return DriverState<FakeState>(track)->chosen >= 0;
}

int32_t FakeOpen(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                 VornMovie*) {
  std::memset(track, 0, sizeof(*track));
  track->sample_rate = rate;
  track->bits_per_sample = bits;
  track->channels = channels;
  DriverState<FakeState>(track)->opened_rate = rate;
  track->driver.SoundReady = FakeReady;
  return 1;
}

SoundOpenTrackFn FakeEntry(void*) {
  return FakeOpen;
}

// A driver reached through its entry fills the record and keeps private state inside it without
// touching the core's fields that follow.
TEST(SoundTrack, DriverEntryOpensTrackWithPrivateState) {
  SoundTrack track;
  std::memset(&track, 0xAB, sizeof(track));
  SoundSystemEntry entry = FakeEntry;
  SoundOpenTrackFn open = entry(nullptr);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open(&track, 44100, 16, 2, 0, nullptr), 1);
  EXPECT_EQ(track.ring_write, nullptr);
  EXPECT_EQ(track.sample_rate, 44100u);
  EXPECT_EQ(DriverState<FakeState>(&track)->opened_rate, 44100u);
  EXPECT_EQ(track.driver.SoundReady(&track), 1);
  EXPECT_EQ(track.driver.SoundCloseTrack, nullptr);
}

}  // namespace
}  // namespace vorn
