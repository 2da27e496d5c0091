// The driver list and the chosen-buffer protocol its drivers share.
#include "sound/sound_drivers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/null_driver.h"
#include "support/fake_sound.h"

namespace vorn {
namespace {

TEST(SoundDrivers, ListNamesEveryDriverOnceWithItsEntry) {
  std::vector<std::string> names;
  for (const SoundDriverInfo& d : SoundDriverList()) {
    names.push_back(d.name);
    EXPECT_NE(d.entry, nullptr) << d.name;
    EXPECT_GT(std::strlen(d.description), 0u) << d.name;
    EXPECT_EQ(FindSoundDriver(d.name), &d);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dsound", "waveout", "wav", "null"}));
  EXPECT_EQ(FindSoundDriver("wav")->demand_only, 1u);
  EXPECT_EQ(FindSoundDriver("null")->demand_only, 0u);
  EXPECT_EQ(FindSoundDriver("nothing"), nullptr);
  EXPECT_EQ(FindSoundDriver(nullptr), nullptr);
}

// Get and submit work only between a readiness yes and the submit; a second submit is refused.
TEST(SoundDrivers, NullDeviceKeepsTheChosenBufferProtocol) {
  test::HandClock clock;
  NullDeviceOptions options;
  options.buffer_count = 2;
  options.start_buffers = 1;
  SoundTrack track;
  ASSERT_EQ(NullSoundEntry(&options)(&track, 8000, 16, 1, 0, nullptr), 1);
  const SoundDriver& driver = track.driver;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(driver.SoundGetBuffer(&track, &data, &size), 0);
  EXPECT_EQ(driver.SoundSubmit(&track, 0), 0);
  ASSERT_EQ(driver.SoundReady(&track), 1);
  ASSERT_EQ(driver.SoundGetBuffer(&track, &data, &size), 1);
  EXPECT_EQ(size, 800u);                               // 50 ms of 8000 Hz 16-bit mono
  EXPECT_EQ(driver.SoundSubmit(&track, size + 1), 0);  // more than the buffer holds
  EXPECT_EQ(driver.SoundSubmit(&track, size), 1);
  EXPECT_EQ(driver.SoundSubmit(&track, size), 0);
  ASSERT_EQ(driver.SoundReady(&track), 1);
  EXPECT_EQ(driver.SoundSubmit(&track, size), 1);
  EXPECT_EQ(driver.SoundReady(&track), 0);  // both buffers queued

  // The device plays them in 100 ms of its clock and then reports that it ran dry.
  clock.Advance(99);
  EXPECT_EQ(driver.SoundReady(&track), 1);
  EXPECT_EQ(track.starved, 0u);
  clock.Advance(1);
  EXPECT_EQ(driver.SoundReady(&track), 1);
  EXPECT_EQ(track.starved, 1u);
  EXPECT_EQ(NullDeviceOf(&track)->underruns, 1u);
  driver.SoundCloseTrack(&track);
  EXPECT_EQ(track.device_on, 0u);
  NullDeviceOptions defaults;
  NullSoundEntry(&defaults);
}

}  // namespace
}  // namespace vorn
