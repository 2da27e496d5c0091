#include <benchmark/benchmark.h>

#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "support/picture_generator.h"

namespace vorn {
namespace {

// Writing one 1024x720 frame of the realistic sequence (trees fitted to the frame).
void BM_WriteRealisticFrame(benchmark::State& state) {
  const RealisticSequence sequence(1024, 720, 1);
  const PictureDesc frame = sequence.Frame(static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const PictureWriteResult r = WritePicture(frame, RealisticWriteOptions());
    bytes = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["packet_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteRealisticFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// PSNR of one plane of the encoder's reconstruction against the source plane.
double PlanePsnr(const PictureEncoder& encoder, int plane, const uint8_t* source, uint32_t width,
                 uint32_t height) {
  const PlaneEntry& e = encoder.Reconstruction().buffers[encoder.Reconstruction().current][plane];
  std::vector<uint8_t> got;
  for (uint32_t y = 0; y < height; ++y) {
    got.insert(got.end(), e.pixels + size_t{y} * e.stride, e.pixels + size_t{y} * e.stride + width);
  }
  return Psnr(source, got.data(), got.size());
}
double LumaPsnr(const PictureEncoder& encoder, const ScenePicture& scene) {
  return PlanePsnr(encoder, PLANE_LUMA, scene.y.data(), scene.width, scene.height);
}
// The mean of the two colour planes' PSNR.
double ChromaPsnr(const PictureEncoder& encoder, const ScenePicture& scene) {
  const uint32_t w = (scene.width + 1) / 2, h = (scene.height + 1) / 2;
  return (PlanePsnr(encoder, PLANE_CHROMA_FIRST, scene.cr.data(), w, h) +
          PlanePsnr(encoder, PLANE_CHROMA_SECOND, scene.cb.data(), w, h)) /
         2;
}

// Share of each block type among the blocks of the timed pictures (a scaled block counts once).
void ReportBlockShares(benchmark::State& state, const BlockCounts& counts) {
  static const char* const kNames[10] = {"skip",  "scaled", "motion", "run",     "residue",
                                         "intra", "fill",   "inter",  "pattern", "raw"};
  double total = 0;
  for (int t = 0; t < 10; ++t) total += static_cast<double>(counts[t]);
  for (int t = 0; t < 10; ++t) {
    if (counts[t]) state.counters[kNames[t]] = static_cast<double>(counts[t]) / total;
  }
}

// Encoding the 1024x720 sample scene as a key picture at luma quantiser index state.range(0):
// bits per pixel and luma PSNR go with the time.
void BM_EncodeScene_Intra(benchmark::State& state) {
  const ScenePicture scene = SampleScene(1024, 720, 0);
  const EncoderSettings settings = SettingsForQuantiser(static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  double psnr = 0, chroma = 0;
  BlockCounts counts{};
  for (auto _ : state) {
    PictureEncoder encoder(1024, 720, settings);
    std::vector<uint8_t> packet;
    if (!encoder.Encode(scene.Source(), true, &packet).empty()) state.SkipWithError("encode");
    bytes = packet.size();
    state.PauseTiming();
    psnr = LumaPsnr(encoder, scene);
    chroma = ChromaPsnr(encoder, scene);
    counts = encoder.Counts();
    state.ResumeTiming();
  }
  ReportBlockShares(state, counts);
  state.counters["bits_per_pixel"] = bytes * 8.0 / (1024 * 720);
  state.counters["luma_psnr"] = psnr;
  state.counters["chroma_psnr"] = chroma;
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodeScene_Intra)->DenseRange(0, 15, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene panning one pixel per frame: a key picture (not timed), then five inter pictures at
// the same quantiser; bits per inter picture and their mean luma PSNR.
void BM_EncodeScene_Inter(benchmark::State& state) {
  constexpr uint32_t kInter = 5;
  std::vector<ScenePicture> frames;
  for (uint32_t i = 0; i <= kInter; ++i) frames.push_back(SampleScene(1024, 720, i));
  const EncoderSettings settings = SettingsForQuantiser(static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  double psnr = 0, chroma = 0;
  BlockCounts last_counts{};
  for (auto _ : state) {
    state.PauseTiming();
    PictureEncoder encoder(1024, 720, settings);
    std::vector<uint8_t> packet;
    if (!encoder.Encode(frames[0].Source(), true, &packet).empty()) state.SkipWithError("encode");
    bytes = 0;
    psnr = 0;
    chroma = 0;
    const BlockCounts key_counts = encoder.Counts();
    state.ResumeTiming();
    for (uint32_t i = 1; i <= kInter; ++i) {
      if (!encoder.Encode(frames[i].Source(), false, &packet).empty())
        state.SkipWithError("encode");
      state.PauseTiming();
      bytes += packet.size();
      psnr += LumaPsnr(encoder, frames[i]);
      chroma += ChromaPsnr(encoder, frames[i]);
      state.ResumeTiming();
    }
    for (size_t t = 0; t < last_counts.size(); ++t) {
      last_counts[t] = encoder.Counts()[t] - key_counts[t];
    }
  }
  ReportBlockShares(state, last_counts);
  state.counters["bits_per_frame"] = bytes * 8.0 / kInter;
  state.counters["luma_psnr"] = psnr / kInter;
  state.counters["chroma_psnr"] = chroma / kInter;
  state.counters["fps"] = benchmark::Counter(kInter, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodeScene_Inter)
    ->Arg(2)
    ->Arg(4)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorn
