// Feeding the decoded sound to the devices while a movie plays in hand-driven time: what the
// devices get, underruns and the resynchronisation after them, the frame clock following the
// device's speed, pausing, and switching sound off and on.
#include "core/sound_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "io/service.h"
#include "platform/time.h"
#include "support/fake_sound.h"
#include "support/movies.h"

namespace vorn {
namespace {

using test::FakeDevice;
using test::FakeDevices;

class SoundFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    test::ResetFakeDevices();
    ASSERT_EQ(SelectSoundDriver(test::FakeSoundEntry), 1);
  }
  void TearDown() override {
    CloseMovie(movie_);
    test::ResetFakeDevices();
    test::ResetPendingSettings();
  }

  // Opens the movie with the devices fed only from the stepping calls (so that the test sees them
  // alone), and decodes frame 1.
  void Open(const MovieSpec& spec, test::FakeDeviceOptions device = {}, uint32_t flags = 0) {
    spec_ = spec;
    device.no_service = 1;
    test::SetFakeDeviceOptions(device);
    movie_ = test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(spec), flags, &memory_);
    ASSERT_NE(movie_, nullptr);
    ASSERT_GE(movie_->open_track_count, 1u);
    ASSERT_EQ(DecodeBegin(movie_, clock_.Now()), movie_);
    DecodeFrame(movie_, DECODE_PART_LUMA | DECODE_PART_OTHER);
  }

  // One frame of the application's routine, copying the completed frame.
  void PlayFrame() { test::PlayFrameOnHandClock(movie_, clock_, true); }
  void PlayFrames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) PlayFrame();
  }
  // Idles for a while (the devices keep being fed, nothing is decoded).
  void Idle(uint32_t ms) { test::IdleOnHandClock(movie_, clock_, ms); }
  FakeDevice& Device(uint32_t i = 0) { return *FakeDevices()[i]; }

  test::HandClock clock_;
  test::TempDir dir_;
  MovieSpec spec_;
  std::vector<uint32_t> memory_;
  VornMovie* movie_ = nullptr;
};

// Played from start to end, each device gets every decoded byte in order (an 8-bit device each
// sample's high byte + 128): whole buffers, cut to the driver's alignment, until the last three
// quarters of a second, where the rest is flushed in partial buffers.
TEST_F(SoundFeed, DevicesGetEveryDecodedByteInOrder) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t device_bits;
    uint32_t alignment_mask;
    uint32_t buffer_bytes = 0;
  };
  const Case cases[] = {
      {"16-bit mono", TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0, 0},
      {"8-bit stereo", TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025, 0, 0},
      {"16-bit track on an 8-bit device", TRACK_TRANSFORM_REAL | TRACK_16BIT | 44100, 8, 0},
      {"aligned to 256 bytes", TRACK_TRANSFORM_DCT | TRACK_16BIT | TRACK_STEREO | 22050, 0, ~0xFFu},
      // The mask counts device bytes: 1000-byte buffers take 768 bytes, 1536 of the ring.
      {"8-bit device aligned to 256 bytes", TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 8, ~0xFFu,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SoundMovieOptions o;
    o.frames = 40;
    o.tracks = {{0, c.format, 0}};
    test::FakeDeviceOptions device;
    device.device_bits = c.device_bits;
    device.alignment_mask = c.alignment_mask;
    device.buffer_bytes = c.buffer_bytes;
    Open(test::SoundMovieSpec(o), device);
    PlayFrames(40);
    const uint32_t underruns = Device().underruns;
    Idle(2000);  // the devices take the rest

    const FakeDevice& d = Device();
    const std::vector<uint8_t> pcm = test::DecodedTrackPcm(spec_, 0);
    ASSERT_EQ(pcm.size(),
              size_t{40} * (o.tracks[0].format & TRACK_STEREO ? 4 : 2) * TrackRate(c.format) / 25);
    const bool eight_bit = d.bits == 8;
    EXPECT_EQ(d.played, eight_bit ? test::EightBitPcm(pcm) : pcm);
    bool tail_seen = false;
    for (const FakeDevice::Submit& s : d.submits) {
      if (s.frame <= movie_->tracks[0].tail_frame) {
        EXPECT_FALSE(tail_seen);
        EXPECT_EQ(s.bytes, d.buffer_bytes & (c.alignment_mask ? c.alignment_mask : ~0u));
      } else {
        tail_seen = true;
        EXPECT_LE(s.bytes, d.buffer_bytes);
      }
    }
    EXPECT_TRUE(tail_seen);
    EXPECT_EQ(underruns, 0u);
    EXPECT_EQ(movie_->sound_skips, 0u);
    CloseMovie(movie_);
    movie_ = nullptr;
    test::ResetFakeDevices();
  }
}

