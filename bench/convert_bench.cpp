// Conversion throughput of a 1024x720 frame in every pixel format on the table path, the SIMD
// path in plain code and the SIMD path with vector loops; and libyuv's I420 converters on the
// same frame for comparison (when libyuv is installed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/cpu.h"
#include "display/convert.h"
#include "display/convert_kernels.h"
#include "display/copy.h"
#include "display/copy_helpers.h"

#ifdef VORN_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace vorn {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 720;

test::TestFrame& Frame() {
  static test::TestFrame frame = [] {
    test::TestFrame f(kWidth, kHeight);
    f.Randomize(1);
    return f;
  }();
  return frame;
}

uint32_t DestBytesPerPixel(uint32_t format) {
  if (format == PF_P8 || format == PF_YV12) return 1;
  if (format == PF_BGR24 || format == PF_RGB24) return 3;
  return format <= PF_RGBA32 ? 4 : 2;
}

void SetPixelRate(benchmark::State& state) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

// Paths: the table path (no MMX), the SIMD path in plain code, with SSE2 loops only, and with
// the best vector loops of the processor.
enum BenchPath { kTable, kSimdPlain, kSimdSse2, kSimdBest };

void BM_Convert(benchmark::State& state, uint32_t format, BenchPath path) {
  test::TestFrame& f = Frame();
  const int32_t pitch = static_cast<int32_t>(kWidth * DestBytesPerPixel(format));
  std::vector<uint8_t> dest(pitch * kHeight * 2);
  SetConverterFeatures(path == kTable ? 0
                       : path == kSimdPlain
                           ? CPU_MMX
                           : CPU_MMX | CPU_SSE2 | (DetectProcessorFeatures() & CPU_AVX2));
  if (path == kSimdSse2) {
    ConvertKernels sse2;
    InitConvertKernels(sse2, CPU_MMX | CPU_SSE2, false);
    UseConvertKernels(sse2);
  }
  for (auto _ : state) {
    SelectConverter(format, false);
    CopyAllRows(dest.data(), kHeight, pitch, kHeight, f.Buffer(), kWidth, format);
    benchmark::DoNotOptimize(dest.data());
  }
  SetPixelRate(state);
}

const char* const kFormatNames[PIXEL_FORMAT_COUNT] = {
    "P8",       "BGR24",    "RGB24",  "BGRX32", "RGBX32", "BGRA32", "RGBA32", "ARGB4444",
    "ARGB1555", "XRGB1555", "RGB565", "RGB655", "RGB664", "YUY2",   "UYVY",   "YV12"};

const bool kRegistered = [] {
  const std::pair<const char*, BenchPath> paths[] = {{"table", kTable},
                                                     {"simd_plain", kSimdPlain},
                                                     {"simd_sse2", kSimdSse2},
                                                     {"simd_best", kSimdBest}};
  for (uint32_t format = 0; format < PIXEL_FORMAT_COUNT; ++format) {
    for (auto [name, path] : paths) {
      const std::string label = std::string("Convert/") + kFormatNames[format] + "/" + name;
      benchmark::RegisterBenchmark(label.c_str(), BM_Convert, format, path);
    }
  }
  return true;
}();

#ifdef VORN_HAVE_LIBYUV
// libyuv reads U (Cb) and V (Cr) planes; the frame's chroma_second and chroma_first.
template <typename Fn>
void BM_Libyuv(benchmark::State& state, Fn convert, uint32_t bytes_per_pixel) {
  test::TestFrame& f = Frame();
  const int pitch = static_cast<int>(kWidth * bytes_per_pixel);
  std::vector<uint8_t> dest(pitch * kHeight);
  const int ys = static_cast<int>(f.luma_stride), cs = static_cast<int>(f.chroma_stride);
  for (auto _ : state) {
    convert(f.luma.data(), ys, f.cb.data(), cs, f.cr.data(), cs, dest.data(), pitch,
            static_cast<int>(kWidth), static_cast<int>(kHeight));
    benchmark::DoNotOptimize(dest.data());
  }
  SetPixelRate(state);
}

BENCHMARK_CAPTURE(BM_Libyuv, I420ToARGB, libyuv::I420ToARGB, 4);
BENCHMARK_CAPTURE(BM_Libyuv, I420ToRGB565, libyuv::I420ToRGB565, 2);
BENCHMARK_CAPTURE(BM_Libyuv, I420ToRGB24, libyuv::I420ToRGB24, 3);
BENCHMARK_CAPTURE(BM_Libyuv, I420ToYUY2, libyuv::I420ToYUY2, 2);
#endif

}  // namespace
}  // namespace vorn
