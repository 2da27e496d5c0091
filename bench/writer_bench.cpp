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

// Luma PSNR of the encoder's reconstruction against the source picture.
double LumaPsnr(const PictureEncoder& encoder, const ScenePicture& scene) {
  const PlaneEntry& e = encoder.Reconstruction().buffers[encoder.Reconstruction().current][0];
  std::vector<uint8_t> got;
  for (uint32_t y = 0; y < scene.height; ++y) {
    got.insert(got.end(), e.pixels + size_t{y} * e.stride,
               e.pixels + size_t{y} * e.stride + scene.width);
  }
  return Psnr(scene.y.data(), got.data(), got.size());
}

// Encoding the 1024x720 sample scene as a key picture at luma quantiser index state.range(0):
// bits per pixel and luma PSNR go with the time.
void BM_EncodeScene_Intra(benchmark::State& state) {
  const ScenePicture scene = SampleScene(1024, 720, 0);
  const EncoderSettings settings = SettingsForQuantiser(static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  double psnr = 0;
  for (auto _ : state) {
    PictureEncoder encoder(1024, 720, settings);
    std::vector<uint8_t> packet;
    if (!encoder.Encode(scene.Source(), true, &packet).empty()) state.SkipWithError("encode");
    bytes = packet.size();
    state.PauseTiming();
    psnr = LumaPsnr(encoder, scene);
    state.ResumeTiming();
  }
  state.counters["bits_per_pixel"] = bytes * 8.0 / (1024 * 720);
  state.counters["luma_psnr"] = psnr;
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
  double psnr = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PictureEncoder encoder(1024, 720, settings);
    std::vector<uint8_t> packet;
    if (!encoder.Encode(frames[0].Source(), true, &packet).empty()) state.SkipWithError("encode");
    bytes = 0;
    psnr = 0;
    state.ResumeTiming();
    for (uint32_t i = 1; i <= kInter; ++i) {
      if (!encoder.Encode(frames[i].Source(), false, &packet).empty())
        state.SkipWithError("encode");
      state.PauseTiming();
      bytes += packet.size();
      psnr += LumaPsnr(encoder, frames[i]);
      state.ResumeTiming();
    }
  }
  state.counters["bits_per_frame"] = bytes * 8.0 / kInter;
  state.counters["luma_psnr"] = psnr / kInter;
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