// A device that runs dry before the last three quarters of a second counts one sound skip: the
// devices are reopened behind a ring primed with the sound lead's silence. In the tail an underrun
// is the natural end and counts nothing.
TEST_F(SoundFeed, AnUnderrunCountsASoundSkipAndRestartsBehindSilence) {
  struct Case {
    uint32_t stall_after;  // frames played before the stall
    uint32_t skips;
  };
  for (const Case c : {Case{10, 1}, Case{45, 0}}) {
    SCOPED_TRACE(c.stall_after);
    test::SoundMovieOptions o;
    o.frames = 50;  // tail after frame 32
    Open(test::SoundMovieSpec(o));
    PlayFrames(c.stall_after);
    ASSERT_EQ(Device().underruns, 0u);
    // Nothing is decoded for 600 ms: more than the device holds, less than a resync by lateness.
    clock_.Advance(600);
    ShouldWait(movie_);
    EXPECT_EQ(Device().underruns, 1u);
    EXPECT_EQ(movie_->tracks[0].starved, 1u);
    const size_t mark = Device().played.size();
    PlayFrame();
    EXPECT_EQ(movie_->tracks[0].starved, 0u);
    EXPECT_EQ(movie_->sound_skips, c.skips);
    if (c.skips) {
      EXPECT_EQ(Device().set_on_calls, 2u);  // off, then on again
      PlayFrames(20);
      const uint32_t lead = movie_->tracks[0].lead_bytes;
      ASSERT_GE(Device().played.size(), mark + lead);
      EXPECT_TRUE(std::all_of(Device().played.begin() + mark, Device().played.begin() + mark + lead,
                              [](uint8_t b) { return !b; }));
    }
    CloseMovie(movie_);
    movie_ = nullptr;
    test::ResetFakeDevices();
  }
}

// The frame clock runs at the speed the first device really plays at.
TEST_F(SoundFeed, FrameClockFollowsTheDevicesSpeed) {
  for (uint32_t permille : {1000u, 500u, 2000u}) {
    SCOPED_TRACE(permille);
    test::SoundMovieOptions o;
    o.frames = 200;
    test::FakeDeviceOptions device;
    device.play_permille = permille;
    Open(test::SoundMovieSpec(o), device);
    EXPECT_EQ(movie_->tracks[0].speed_factor, 0x10000u * 1000 / permille);
    const uint32_t start = clock_.Now();
    PlayFrames(51);  // 50 frame periods after the first frame
    const uint32_t took = clock_.Now() - start;
    EXPECT_NEAR(took, 2000.0 * 1000 / permille, 45.0);
    EXPECT_EQ(movie_->sound_skips, 0u);
    EXPECT_EQ(Device().underruns, 0u);
    CloseMovie(movie_);
    movie_ = nullptr;
    test::ResetFakeDevices();
  }
}

// Pausing pauses every device (nothing is fed meanwhile) and resuming goes on where it stopped.
TEST_F(SoundFeed, PauseStopsFeedingTheDevices) {
  test::SoundMovieOptions o;
  o.frames = 60;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0},
              {0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 11025, 1}};
  const uint32_t ids[] = {0, 1};
  SetOpenTracks(2, ids);
  Open(test::SoundMovieSpec(o), {}, OPEN_PENDING_TRACKS);
  ASSERT_EQ(movie_->open_track_count, 2u);
  PlayFrames(10);
  EXPECT_EQ(Pause(movie_, 1), 1u);
  const size_t submits = Device(0).submits.size();
  Idle(3000);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Device(i).pause_calls, 1u);
    EXPECT_TRUE(Device(i).paused);
  }
  EXPECT_EQ(Device(0).submits.size(), submits);
  EXPECT_EQ(Pause(movie_, 0), 0u);
  EXPECT_FALSE(Device(0).paused);
  PlayFrames(10);
  EXPECT_GT(Device(0).submits.size(), submits);
  EXPECT_EQ(movie_->sound_skips, 0u);
}

