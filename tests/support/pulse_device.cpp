#include "support/pulse_device.h"

#include <fstream>

#include "platform/time.h"

namespace vorn::test {

std::string PulseDevice::Shell(const std::string& line) const {
  const CommandResult r = RunCommand(dir_, {"sh", "-c", line});
  if (r.status == 0) return "";
  return r.err.empty() ? "exit status " + std::to_string(r.status) : r.err;
}

uint64_t PulseDevice::RecordedBytes() const {
  std::ifstream file(recording_, std::ios::binary | std::ios::ate);
  return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

PulseDevice::PulseDevice(const TempDir& dir, uint32_t rate, uint32_t channels) : dir_(dir) {
  socket_ = dir.File("pulse.socket");
  runtime_ = dir.File("pulse-run");
  recording_ = dir.File("pulse-played.raw");
  const std::string fifo = dir.File("pulse-played.fifo");
  if (!Shell("command -v pulseaudio").empty()) {
    error_ = "pulseaudio is not installed (Debian: pulseaudio)";
    return;
  }
  // --daemonize returns once the server is ready. No configuration files are read (-n): the
  // socket and the sink are all the server has, and it never exits on its own. The pipe sink
  // keeps the system clock's pace, and a played sample reaches the pipe once and for good (a
  // recording of a sink's monitor can lose or repeat stretches when the sink rewinds).
  const std::string home = dir.File("pulse-home");
  const std::string started = Shell(
      "mkdir -p -m 700 '" + runtime_ + "' '" + home + "' && XDG_RUNTIME_DIR='" + runtime_ +
      "' HOME='" + home +
      "' pulseaudio --daemonize=yes -n --exit-idle-time=-1 --use-pid-file=yes --disable-shm=yes "
      "--log-target=file:'" +
      dir.File("pulse.log") + "' -L 'module-native-protocol-unix socket=" + socket_ +
      " auth-anonymous=1' -L 'module-pipe-sink sink_name=vorn_played file=" + fifo +
      " format=s16le rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
      " use_system_clock_for_timing=yes'");
  if (!started.empty()) {
    error_ = "the PulseAudio server did not start: " + started;
    return;
  }
  server_ = true;
  if (!Shell("cat '" + fifo + "' >'" + recording_ + "' 2>/dev/null & echo $! >'" + recording_ +
             ".pid'")
           .empty()) {
    error_ = "cannot read the sink's pipe";
    return;
  }
  reader_ = true;
  // The sink plays silence while nothing else plays: samples in the file show that it runs.
  for (int i = 0; i < 100 && RecordedBytes() == 0; ++i) platform::SleepMs(50);
  if (RecordedBytes() == 0) error_ = "the PulseAudio sink plays nothing";
}

PulseDevice::~PulseDevice() {
  if (server_) Shell("XDG_RUNTIME_DIR='" + runtime_ + "' pulseaudio --kill");
  if (reader_) Shell("kill $(cat '" + recording_ + ".pid') 2>/dev/null; true");
}

std::vector<std::string> PulseDevice::Environment() const {
  // 100 ms of buffering at the server: a player that is late for a moment on a busy machine
  // still finds its samples there (with the clients' shortest buffers the sink plays silence).
  return {"PULSE_SERVER=unix:" + socket_, "SDL_AUDIODRIVER=pulseaudio", "PULSE_LATENCY_MSEC=100"};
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
