/*
 * Turns the counters kept by the movie core and its reader into the end-of-playback summary and
 * the running statistics line, and works out where the statistics band sits. CollectSummary and
 * CollectRecentStats each close the blit period at `now` first, then copy totals (or differences
 * between history ring snapshots) into plain records. SummaryText and StatsLineText only format
 * those records and never touch the movie. Rates and percentages stay integers, in tenths or whole
 * percents, computed through MulDiv so that the products are taken in 64 bits and a zero divisor
 * gives 0.
 */
#include "player/statistics.h"

#include <cstdarg>
#include <cstdio>

#include "base/format.h"
#include "core/movie.h"
#include "core/stepping.h"

namespace vorn {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures the length with a null buffer, then formats into a string of exactly that size; `again`
// is needed because the first vsnprintf consumes `args`, and size + 1 lets the terminator land in
// the string's own null slot. A negative length gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// a * b / c in 64 bits, as a 32-bit word; c = 0 gives 0.
uint32_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  return c == 0 ? 0 : static_cast<uint32_t>(a * b / c);
}

// A value in tenths as "12.3".
std::string Tenths(uint32_t tenths) {
  // 1234 gives "123.4".
  return Format("%u.%01u", tenths / 10, tenths % 10);
}

// 1 gives "1 second"; 0 and 2 take the plural, "0 seconds" and "2 seconds".
std::string Plural(uint32_t n, const char* unit) {
  return Format("%u %s%s", n, unit, n == 1 ? "" : "s");
}

}  // namespace

SummaryRecord CollectSummary(VornMovie* movie, uint32_t now) {
  SummaryRecord s{};
  CloseBlitPeriod(movie, now);
  const VornReader& reader = movie->reader;
  s.width = movie->width;
  s.height = movie->height;
  s.playback_time = now - movie->first_completion_time;
  s.file_rate_num = movie->file_rate_num;
  s.file_rate_den = movie->file_rate_den;
  s.rate_num = movie->rate_num;
  s.rate_den = movie->rate_den;
  s.open_time = movie->open_time;
  s.frame_count = movie->frame_count;
  s.frames_played = movie->decoded_count;
  s.frames_not_decoded = 0;
  s.skipped_blits = movie->skipped_blits;
  s.sound_skips = movie->sound_skips;
  s.blit_time = movie->blit_time;
  s.read_time = reader.call_time;
  s.video_time = movie->video_time;
  s.audio_time = movie->audio_time;
  s.idle_read_time = reader.idle_read_time;
  s.background_read_time = reader.background_read_time;
  // bytes * 1000 / ms gives bytes per second; the +1 keeps a zero read time from dividing by zero.
  // For example, 2,000,000 bytes in 999 ms gives 2,000,000,000 / 1000 = 2,000,000.
  s.device_speed = MulDiv(reader.bytes_read, 1000, uint64_t{reader.read_time} + 1);
  s.slowest_time = movie->slowest_time;
  s.second_slowest_time = movie->second_slowest_time;
  s.slowest_frame = movie->slowest_frame;
  s.second_slowest_frame = movie->second_slowest_frame;
  // The movie data is counted from the first frame's offset in the index, or from 0 when there is
  // no index.
  const uint32_t first_offset = movie->frame_index ? movie->frame_index[0] & INDEX_OFFSET_MASK : 0;
  const uint32_t data_bytes = movie->size_minus_8 - first_offset;
  // Bytes per frame times frames per second: 10,000,000 bytes over 250 frames at 25/1 gives
  // 10,000,000 * 25 / 250 = 1,000,000. With no frames the divisor is 0, so the result is 0.
  s.average_data_rate =
      MulDiv(data_bytes, movie->file_rate_num, uint64_t{movie->frame_count} * movie->file_rate_den);
  s.average_frame_size = movie->frame_count ? data_bytes / movie->frame_count : 0;
  s.memory_total = movie->memory_total;
  s.ring_size = reader.ring_size;
  s.highest_buffered = reader.highest_buffered;
  s.peak_data_rate = movie->read_estimate;
  // Reported one higher than the stored frame number.
  s.peak_data_rate_frame = movie->read_estimate_frame + 1;
  return s;
}