// Sound off empties every track's ring and primes it with the sound lead of silence (not at the
// movie's very start); sound on restarts the frame clock.
TEST_F(SoundFeed, SoundOffPrimesEveryRingWithTheLead) {
  test::SoundMovieOptions o;
  o.frames = 30;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0},
              {0, TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025, 1}};
  const uint32_t ids[] = {0, 1};
  SetOpenTracks(2, ids);
  test::FakeDeviceOptions device;
  device.start_buffers = 100;  // never starts: nothing runs dry while the test looks
  device.buffer_count = 1;     // and takes little: the rings keep sound queued
  Open(test::SoundMovieSpec(o), device, OPEN_PENDING_TRACKS);

  // At the very start the rings are only emptied.
  EXPECT_EQ(SoundOnOff(movie_, 0), 0);
  EXPECT_EQ(movie_->sound_running, 0u);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(RingQueuedBytes(&movie_->tracks[i]), 0u);
  EXPECT_EQ(SoundOnOff(movie_, 1), 1);
  EXPECT_EQ(movie_->sound_running, 1u);

  PlayFrames(5);
  for (uint32_t i = 0; i < 2; ++i) {
    SoundTrack* t = &movie_->tracks[i];
    ASSERT_GT(RingQueuedBytes(t), 0u) << i;
    std::fill(t->ring_start, t->ring_end, uint8_t{0x55});
  }
  ASSERT_NE(movie_->timing_base_time, 0u);
  EXPECT_EQ(SoundOnOff(movie_, 0), 0);
  for (uint32_t i = 0; i < 2; ++i) {
    SoundTrack* t = &movie_->tracks[i];
    ASSERT_EQ(RingQueuedBytes(t), t->lead_bytes) << i;
    const uint32_t read = static_cast<uint32_t>(t->ring_read - t->ring_start);
    for (uint32_t k = 0; k < t->lead_bytes; ++k) {
      ASSERT_EQ(t->ring_start[(read + k) % t->ring_size], 0) << i << " at " << k;
    }
    EXPECT_EQ(t->ring_start[(read + t->ring_size - 1) % t->ring_size], 0x55) << i;
  }
  EXPECT_EQ(SoundOnOff(movie_, 1), 1);
  EXPECT_EQ(movie_->timing_base_time, 0u);
}

// Between the application's stepping calls the sound service thread feeds the devices.
TEST_F(SoundFeed, TheSoundServiceFeedsBetweenSteppingCalls) {
  test::SoundMovieOptions o;
  o.frames = 5;
  o.frame_bytes = 8000;  // more than one device buffer in the first frame
  test::SetFakeDeviceOptions({});
  movie_ =
      test::OpenBytes(test::Source::MEMORY, dir_, BuildMovie(test::SoundMovieSpec(o)), 0, &memory_);
  ASSERT_NE(movie_, nullptr);
  ASSERT_NE(movie_->sound_service, nullptr);
  ASSERT_EQ(DecodeBegin(movie_, clock_.Now()), movie_);
  DecodeFrame(movie_, DECODE_PART_LUMA | DECODE_PART_OTHER);
  DecodeEnd(clock_.Now(), movie_);  // the first frame's completion feeds nothing itself
  size_t submitted = 0;
  for (int wait = 0; wait < 300 && submitted == 0; ++wait) {
    platform::SleepMs(10);
    LockClient(&movie_->sound_client);
    submitted = Device().submits.size();
    UnlockClient(&movie_->sound_client);
  }
  EXPECT_GT(submitted, 0u);
}

// A feed that can hand over nothing (an alignment that leaves no byte, a single byte for an 8-bit
// device) leaves the ring as it is and returns instead of submitting empty buffers forever.
TEST_F(SoundFeed, AFeedThatCanHandOverNothingReturns) {
  test::SoundMovieOptions o;
  o.frames = 100;
  o.tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0}};
  test::FakeDeviceOptions device;
  device.alignment_mask = 0xFFFF0000u;  // more than a buffer: nothing passes outside the tail
  Open(test::SoundMovieSpec(o), device);
  PlayFrames(5);
  EXPECT_TRUE(Device().submits.empty());
  EXPECT_GT(RingQueuedBytes(&movie_->tracks[0]), movie_->tracks[0].feed_unit);
  CloseMovie(movie_);
  movie_ = nullptr;
  test::ResetFakeDevices();

  o.frames = 10;  // all tail
  device = {};
  device.device_bits = 8;
  Open(test::SoundMovieSpec(o), device);
  PlayFrames(1);
  SoundTrack* t = &movie_->tracks[0];
  t->ring_read = t->ring_write = t->ring_start + 11;  // one byte, odd-aligned
  t->ring_write += 1;
  const size_t submits = Device().submits.size();
  FeedSound(movie_);
  EXPECT_EQ(Device().submits.size(), submits);
  EXPECT_EQ(RingQueuedBytes(t), 1u);
}

// A device that holds what it gets (it never starts playing), fed from a ring whose contents and
// positions the test sets: ring byte k is k * 7 + 3.
class FeedByHand : public SoundFeed {
 protected:
  void SetUp() override {
    SoundFeed::SetUp();
    test::SoundMovieOptions o;
    o.frames = 100;  // frame 1 lies well before the tail
    test::FakeDeviceOptions device;
    device.start_buffers = 1000;
    Open(test::SoundMovieSpec(o), device);
    DecodeEnd(clock_.Now(), movie_);  // the feed waits for the first completed frame
    track_ = &movie_->tracks[0];
    ASSERT_LE(movie_->current_frame, track_->tail_frame);
    for (uint32_t k = 0; k < track_->ring_size; ++k) track_->ring_start[k] = uint8_t(k * 7 + 3);
  }
  // Puts `queued` bytes in the ring, starting at ring offset `read`.
  void Queue(uint32_t read, uint32_t queued) {
    track_->ring_read = track_->ring_start + read;
    track_->ring_write = track_->ring_start + (read + queued) % track_->ring_size;
  }
  std::vector<uint8_t> RingBytes(uint32_t from, uint32_t count) const {
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < count; ++k)
      bytes.push_back(uint8_t((from + k) % track_->ring_size * 7 + 3));
    return bytes;
  }
  SoundTrack* track_ = nullptr;
};

