#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace vorn
