#pragma once
// A real-time sound device whose output a test can record: the PulseAudio server of
// tools/scripts/pulse.sh in the test's temporary directory, whose one sink keeps the system
// clock's pace and records every sample it plays. Programs started with Environment() play to it,
// through SDL's PulseAudio driver or Wine's.
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"

namespace vorn::test {

class PulseDevice {
 public:
  // A sink of 16-bit samples at `rate` Hz with `channels` channels. Samples in that format pass
  // through unchanged.
  PulseDevice(const TempDir& dir, uint32_t rate, uint32_t channels);
  ~PulseDevice();
  PulseDevice(const PulseDevice&) = delete;
  PulseDevice& operator=(const PulseDevice&) = delete;

  // Empty once the server runs and its samples arrive, else what went wrong.
  const std::string& error() const { return error_; }
  // NAME=VALUE words that send a program's sound to the sink (for `env`).
  std::vector<std::string> Environment() const;
  // Marks the start of a recording.
  void StartCapture();
  // The samples the sink played since StartCapture, silence included.
  std::vector<uint8_t> StopCapture();

 private:
  std::string Shell(const std::string& line) const;
  uint64_t RecordedBytes() const;

  const TempDir& dir_;
  std::string script_, recording_, server_, error_;
  uint64_t capture_start_ = 0;
};

}  // namespace vorn::test