// Before the tail a device is handed whole feed units only: exactly one unit queued is not more
// than one unit, so nothing goes out until more is decoded.
TEST_F(FeedByHand, ExactlyOneFeedUnitQueuedWaitsForMore) {
  const uint32_t unit = track_->feed_unit;
  ASSERT_EQ(unit, Device().buffer_bytes);
  Queue(1000, unit);
  FeedSound(movie_);
  EXPECT_TRUE(Device().submits.empty());
  EXPECT_EQ(RingQueuedBytes(track_), unit);
  Queue(1000, unit + 2);
  FeedSound(movie_);
  ASSERT_EQ(Device().submits.size(), 1u);
  EXPECT_EQ(Device().submits[0].bytes, unit);
  EXPECT_EQ(Device().played, RingBytes(1000, unit));
  EXPECT_EQ(RingQueuedBytes(track_), 2u);
}

// A feed that takes the ring's bytes up to exactly its end leaves the read position at the ring's
// start, where the next feed goes on.
TEST_F(FeedByHand, AFeedEndingAtTheRingEndWrapsTheReadPosition) {
  const uint32_t unit = track_->feed_unit;
  const uint32_t size = track_->ring_size;
  ASSERT_GT(size, 3 * unit);
  Queue(size - unit, unit + 100);
  FeedSound(movie_);
  ASSERT_EQ(Device().submits.size(), 1u);
  EXPECT_EQ(track_->ring_read, track_->ring_start);
  EXPECT_EQ(RingQueuedBytes(track_), 100u);
  track_->ring_write = track_->ring_start + unit + 100;
  FeedSound(movie_);
  ASSERT_EQ(Device().submits.size(), 2u);
  EXPECT_EQ(track_->ring_read, track_->ring_start + unit);
  EXPECT_EQ(Device().played, RingBytes(size - unit, 2 * unit));
}

// The sound still held counts in whole milliseconds rounded up, so that a player waiting for it to
// play out never closes a device that holds less than a millisecond.
TEST_F(FeedByHand, HeldSoundCountsAnyByteLeft) {
  static uint32_t held_bytes;
  uint32_t (*const held)(SoundTrack*) = track_->driver.SoundHeldBytes;
  const int32_t device_on = track_->device_on;
  track_->driver.SoundHeldBytes = [](SoundTrack*) { return held_bytes; };
  track_->device_on = 1;
  struct Case {
    uint32_t ring, device, ms;
  } cases[] = {{0, 0, 0}, {2, 0, 1}, {0, 1, 1}, {2, 2, 2}, {0, 44100, 1000}, {0, 44101, 1001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ring << " ring bytes, " << c.device << " device bytes");
    Queue(1000, c.ring);
    held_bytes = c.device;
    EXPECT_EQ(HeldSoundMs(movie_), c.ms);
  }
  track_->driver.SoundHeldBytes = held;
  track_->device_on = device_on;
  Queue(1000, 0);
}

// The silence added is measured in the ring's 16-bit samples at the device's rate, for any device.
TEST(PadSilence, AddsTheMissingLeadAndReportsItsLength) {
  std::vector<uint8_t> ring(4096, 0x77);
  SoundTrack t{};
  t.ring_start = ring.data();
  t.ring_end = ring.data() + ring.size();
  t.ring_size = 4096;
  t.sample_rate = 1000;
  t.channels = 2;
  t.lead_bytes = 1000;
  for (uint32_t bits : {16u, 8u}) {
    t.bits_per_sample = bits;
    t.eight_bit = bits == 8;
    t.ring_read = t.ring_write = ring.data() + 100;  // empty, read near the start: wraps back
    t.ring_write = ring.data() + 300;                // 200 bytes queued
    EXPECT_EQ(PadSilence(&t), 200u) << bits;         // 800 bytes = 200 ms of 16-bit stereo
    EXPECT_EQ(t.ring_read, ring.data() + 4096 - 700);
    EXPECT_EQ(RingQueuedBytes(&t), 1000u);
    EXPECT_EQ(std::count(ring.begin(), ring.end(), 0), 800);
    EXPECT_EQ(PadSilence(&t), 0u);  // enough queued already
    std::fill(ring.begin(), ring.end(), uint8_t{0x77});
  }
}

}  // namespace
}  // namespace vorn
