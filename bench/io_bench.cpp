/*
 * Times two things: copying packets out of a reader's ring buffer that is topped up before every
 * read, at packet sizes 4096 and 65536, reported as bytes per second; and one call of Clock(). The
 * movie is a temporary file of patterned bytes, read through a ring of SizeBuffer's chosen size.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "base/clock.h"
#include "base/memory.h"
#include "io/reader.h"
#include "io/temp_file.h"

namespace vorn {
namespace {

// Frame packets read from a ring kept filled, as during playback (bytes per second delivered).
void BM_ReadBufferedFromRing(benchmark::State& state) {
  const uint32_t movie_size = 64 * READ_CHUNK;
  const test::TempFile file(test::PatternBytes(movie_size));
  VornReader reader;
  if (!OpenReader(&reader, file.path(), 0)) {
    state.SkipWithError("cannot open the movie file");
    return;
  }
  const uint32_t allocation = reader.SizeBuffer(&reader, 8 * READ_CHUNK);
  void* ring = Allocate(allocation);
  reader.AttachBuffer(&reader, ring, allocation, movie_size, 0);
  const auto packet = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> out(packet);
  uint32_t offset = 0;
  for (auto _ : state) {
    // Wraps to the start before a read would pass the movie's end; with 4096-byte packets the last
    // offset read is movie_size - 4096.
    if (offset + packet > movie_size) offset = 0;
    // FillStep runs until it returns 0 or less, so the ring is refilled before each read; this
    // filling is inside the timed loop.
    while (reader.FillStep(&reader) > 0) {
    }
    benchmark::DoNotOptimize(reader.ReadBuffered(&reader, 1, offset, out.data(), packet));
    offset += packet;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packet);
  reader.CloseReader(&reader);
  Free(ring);
}
BENCHMARK(BM_ReadBufferedFromRing)->Arg(4096)->Arg(65536);

void BM_Clock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Clock());
}
BENCHMARK(BM_Clock);

}  // namespace
}  // namespace vorn
