#include "player/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/movie.h"

namespace vorn {
namespace {

// A movie record holding chosen figures, as the core leaves them after playing.
class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.width = 320;
    m_.height = 240;
    m_.frame_count = 100;
    m_.current_frame = 10;
    m_.last_completed_frame = 9;
    m_.file_rate_num = 30000;
    m_.file_rate_den = 1001;
    m_.rate_num = 25;
    m_.rate_den = 1;
    m_.decoded_count = 50;
    m_.first_completion_time = 1000;
    m_.open_time = 250;
    m_.skipped_blits = 3;
    m_.sound_skips = 1;
    m_.blit_time = 200;
    m_.video_time = 500;
    m_.audio_time = 300;
    m_.reader.call_time = 100;
    m_.reader.idle_read_time = 40;
    m_.reader.background_read_time = 60;
    m_.reader.bytes_read = 1000000;
    m_.reader.read_time = 499;
    m_.reader.ring_size = 262144;
    m_.reader.highest_buffered = 131072;
    m_.slowest_time = 80;
    m_.slowest_frame = 7;
    m_.second_slowest_time = 40;
    m_.second_slowest_frame = 9;
    m_.memory_total = 123456;
    m_.read_estimate = 40000;
    m_.read_estimate_frame = 4;
    // Frame i starts at 1000 + 1000 i; frame 1 is a key frame; the movie is 101008 bytes.
    for (uint32_t i = 0; i <= 100; ++i) index_.push_back(1000 + 1000 * i + (i % 25 == 0 ? 1 : 0));
    m_.frame_index = index_.data();
    m_.size_minus_8 = 101000;

    // A history of five snapshots, newest at position 2.
    m_.history_length = 5;
    m_.history_pos = 2;
    completion_ = {4800, 4840, 5000, 4700, 4760};
    video_ = {0, 1000, 1080, 0, 0};
    audio_ = {0, 2000, 2040, 0, 0};
    blit_ = {0, 300, 320, 0, 0};
    call_ = {0, 50, 55, 0, 0};
    idle_ = {0, 10, 15, 0, 0};
    back_ = {0, 7, 12, 0, 0};
    m_.history_completion_time = completion_.data();
    m_.history_video_time = video_.data();
    m_.history_audio_time = audio_.data();
    m_.history_blit_time = blit_.data();
    m_.history_call_time = call_.data();
    m_.history_idle_read_time = idle_.data();
    m_.history_background_read_time = back_.data();
    m_.reader.target_fill = 65536;
    m_.reader.buffered = 65536;
  }

  VornMovie m_{};
  std::vector<uint32_t> index_;
  std::vector<uint32_t> completion_, video_, audio_, blit_, call_, idle_, back_;
};

TEST_F(StatisticsTest, SummaryTextHoldsEveryFigure) {
  const SummaryRecord s = CollectSummary(&m_, 3000);
  EXPECT_EQ(s.playback_time, 2000u);
  EXPECT_EQ(s.device_speed, 2000000u);
  EXPECT_EQ(s.average_frame_size, 1000u);
  EXPECT_EQ(s.peak_data_rate_frame, 5u);
  EXPECT_EQ(SummaryText(s, "DIB Section", 1280, 1024, 32),
            "Video: 320 x 240 at 29.9 frames/sec\n"
            "Total frames: 100\n"
            "\n"
            "Total frames played: 50\n"
            "Frame rate played: 25.0 frames/sec\n"
            "Frame rate obtained: 25.0 frames/sec\n"
            "Skipped frames: 0\n"
            "Skipped blits: 3\n"
            "Sound skips: 1\n"
            "\n"
            "Percentage spent decompressing video: 25.0\n"
            "Percentage spent decompressing audio: 15.0\n"
            "Percentage spent blitting: 10.0\n"
            "Percentage spent reading: 5.0\n"
            "Percentage spent reading while idle: 2.0\n"
            "Percentage spent reading in background: 3.0\n"
            "Speed of playback device: 2000000 bytes/sec\n"
            "\n"
            "Total playback time: 2 seconds\n"
            "Total open time: 250 milliseconds\n"
            "Slowest frame: 7 (12.5 frames/sec)\n"
            "Second slowest frame: 9 (25.0 frames/sec)\n"
            "\n"
            "Average data rate: 29970\n"
            "Average frame size: 1000\n"
            "Peak data rate: 40000 bytes/sec (frame: 5)\n"
            "\n"
            "Total memory used: 123456\n"
            "Total input memory: 262144\n"
            "Highest input memory used: 131072\n"
            "\n"
            "Blitting style: DIB Section\n"
            "Video mode: 1280 x 1024 at 32 bits\n");
}

