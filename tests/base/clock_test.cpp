#include "base/clock.h"

#include <gtest/gtest.h>

#include "platform/time.h"

namespace vorn {
namespace {

// Time sources moved by hand: a counter at 1000 counts a second, so counts are milliseconds.
uint64_t counter_frequency = 1000;
uint64_t counter_value = 0;
uint32_t tick_value = 0;
uint32_t multimedia_value = 0;
uint64_t Frequency() {
  return counter_frequency;
}
uint64_t Counter() {
  return counter_value;
}
uint32_t Tick() {
  return tick_value;
}
uint32_t Multimedia() {
  return multimedia_value;
}
const ClockSources manual = {Frequency, Counter, Tick, Multimedia};

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    counter_frequency = 1000;
    counter_value = 5000000;
    tick_value = 777;
    multimedia_value = 0;
    SetClockSources(&manual);
  }
  void TearDown() override { SetClockSources(nullptr); }
  uint32_t Advance(uint64_t counts, uint32_t ticks) {
    counter_value += counts;
    tick_value += ticks;
    return Clock();
  }
};

TEST_F(ClockTest, FollowsTheCounterFromZero) {
  EXPECT_EQ(Clock(), 0u);
  EXPECT_EQ(Advance(16, 16), 16u);
  EXPECT_EQ(Advance(100, 90), 116u);  // small disagreements: the counter wins
  EXPECT_EQ(ClockDrift(), 0);
}

TEST_F(ClockTest, CounterJumpIsCorrectedByTheTickCountAndTheDriftKept) {
  Clock();
  EXPECT_EQ(Advance(1000, 16), 16u);
  EXPECT_EQ(ClockDrift(), -984);
  EXPECT_EQ(Advance(50, 50), 66u);
  EXPECT_EQ(Advance(20, 20), 86u);
  EXPECT_EQ(ClockDrift(), -984);
  // A counter that stalls is corrected the other way.
  EXPECT_EQ(Advance(0, 500), 586u);
  EXPECT_EQ(ClockDrift(), -484);
}

TEST_F(ClockTest, CorrectionStartsAbove200Milliseconds) {
  const struct {
    uint64_t counts;
    uint32_t ticks, result;
  } cases[] = {{216, 16, 216}, {217, 16, 16}, {0, 200, 0}, {0, 201, 201}};
  for (const auto& c : cases) {
    SetClockSources(&manual);
    Clock();
    EXPECT_EQ(Advance(c.counts, c.ticks), c.result) << c.counts << " " << c.ticks;
  }
}

TEST_F(ClockTest, NeverRunsBackwards) {
  Clock();
  EXPECT_EQ(Advance(100, 100), 100u);
  counter_value -= 150;  // the counter steps back, within the tolerance of the tick count
  EXPECT_EQ(Clock(), 100u);
  EXPECT_EQ(Advance(0, 0), 100u);
  EXPECT_EQ(Advance(160, 10), 110u);  // onwards from the state before the backward reading
}

TEST_F(ClockTest, WrapsAroundLikeAnUnsigned32BitCount) {
  Clock();
  EXPECT_EQ(Advance(0x7FFFFF80u, 0x7FFFFF80u), 0x7FFFFF80u);
  EXPECT_EQ(Advance(0x7FFFFF80u, 0x7FFFFF80u), 0xFFFFFF00u);
  EXPECT_EQ(Advance(0x200, 0x200), 0x100u);
}

TEST_F(ClockTest, WithoutCounterItIsTheMultimediaTimer) {
  counter_frequency = 0;
  SetClockSources(&manual);
  multimedia_value = 12345;
  EXPECT_EQ(Clock(), 12345u);
  multimedia_value = 12000;  // taken as it comes
  EXPECT_EQ(Clock(), 12000u);
}

TEST_F(ClockTest, CounterOfNanosecondsDoesNotOverflow) {
  counter_frequency = 1000000000;
  SetClockSources(&manual);
  Clock();
  // A year of nanoseconds, in steps the tick count agrees with.
  for (int i = 0; i < 365; ++i) Advance(86400ull * 1000000000ull, 86400000u);
  EXPECT_EQ(Clock(), static_cast<uint32_t>(365ull * 86400000ull));
  EXPECT_EQ(ClockDrift(), 0);
}

TEST(ClockSystem, AdvancesWithRealTime) {
  SetClockSources(nullptr);
  const uint32_t start = Clock();
  platform::SleepMs(20);
  const uint32_t elapsed = Clock() - start;
  EXPECT_GE(elapsed, 15u);
  EXPECT_LT(elapsed, 10000u);
}

}  // namespace
}  // namespace vorn
