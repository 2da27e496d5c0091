#pragma once
// How well playback keeps up: the figures of a whole playback (the summary shown at the end) and
// of the last second or so (the statistics line drawn while playing), taken from the counters the
// movie core and its reader keep, and the texts made of them.
#include <cstdint>
#include <string>

namespace vorn {

struct VornMovie;

// The playback summary, collected when the user quits or the list ends.
struct SummaryRecord {
  uint32_t width, height;  // displayed size
  uint32_t playback_time;  // ms since the first completed frame
  uint32_t file_rate_num, file_rate_den;
  uint32_t rate_num, rate_den;  // as played; 0/0 = as fast as possible
  uint32_t open_time;
  uint32_t frame_count;
  uint32_t frames_played;
  uint32_t frames_not_decoded;  // always 0: late frames are decoded, only not shown
  uint32_t skipped_blits;
  uint32_t sound_skips;
  uint32_t blit_time;
  uint32_t read_time;  // ms inside the reader's buffered reads
  uint32_t video_time;
  uint32_t audio_time;
  uint32_t idle_read_time;
  uint32_t background_read_time;
  uint32_t device_speed;  // bytes per second of the file reads
  uint32_t slowest_time;
  uint32_t second_slowest_time;
  uint32_t slowest_frame;
  uint32_t second_slowest_frame;
  uint32_t average_data_rate;   // bytes per second
  uint32_t average_frame_size;  // bytes
  uint32_t memory_total;
  uint32_t ring_size;
  uint32_t highest_buffered;
  uint32_t peak_data_rate;  // the read estimate, bytes per second
  uint32_t peak_data_rate_frame;
};
static_assert(sizeof(SummaryRecord) == 31 * 4);

// The figures of the recent window (up to a second of completed frames).
struct RecentStats {
  uint32_t frame;  // last completed frame
  uint32_t rate_num, rate_den;
  uint32_t frames;  // frames in the window
  uint32_t ms;      // window length, at least 1
  uint32_t video_time, audio_time, read_time, idle_read_time, background_read_time, blit_time;
  uint32_t target_fill, buffered;
  uint32_t data_rate;  // bytes per second of the window's frames
};
static_assert(sizeof(RecentStats) == 14 * 4);

// Fills the summary of the movie at clock time `now` (closing its blit period first).
SummaryRecord CollectSummary(VornMovie* movie, uint32_t now);
// Fills the recent figures at clock time `now` (closing the blit period first).
RecentStats CollectRecentStats(VornMovie* movie, uint32_t now);

// "1 millisecond", "250 milliseconds", "1 minute 1 second", "1 hour 2 minutes"...
std::string DurationText(uint32_t ms);

// The summary box text; empty when no frame was played (the box is then not shown). The blitting
// style name and the video mode are the display buffer's.
std::string SummaryText(const SummaryRecord& summary, const char* style_name, uint32_t screen_width,
                        uint32_t screen_height, uint32_t screen_depth);
inline constexpr const char* SUMMARY_TITLE = "Vorn Playback Summary";

// The statistics line: "Fr: 12, FPS: 25.0, Buf: 100%, ...".
std::string StatsLineText(const RecentStats& stats);

// The text measured to size the statistics band: the widest line the band has to hold.
inline constexpr const char* STATS_TEMPLATE =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, "
    "Rate: 1000000";

// The statistics band above the video: given the client size and the video position, the measured
// template width and the text height, where the window's client area, the video and the band go.
struct StatsBandLayout {
  int32_t client_width, client_height;
  int32_t pos_x, pos_y;  // video position inside the client area
  int32_t band_left, band_top, band_right, band_bottom;
};
StatsBandLayout LayOutStatsBand(int32_t client_width, int32_t client_height, int32_t pos_x,
                                int32_t pos_y, int32_t template_width, int32_t text_height);

}  // namespace vorn