RecentStats CollectRecentStats(VornMovie* movie, uint32_t now) {
  RecentStats r{};
  CloseBlitPeriod(movie, now);
  const VornReader& reader = movie->reader;
  r.frame = static_cast<uint32_t>(movie->last_completed_frame);
  r.rate_num = movie->rate_num;
  r.rate_den = movie->rate_den;
  r.target_fill = reader.target_fill;
  r.buffered = BufferedBytes(&reader);
  r.ms = 1;
  const uint32_t length = movie->history_length;
  // With no history yet the record keeps zero figures and ms 1, so StatsLineText can still divide.
  if (length == 0 || !movie->history_completion_time) return r;

  // The window reaches back d snapshots: a second's worth, or as many frames as there are.
  const int64_t current = movie->current_frame;
  // Example: with a ring of length 26 and current frame 10, d = 9; at frame 0, d would be -1 and
  // is raised to 1.
  int64_t d = int64_t{length} - 1;
  if (current < int64_t{length} - 1) d = current - 1;
  if (d < 1) d = 1;
  const uint32_t newest = movie->history_pos;
  // Older snapshots lie d slots above history_pos, wrapping once at the ring's length. Each field
  // is a running total, so newest minus older is what the window used, and unsigned subtraction
  // also survives counter wrap.
  uint32_t older = newest + static_cast<uint32_t>(d);
  if (older >= length) older -= length;
  auto window = [&](const uint32_t* ring) { return ring[newest] - ring[older]; };
  r.frames = static_cast<uint32_t>(d);
  r.ms = window(movie->history_completion_time);
  if (r.ms == 0) r.ms = 1;
  r.video_time = window(movie->history_video_time);
  r.audio_time = window(movie->history_audio_time);
  r.read_time = window(movie->history_call_time);
  r.idle_read_time = window(movie->history_idle_read_time);
  r.background_read_time = window(movie->history_background_read_time);
  r.blit_time = window(movie->history_blit_time);
  // The index entries of frames current - d and current give the bytes of the window's frames.
  // With 40,000 bytes over 25 frames at 25/1 this comes to 40,000 bytes per second. The bounds
  // check keeps both reads inside frames 0..frame_count.
  if (movie->frame_index && current >= d && current <= int64_t{movie->frame_count}) {
    const uint32_t bytes = movie->frame_index[current] - movie->frame_index[current - d];
    r.data_rate = MulDiv(bytes, movie->file_rate_num, uint64_t(d) * movie->file_rate_den);
  }
  return r;
}

std::string DurationText(uint32_t ms) {
  // 61,000 ms gives "1 minute 1 second"; 3,720,000 ms gives "1 hour 2 minutes", since seconds are
  // dropped once hours are shown.
  if (ms < 1000) return Plural(ms, "millisecond");
  if (ms < 60000) return Plural(ms / 1000, "second");
  if (ms >= 3600000) {
    return Plural(ms / 3600000, "hour") + " " + Plural(ms % 3600000 / 60000, "minute");
  }
  return Plural(ms / 60000, "minute") + " " + Plural(ms % 60000 / 1000, "second");
}

