#pragma once
// The one-line progress bar of the long-running commands, on standard error.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace vorn::tool {

// Shows "vorn COMMAND: frame N/TOTAL [####....]  P%", redrawn when the percentage changes; with a
// total of 0 (not known beforehand) just the count, redrawn every 10 frames.
class Progress {
 public:
  Progress(const char* command, bool shown, uint32_t total)
      : command_(command), shown_(shown), total_(total) {}
  ~Progress() { Finish(); }
  void Update(uint32_t done) {
    if (!shown_) return;
    if (total_ == 0) {
      if (done % 10 != 0) return;
      std::fprintf(stderr, "\rvorn %s: frame %" PRIu32, command_, done);
    } else {
      const uint32_t percent = static_cast<uint32_t>(uint64_t{done} * 100 / total_);
      if (percent == percent_ && done != total_) return;
      percent_ = percent;
      char bar[41];
      const uint32_t filled = percent * 40 / 100;
      for (uint32_t i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
      bar[40] = '\0';
      std::fprintf(stderr, "\rvorn %s: frame %" PRIu32 "/%" PRIu32 " [%s] %3" PRIu32 "%%", command_,
                   done, total_, bar, percent);
    }
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  const char* command_;
  bool shown_;
  uint32_t total_;
  uint32_t percent_ = 0xFFFFFFFFu;
  bool drawn_ = false;
};

}  // namespace vorn::tool