TEST_F(StatisticsTest, SummaryEdgeCases) {
  // As fast as possible.
  m_.rate_num = m_.rate_den = 0;
  std::string text = SummaryText(CollectSummary(&m_, 3000), "", 0, 0, 0);
  EXPECT_NE(text.find("\nFrame rate played: As fast as possible\n"), std::string::npos) << text;

  // One frame played: no second-slowest line.
  m_.decoded_count = 1;
  text = SummaryText(CollectSummary(&m_, 3000), "", 0, 0, 0);
  EXPECT_EQ(text.find("Second slowest"), std::string::npos) << text;
  EXPECT_NE(text.find("(12.5 frames/sec)\n\nAverage data rate"), std::string::npos) << text;

  // Quit in the millisecond of the first frame: figures of a 1 ms playback, no division by 0.
  text = SummaryText(CollectSummary(&m_, 1000), "", 0, 0, 0);
  EXPECT_NE(text.find("Frame rate obtained: 1000.0 frames/sec"), std::string::npos) << text;

  // No frame played: no summary.
  m_.decoded_count = 0;
  EXPECT_EQ(SummaryText(CollectSummary(&m_, 3000), "", 0, 0, 0), "");

  // Hours of playback: shares beyond 32-bit products stay right.
  m_.decoded_count = 250000;
  m_.video_time = 5000000;
  m_.slowest_time = 0;
  text = SummaryText(CollectSummary(&m_, 1000 + 10000000), "", 0, 0, 0);
  EXPECT_NE(text.find("decompressing video: 50.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame rate obtained: 25.0 frames/sec"), std::string::npos) << text;
  EXPECT_NE(text.find("Total playback time: 2 hours 46 minutes"), std::string::npos) << text;
  EXPECT_NE(text.find("Slowest frame: 7 (1000.0 frames/sec)"), std::string::npos) << text;
}

TEST_F(StatisticsTest, StatsLineOverTheRecentWindow) {
  // Window of 4 frames (positions 2 back to 1) over 160 ms; frames 7-10 hold 4000 bytes.
  RecentStats r = CollectRecentStats(&m_, 5000);
  EXPECT_EQ(r.frames, 4u);
  EXPECT_EQ(r.ms, 160u);
  EXPECT_EQ(StatsLineText(r),
            "Fr: 9, FPS: 25.0, Buf: 100%, Vid: 50%, Aud: 25%, Blit: 12%, Read: 6%, Back: 3%, "
            "Rate: 29970");

  // Early in the movie the window is as long as the frames played.
  m_.current_frame = 2;
  m_.reader.buffered = 0;
  r = CollectRecentStats(&m_, 5000);
  EXPECT_EQ(r.frames, 1u);
  EXPECT_EQ(r.ms, 300u);  // position 3 holds 4700
  EXPECT_EQ(r.data_rate, 29970u);
  EXPECT_EQ(StatsLineText(r).substr(0, 30), "Fr: 9, FPS: 3.3, Buf: 0%, Vid:");

  // Two snapshots of the same time count as one millisecond.
  completion_[3] = 5000;
  r = CollectRecentStats(&m_, 5000);
  EXPECT_EQ(r.ms, 1u);
}

TEST(DurationText, UnitsAndPlurals) {
  const std::vector<std::pair<uint32_t, const char*>> cases = {
      {0, "0 milliseconds"},         {1, "1 millisecond"},
      {250, "250 milliseconds"},     {1000, "1 second"},
      {59999, "59 seconds"},         {60000, "1 minute 0 seconds"},
      {61000, "1 minute 1 second"},  {3599999, "59 minutes 59 seconds"},
      {3600000, "1 hour 0 minutes"}, {3725000, "1 hour 2 minutes"},
      {7260000, "2 hours 1 minute"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(DurationText(ms), text) << ms;
}

TEST(StatsBand, NarrowVideoWidensTheWindowAndMovesRight) {
  // A 224-pixel video under a band of 611 pixels moves right by 193 rounded down to 4.
  StatsBandLayout l = LayOutStatsBand(224, 252, 0, 0, 603, 16);
  EXPECT_EQ(l.client_width, 611);
  EXPECT_EQ(l.client_height, 268);
  EXPECT_EQ(l.pos_x, 192);
  EXPECT_EQ(l.pos_y, 16);
  EXPECT_EQ(l.band_top, 0);
  EXPECT_EQ(l.band_bottom, 16);
  EXPECT_EQ(l.band_right, 611);
  // A wide video keeps its width; the band starts at the video's old top.
  l = LayOutStatsBand(1024, 720, 8, 40, 603, 16);
  EXPECT_EQ(l.client_width, 1024);
  EXPECT_EQ(l.pos_x, 8);
  EXPECT_EQ(l.pos_y, 56);
  EXPECT_EQ(l.band_top, 40);
  EXPECT_EQ(l.band_bottom, 56);
}

}  // namespace
}  // namespace vorn
