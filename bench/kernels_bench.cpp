// The kernel tables' entries at every instruction-set level the processor has, on fixed random
// input: the sound kernels per 2048-sample block, the picture kernels per 8x8 block.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "audio/audio_pcm.h"
#include "base/cpu.h"
#include "video/transform.h"
#include "video/video_kernels.h"

namespace vorn {
namespace {

// Indexed by IsaLevel, so its order must follow the enum from ISA_PLAIN up to ISA_LEVEL_COUNT.
const char* const kLevelNames[ISA_LEVEL_COUNT] = {"plain", "sse2", "avx2"};

// Registers one benchmark per level: a fresh table is filled by init with that level's features,
// and the lambda captures it by value, so each benchmark keeps its own table after the loop ends.
template <typename Table, typename Init, typename Body>
void RegisterLevels(const std::string& name, Init init, Body body) {
  for (uint32_t level = ISA_PLAIN; level < ISA_LEVEL_COUNT; ++level) {
    // Levels the processor cannot run are skipped, so a machine without AVX2 registers only the
    // plain and sse2 variants.
    if (!LevelUsable(static_cast<IsaLevel>(level))) continue;
    Table table;
    init(table, LevelFeatures(static_cast<IsaLevel>(level)));
    benchmark::RegisterBenchmark((name + "/" + kLevelNames[level]).c_str(),
                                 [table, body](benchmark::State& state) { body(table, state); });
  }
}

// The buffers are static because the benchmark lambdas capture nothing and run long after Register
// returns; the seed 5 gives the same input on every run.
int Register() {
  static std::vector<float> first(2048), second(2048);
  // pcm is twice the length of each input, and saved holds 2048 values for the crossfade.
  static std::vector<int16_t> pcm(4096), saved(2048);
  std::mt19937 random(5);
  // The range reaches beyond int16's -32768..32767.
  for (float& v : first) v = std::uniform_real_distribution<float>(-40000, 40000)(random);
  for (float& v : second) v = std::uniform_real_distribution<float>(-40000, 40000)(random);
  for (int16_t& v : saved) v = static_cast<int16_t>(random());
  RegisterLevels<AudioKernels>("Kernels/pcm_convert_stereo", InitAudioKernels,
                               [](const AudioKernels& k, benchmark::State& state) {
                                 for (auto _ : state) {
                                   k.convert(first.data(), second.data(), 2048, 0.5f, pcm.data());
                                   // ClobberMemory keeps the stores into pcm from being removed as
                                   // unused.
                                   benchmark::ClobberMemory();
                                 }
                               });
  RegisterLevels<AudioKernels>("Kernels/pcm_crossfade", InitAudioKernels,
                               [](const AudioKernels& k, benchmark::State& state) {
                                 for (auto _ : state) {
                                   k.crossfade(pcm.data(), saved.data(), 256, 8);
                                   benchmark::ClobberMemory();
                                 }
                               });

  static int16_t coefficients[64];
  static uint8_t residue[64];
  static std::vector<uint8_t> plane(64 * 64);
  // random() % 64 gives 0..63, so the coefficients lie in -32..31.
  for (int16_t& c : coefficients) c = static_cast<int16_t>(random() % 64) - 32;
  for (uint8_t& r : residue) r = static_cast<uint8_t>(random());
  for (uint8_t& p : plane) p = static_cast<uint8_t>(random());
  // The plane is 64x64, so an offset of 8 * stride + 8 points at the 8x8 block one block down and
  // right of the start; source and destination blocks below never overlap.
  const uint32_t stride = 64;
  RegisterLevels<VideoKernels>("Kernels/transform_put", InitVideoKernels,
                               [](const VideoKernels& k, benchmark::State& state) {
                                 for (auto _ : state) {
                                   k.transform_put(coefficients, IntraQuant(4), plane.data(),
                                                   stride);
                                   benchmark::ClobberMemory();
                                 }
                               });
  RegisterLevels<VideoKernels>("Kernels/transform_add", InitVideoKernels,
                               [](const VideoKernels& k, benchmark::State& state) {
                                 for (auto _ : state) {
                                   k.transform_add(coefficients, InterQuant(4), plane.data(),
                                                   plane.data() + 8 * stride + 8, stride);
                                   benchmark::ClobberMemory();
                                 }
                               });
  RegisterLevels<VideoKernels>(
      "Kernels/residue_add", InitVideoKernels, [](const VideoKernels& k, benchmark::State& state) {
        for (auto _ : state) {
          k.residue_add(residue, plane.data() + 8 * stride + 8, plane.data(), stride);
          benchmark::ClobberMemory();
        }
      });
  RegisterLevels<VideoKernels>(
      "Kernels/copy_block", InitVideoKernels, [](const VideoKernels& k, benchmark::State& state) {
        for (auto _ : state) {
          k.copy_block(plane.data() + 8 * stride + 8, plane.data(), stride);
          benchmark::ClobberMemory();
        }
      });
  return 0;
}

// Runs Register during static initialisation, so every benchmark is registered before the
// benchmark library's main lists and runs them.
const int kRegistered = Register();

}  // namespace
}  // namespace vorn
