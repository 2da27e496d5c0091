// Opens arbitrary bytes as a movie held in memory and decodes every frame (at most a bounded
// number), the way `vorn decode` steps through a movie. Nothing may crash, hang or touch memory
// outside its buffers.
//
// A memory source is trusted to hold the size its header claims, so the harness keeps that claim
// honest (a larger claim is cut to the bytes present) and leaves the four readable bytes after the
// last packet that the picture decoder may look at. Pictures are capped in area so that one input
// cannot ask for gigabytes of planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "support/picture_movie.h"

namespace {

constexpr uint32_t kMaxFrames = 48;
constexpr uint64_t kMaxArea = 512 * 512;

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// With VORN_FUZZ_WRITE_SEEDS=DIR, writes a few well-formed movies of every flavour into DIR.
void WriteSeeds(const char* dir) {
  uint64_t seed = 1;
  for (uint8_t revision : {uint8_t('i'), uint8_t('h'), uint8_t('f')}) {
    for (int variant = 0; variant < 4; ++variant) {
      vorn::RandomMovieOptions options;
      options.width = 8 + 13 * variant;
      options.height = 8 + 9 * variant;
      options.frame_count = 1 + variant;
      options.revision = revision;
      options.has_alpha = variant & 1;
      options.grayscale = variant == 2;
      options.with_track = variant == 3;
      options.seed = seed;
      const std::vector<uint8_t> bytes = vorn::BuildMovie(vorn::RandomMovie(options));
      std::ofstream(std::string(dir) + "/seed" + std::to_string(seed) + ".vrn", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      ++seed;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("VORN_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  if (size < 44 || size > (1u << 24)) return 0;
  if (uint64_t(Word(data + 20)) * Word(data + 24) > kMaxArea) return 0;

  std::vector<uint8_t> movie_bytes(data, data + size);
  if (uint64_t(Word(data + 4)) + 8 > size) PutWord(movie_bytes.data() + 4, uint32_t(size - 8));
  movie_bytes.resize(size + 8, 0);

  // Open flags from the input's first spare bits: alpha, grayscale, display option.
  const uint8_t choice = data[size - 1];
  uint32_t flags = 0x4000000;
  if (choice & 1) flags |= 0x100000;
  if (choice & 2) flags |= 0x20000;
  flags |= uint32_t(choice >> 5) << 28;

  VornMovie* movie = OpenMovie(movie_bytes.data(), flags);
  if (!movie) return 0;
  const uint32_t frames = movie->frame_count < kMaxFrames ? movie->frame_count : kMaxFrames;
  for (uint32_t i = 0; i < frames; ++i) {
    if (DecodeBegin(movie, Clock())) {
      DecodeFrame(movie, (choice & 4) ? 1 : 3);
      if (choice & 4) DecodeFrame(movie, 2);
      DecodeEnd(Clock(), movie);
    }
    AdvanceFrame(movie);
  }
  CloseMovie(movie);
  return 0;
}
