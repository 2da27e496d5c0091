#include "support/pulse_device.h"

#include <fstream>

#include "platform/time.h"

namespace vorn::test {

std::string PulseDevice::Shell(const std::string& line) const {
  const CommandResult r = RunCommand(dir_, {"bash", "-c", line});
  if (r.status == 0) return "";
  return r.err.empty() ? "exit status " + std::to_string(r.status) : r.err;
}

uint64_t PulseDevice::RecordedBytes() const {
  std::ifstream file(recording_, std::ios::binary | std::ios::ate);
  return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

PulseDevice::PulseDevice(const TempDir& dir, uint32_t rate, uint32_t channels) : dir_(dir) {
  const std::string pulse = dir.File("pulse");
  recording_ = pulse + "/played.raw";
  // The shell scripts' own server, so that both kinds of test play to the same device.
  script_ = std::string(VORN_SCRIPTS_DIR) + "/pulse.sh";
  error_ =
      Shell("source '" + script_ + "' && start_pulse '" + pulse + "' " + std::to_string(rate) +
            " " + std::to_string(channels) + " && echo \"$PULSE_SERVER\" >'" + pulse + "/server'");
  if (!error_.empty()) {
    error_ = "no sound device to record: " + error_;
    return;
  }
  std::ifstream server(pulse + "/server");
  std::getline(server, server_);
}

PulseDevice::~PulseDevice() {
  Shell("source '" + script_ + "' && pulse_dir='" + dir_.File("pulse") + "' && stop_pulse");
}

std::vector<std::string> PulseDevice::Environment() const {
  // The client library keeps memory to the end, which a sanitizer build's leak check would count.
  return {"PULSE_SERVER=" + server_, "PULSE_LATENCY_MSEC=100", "SDL_AUDIODRIVER=pulseaudio",
          "LSAN_OPTIONS=suppressions=" VORN_SCRIPTS_DIR "/lsan-system.supp"};
}

void PulseDevice::StartCapture() {
  capture_start_ = RecordedBytes();
}

std::vector<uint8_t> PulseDevice::StopCapture() {
  // What the pipe still holds arrives within a moment.
  platform::SleepMs(300);
  std::vector<uint8_t> bytes = ReadFile(recording_);
  if (capture_start_ >= bytes.size()) return {};
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(capture_start_));
  return bytes;
}

}  // namespace vorn::test
