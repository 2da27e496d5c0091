// How smoothly the player plays: a 1024 x 720 movie at 30 frames per second with stereo sound,
// 20 seconds long, played by the player's own loop in a real window (run it on an X display: an
// Xvfb of its own through tools/scripts/smoothness.sh). Every picture the player puts on the
// window passes a recording display device, so the figures are those of the frames as shown:
//   frames_shown, dropped    frames put on the window, and the movie's frames that were not
//   interval_ms, jitter_ms   mean time between shown frames, and its standard deviation
//   worst_interval_ms        the longest gap between two shown frames
//   drift_ms                 last frame's time after the first minus the movie's own time between
//                            them: how far the pictures ended from the sound's timeline (the
//                            sound device plays at its nominal rate)
//   cpu_percent              processor time of the whole program (decode workers included)
//                            per wall-clock time, in percent of one processor
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_buffer.h"
#include "encode/movie_writer.h"
#include "encode/sample_movie.h"
#include "encode/sample_sound.h"
#include "encode/sound_encoder.h"
#include "player/main_loop.h"
#include "player/settings.h"

namespace vorn {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 720, kRate = 30, kSeconds = 20;
constexpr uint32_t kFrames = kRate * kSeconds;

using Instant = std::chrono::steady_clock::time_point;

// The system's GDI-like device, noting the time of every picture it puts on the window.
class RecordingGdi final : public platform::GdiDevice {
 public:
  explicit RecordingGdi(platform::GdiDevice* system) : system_(system) {}
  std::vector<Instant> shown;

  int32_t DisplayDepth(platform::Window* w) override { return system_->DisplayDepth(w); }
  bool ProbeScreenMasks(uint32_t* c, uint32_t* r) override {
    return system_->ProbeScreenMasks(c, r);
  }
  platform::MemoryDc* CreateMemoryDc(platform::Window* w) override {
    return system_->CreateMemoryDc(w);
  }
  void DeleteMemoryDc(platform::MemoryDc* dc) override { system_->DeleteMemoryDc(dc); }
  platform::DibSection* CreateDibSection(platform::MemoryDc* dc, const platform::DibInfo* info,
                                         uint8_t** bits) override {
    return system_->CreateDibSection(dc, info, bits);
  }
  void DeleteDibSection(platform::MemoryDc* dc, platform::DibSection* dib) override {
    system_->DeleteDibSection(dc, dib);
  }
  bool StretchToWindow(platform::Window* w, platform::MemoryDc* dc,
                       const platform::StretchRect* rects, uint32_t count) override {
    // One call per shown frame: its changed rectangles (at most eight) in one batch.
    const bool ok = system_->StretchToWindow(w, dc, rects, count);
    shown.push_back(std::chrono::steady_clock::now());
    return ok;
  }
  bool FillBlack(platform::Window* w, const platform::Rect& r) override {
    return system_->FillBlack(w, r);
  }
  uint32_t GetPixel(platform::Window* w, int32_t x, int32_t y) override {
    return system_->GetPixel(w, x, y);
  }
  void SetPixel(platform::Window* w, int32_t x, int32_t y, uint32_t c) override {
    system_->SetPixel(w, x, y, c);
  }
  bool ChangeDisplayMode(platform::Window* w, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t fields) override {
    return system_->ChangeDisplayMode(w, width, height, depth, fields);
  }
  void RestoreDisplayMode() override { system_->RestoreDisplayMode(); }

 private:
  platform::GdiDevice* system_;
};

// The movie: the realistic picture sequence at 30 frames per second with music.
std::string WriteMovie() {
  std::string error;
  MovieSpec spec = RealisticMovie(kFrames, 1, kWidth, kHeight, &error);
  spec.rate_num = kRate, spec.rate_den = 1;
  const SoundTrackCoding sound =
      EncodeSoundTrack(SampleMusic(44100, 2, kSeconds), SoundSettings{}, kFrames, kRate, 1);
  spec.tracks.push_back({sound.buffer_hint, sound.format, 0});
  for (uint32_t f = 0; f < kFrames; ++f) spec.frames[f].sound = {sound.packets[f]};
  const std::string path =
      (std::filesystem::temp_directory_path() / "vorn_smoothness.vrn").string();
  if (!error.empty() || !WriteFileBytes(path, BuildMovie(spec))) return "";
  return path;
}

ClosingCardBytes NoCard() {
  return {};
}

void BM_PlaySmoothly(benchmark::State& state) {
  const std::string movie = WriteMovie();
  if (movie.empty()) {
    state.SkipWithError("cannot write the movie");
    return;
  }
  platform::DisplaySystem* system = platform::SystemDisplay();
  RecordingGdi gdi(system->gdi);
  platform::DisplaySystem recording = {system->window, &gdi, system->direct_draw};
  for (auto _ : state) {
    gdi.shown.clear();
    SetDisplaySystem(&recording);
    PlayerEnvironment environment;
    environment.argument_names = true;
    environment.null_sound_fallback = true;
    environment.closing_card = NoCard;
    const std::clock_t cpu_start = std::clock();
    const Instant start = std::chrono::steady_clock::now();
    // -J: the window plays on without the keyboard focus (there is no window manager).
    const int32_t code = PlayerMain(environment, ArgumentsToCommandLine({"-J", movie}).text);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    SetDisplaySystem(nullptr);
    if (code != 0 || gdi.shown.size() < 2) {
      state.SkipWithError("the player did not play the movie");
      break;
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < gdi.shown.size(); ++i) {
      intervals.push_back(
          std::chrono::duration<double, std::milli>(gdi.shown[i] - gdi.shown[i - 1]).count());
    }
    double sum = 0, worst = 0;
    for (const double v : intervals) sum += v, worst = std::max(worst, v);
    const double mean = sum / intervals.size();
    double squares = 0;
    for (const double v : intervals) squares += (v - mean) * (v - mean);
    const double span =
        std::chrono::duration<double, std::milli>(gdi.shown.back() - gdi.shown.front()).count();
    state.counters["frames_shown"] = double(gdi.shown.size());
    state.counters["dropped"] = double(kFrames) - double(gdi.shown.size());
    state.counters["interval_ms"] = mean;
    state.counters["jitter_ms"] = std::sqrt(squares / intervals.size());
    state.counters["worst_interval_ms"] = worst;
    state.counters["drift_ms"] = span - (kFrames - 1) * 1000.0 / kRate;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
  }
  std::filesystem::remove(movie);
}
BENCHMARK(BM_PlaySmoothly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vorn
