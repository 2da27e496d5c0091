// Picture decoding speed in frames per second for a 1024x720 movie of the realistic sequence
// (key frame, then mostly skipped blocks with moving regions of motion and inter blocks and some
// intra, fill, pattern, run and residue blocks): on one thread, and split the way the player's two
// decode workers split a frame (luma on one thread, chroma on another). The inter pictures of the
// encoder's panning sample scene alone. Also the coefficient and residue readers alone, beside the
// bit-by-bit readers of the test support.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "base/frame_planes.h"
#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "support/bit_by_bit_readers.h"
#include "support/picture_generator.h"
#include "video/bit_reader.h"
#include "video/decode_video.h"
#include "video/transform.h"

namespace vorn {
namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kFrames = 25;

struct Movie {
  std::vector<std::vector<uint8_t>> packets;  // each followed by 4 readable bytes
  std::vector<uint8_t> memory[2][3];
  std::vector<uint8_t> map;
  FramePlanes planes;
  StreamSizes sizes;
  uint32_t map_columns;
};

const Movie& RealisticFrames() {
  static const Movie* movie = [] {
    auto* m = new Movie;
    const RealisticSequence sequence(kWidth, kHeight, 1);
    for (uint32_t i = 0; i < kFrames; ++i) {
      PictureWriteResult r = WritePicture(sequence.Frame(i), RealisticWriteOptions());
      r.bytes.resize(r.bytes.size() + 4, 0);
      m->packets.push_back(std::move(r.bytes));
    }
    const PictureGeometry g = GeometryFor(kWidth, kHeight);
    m->planes.buffer_count = 2;
    m->planes.plane_width = g.plane_width;
    m->planes.plane_height = g.plane_height;
    m->planes.chroma_width = g.chroma_width;
    m->planes.chroma_height = g.chroma_height;
    for (int b = 0; b < 2; ++b) {
      for (int p = 0; p < 3; ++p) {
        const uint32_t stride = p ? g.chroma_stride : g.plane_width;
        m->memory[b][p].assign(size_t{stride} * (p ? g.chroma_height : g.plane_height), 0);
        m->planes.buffers[b][p] = {1, m->memory[b][p].data(), stride};
      }
    }
    m->map_columns = (g.plane_width + 15) / 16;
    m->map.assign(m->map_columns * ((g.plane_height + 15) / 16), 0);
    m->sizes = ComputeStreamSizes(kWidth);
    return m;
  }();
  return *movie;
}

uint32_t DecodeOne(Movie& m, uint32_t frame, uint32_t flags) {
  const std::vector<uint8_t>& packet = m.packets[frame];
  return DecodeVideo(m.sizes, m.planes, m.map.data(), m.map_columns, packet.data(),
                     packet.data() + packet.size() - 4, flags, 0);
}

void BM_DecodeVideoOneThread(benchmark::State& state) {
  Movie& m = const_cast<Movie&>(RealisticFrames());
  uint32_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeOne(m, frame, 0));
    m.planes.current ^= 1;
    frame = (frame + 1) % kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeVideoOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeVideoTwoThreads(benchmark::State& state) {
  Movie& m = const_cast<Movie&>(RealisticFrames());
  uint32_t frame = 0;
  for (auto _ : state) {
    std::thread chroma([&] { DecodeOne(m, frame, DECODE_NO_LUMA); });
    DecodeOne(m, frame, DECODE_NO_CHROMA);
    chroma.join();
    m.planes.current ^= 1;
    frame = (frame + 1) % kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeVideoTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sample scene panning one pixel per frame, encoded at a luma quantiser index: a key picture,
// then inter pictures (mostly motion blocks, some inter, fill, pattern and intra blocks).
constexpr uint32_t kPanInterFrames = 8;

struct PanMovie {
  std::vector<std::vector<uint8_t>> packets;  // [0] the key picture; each followed by 4 bytes
  std::vector<uint8_t> memory[2][3];
  std::vector<uint8_t> key[3];  // the key picture's decoded planes
  std::vector<uint8_t> map;
  FramePlanes planes;
  StreamSizes sizes;
  uint32_t map_columns;
};

PanMovie& ScenePan(uint32_t quantiser) {
  static std::map<uint32_t, PanMovie*> movies;
  PanMovie*& movie = movies[quantiser];
  if (movie) return *movie;
  movie = new PanMovie;
  PanMovie& m = *movie;
  PictureEncoder encoder(kWidth, kHeight, SettingsForQuantiser(quantiser));
  for (uint32_t i = 0; i <= kPanInterFrames; ++i) {
    std::vector<uint8_t> packet;
    encoder.Encode(SampleScene(kWidth, kHeight, i).Source(), i == 0, &packet);
    packet.resize(packet.size() + 4, 0);
    m.packets.push_back(std::move(packet));
  }
  const PictureGeometry g = GeometryFor(kWidth, kHeight);
  m.planes.buffer_count = 2;
  m.planes.plane_width = g.plane_width;
  m.planes.plane_height = g.plane_height;
  m.planes.chroma_width = g.chroma_width;
  m.planes.chroma_height = g.chroma_height;
  for (int b = 0; b < 2; ++b) {
    for (int p = 0; p < 3; ++p) {
      const uint32_t stride = p ? g.chroma_stride : g.plane_width;
      m.memory[b][p].assign(size_t{stride} * (p ? g.chroma_height : g.plane_height), 0);
      m.planes.buffers[b][p] = {1, m.memory[b][p].data(), stride};
    }
  }
  m.map_columns = (g.plane_width + 15) / 16;
  m.map.assign(m.map_columns * ((g.plane_height + 15) / 16), 0);
  m.sizes = ComputeStreamSizes(kWidth);
  const std::vector<uint8_t>& key = m.packets[0];
  DecodeVideo(m.sizes, m.planes, m.map.data(), m.map_columns, key.data(),
              key.data() + key.size() - 4, 0, 0);
  m.planes.current ^= 1;
  for (int p = 0; p < 3; ++p) m.key[p] = m.memory[m.planes.current][p];
  return m;
}

// Inter pictures of the panning scene per second, on one thread. Every round starts from the key
// picture's planes (restored untimed) and decodes the inter pictures in order, each with the
// changed-block map cleared first, as the player does.
void BM_DecodeScenePan(benchmark::State& state) {
  PanMovie& m = ScenePan(static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  for (size_t i = 1; i < m.packets.size(); ++i) bytes += m.packets[i].size() - 4;
  for (auto _ : state) {
    state.PauseTiming();
    for (int p = 0; p < 3; ++p) m.memory[m.planes.current][p] = m.key[p];
    state.ResumeTiming();
    for (size_t i = 1; i < m.packets.size(); ++i) {
      std::memset(m.map.data(), 0, m.map.size());
      const std::vector<uint8_t>& packet = m.packets[i];
      benchmark::DoNotOptimize(DecodeVideo(m.sizes, m.planes, m.map.data(), m.map_columns,
                                           packet.data(), packet.data() + packet.size() - 4, 0, 0));
      m.planes.current ^= 1;
    }
  }
  state.counters["bits_per_pixel"] =
      static_cast<double>(bytes) * 8 / (kPanInterFrames * double{kWidth} * kHeight);
  state.counters["fps"] =
      benchmark::Counter(kPanInterFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeScenePan)
    ->ArgName("quantiser")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A megabyte of random bits, a quarter of them 1: blocks read from it have all plane and pass
// counts, long and short runs of 0 bits and values of every size.
const std::vector<uint8_t>& ReaderBits() {
  static const std::vector<uint8_t>* bits = [] {
    auto* b = new std::vector<uint8_t>(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (uint8_t& v : *b) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = static_cast<uint8_t>(x & (x >> 8));
    }
    return b;
  }();
  return *bits;
}

// Nanoseconds per block; one block after the other from the stream, starting over near its end.
template <bool kResidue, bool kBitByBit>
void BM_BlockReader(benchmark::State& state) {
  const std::vector<uint8_t>& bits = ReaderBits();
  const uint8_t* const limit = bits.data() + bits.size();
  BitReader reader;
  StartBitReader(reader, bits.data(), limit);
  for (auto _ : state) {
    if (AtOrPast(reader.next_word, limit - 4096)) StartBitReader(reader, bits.data(), limit);
    if constexpr (kResidue) {
      uint8_t raster[64];
      (kBitByBit ? test::ReadResidueRasterBitByBit : ReadResidueRaster)(reader, raster, 127);
      benchmark::DoNotOptimize(raster);
    } else {
      int16_t coefficients[64] = {};
      (kBitByBit ? test::ReadCoefficientsBitByBit : ReadCoefficients)(reader, coefficients);
      benchmark::DoNotOptimize(coefficients);
    }
  }
}
BENCHMARK(BM_BlockReader<false, false>)->Name("BM_BlockReaders/coefficients");
BENCHMARK(BM_BlockReader<false, true>)->Name("BM_BlockReaders/coefficients_bit_by_bit");
BENCHMARK(BM_BlockReader<true, false>)->Name("BM_BlockReaders/residue");
BENCHMARK(BM_BlockReader<true, true>)->Name("BM_BlockReaders/residue_bit_by_bit");

}  // namespace
}  // namespace vorn