std::string SummaryText(const SummaryRecord& s, const char* style_name, uint32_t screen_width,
                        uint32_t screen_height, uint32_t screen_depth) {
  if (s.frames_played == 0) return {};
  // A playback shorter than a millisecond counts as one.
  const uint64_t time = s.playback_time ? s.playback_time : 1;
  // The value as a share of the playback in tenths of a percent: 2,500 of 10,000 ms gives 250,
  // shown as "25.0".
  auto percent = [&](uint32_t value) { return Tenths(MulDiv(value, 1000, time)); };
  // A frame time in ms as tenths of frames per second: 40 ms gives 250, shown as "25.0".
  auto slowest_rate = [](uint32_t ms) { return Tenths(10000 / (ms ? ms : 1)); };

  // 30000/1001 gives 299, shown as "29.9".
  const std::string file_rate = Tenths(MulDiv(s.file_rate_num, 10, s.file_rate_den));
  const std::string played_rate = s.rate_num && s.rate_den
                                      ? Tenths(MulDiv(s.rate_num, 10, s.rate_den)) + " frames/sec"
                                      : std::string("As fast as possible");
  // 250 frames in 10,000 ms gives 250, shown as "25.0".
  const std::string obtained_rate = Tenths(MulDiv(s.frames_played, 10000, time));
  const std::string second_slowest =
      s.frames_played >= 2
          ? Format("Second slowest frame: %u (%s frames/sec)\n", s.second_slowest_frame,
                   slowest_rate(s.second_slowest_time).c_str())
          : std::string();

  // second_slowest carries its own '\n', so "%s\n" leaves one blank line before the average rate
  // whether that line is present or not.
  return Format(
      "Video: %u x %u at %s frames/sec\nTotal frames: %u\n\nTotal frames played: %u\nFrame rate "
      "played: %s\nFrame rate obtained: %s frames/sec\nSkipped frames: %u\nSkipped blits: "
      "%u\nSound skips: %u\n\nPercentage spent decompressing video: %s\nPercentage spent "
      "decompressing audio: %s\nPercentage spent blitting: %s\nPercentage spent reading: "
      "%s\nPercentage spent reading while idle: %s\nPercentage spent reading in background: "
      "%s\nSpeed of playback device: %u bytes/sec\n\nTotal playback time: %s\nTotal open time: "
      "%s\nSlowest frame: %u (%s frames/sec)\n%s\nAverage data rate: %u\nAverage frame size: "
      "%u\nPeak data rate: %u bytes/sec (frame: %u)\n\nTotal memory used: %u\nTotal input memory: "
      "%u\nHighest input memory used: %u\n\nBlitting style: %s\nVideo mode: %u x %u at %u bits\n",
      s.width, s.height, file_rate.c_str(), s.frame_count, s.frames_played, played_rate.c_str(),
      obtained_rate.c_str(), s.frames_not_decoded, s.skipped_blits, s.sound_skips,
      percent(s.video_time).c_str(), percent(s.audio_time).c_str(), percent(s.blit_time).c_str(),
      percent(s.read_time).c_str(), percent(s.idle_read_time).c_str(),
      percent(s.background_read_time).c_str(), s.device_speed,
      DurationText(s.playback_time).c_str(), DurationText(s.open_time).c_str(), s.slowest_frame,
      slowest_rate(s.slowest_time).c_str(), second_slowest.c_str(), s.average_data_rate,
      s.average_frame_size, s.peak_data_rate, s.peak_data_rate_frame, s.memory_total, s.ring_size,
      s.highest_buffered, style_name ? style_name : "", screen_width, screen_height, screen_depth);
}

std::string StatsLineText(const RecentStats& r) {
  const uint32_t ms = r.ms ? r.ms : 1;
  // Tenths of frames per second: 25 frames in 1000 ms gives 250, shown as "25.0".
  const uint32_t fps = MulDiv(r.frames, 10000, ms);
  // Tenths of a percent plus 5, divided by 10, rounds to a whole percent. For example, buffered
  // 49,999 with target 99,999 gives 500, then 505 / 10 = 50%. The +1s avoid division by zero and
  // make an empty target with an empty buffer read 100%.
  const uint32_t buffer =
      static_cast<uint32_t>((uint64_t{r.buffered} + 1) * 1000 / (uint64_t{r.target_fill} + 1) + 5) /
      10;
  auto share = [&](uint64_t value) { return MulDiv(value, 100, ms); };
  return Format(
      "Fr: %d, FPS: %u.%0u, Buf: %u%%, Vid: %u%%, Aud: %u%%, Blit: %u%%, Read: %u%%, Back: %u%%, "
      "Rate: %u",
      static_cast<int32_t>(r.frame), fps / 10, fps % 10, buffer, share(r.video_time),
      share(r.audio_time), share(r.blit_time), share(uint64_t{r.read_time} + r.idle_read_time),
      share(r.background_read_time), r.data_rate);
}

StatsBandLayout LayOutStatsBand(int32_t client_width, int32_t client_height, int32_t pos_x,
                                int32_t pos_y, int32_t template_width, int32_t text_height) {
  StatsBandLayout layout{};
  // When the client is narrower than the band, the client is widened to the band, and the video
  // moves right by half the difference, rounded down to a multiple of 4. A client of 301 against a
  // band of 508 moves the video by 103 & ~3 = 100.
  const int32_t band_width = template_width + 8;
  if (client_width < band_width) {
    pos_x += ((band_width - client_width) / 2) & ~3;
    client_width = band_width;
  }
  // The band spans the whole client width at the old video top; the video moves down by one text
  // height and the client grows by the same amount.
  layout.band_left = 0;
  layout.band_top = pos_y;
  layout.band_right = client_width;
  layout.band_bottom = pos_y + text_height;
  layout.client_width = client_width;
  layout.client_height = client_height + text_height;
  layout.pos_x = pos_x;
  layout.pos_y = pos_y + text_height;
  return layout;
}

}  // namespace vorn
