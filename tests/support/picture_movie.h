#pragma once
#include <cstdint>
#include <string>

#include "encode/movie_writer.h"

namespace vorn {

struct RandomMovieOptions {
  uint32_t width = 64;
  uint32_t height = 48;
  uint32_t frame_count = 4;
  uint8_t revision = 'i';  // 'f', 'g' and 'h' use the older picture packet layout
  bool has_alpha = false;
  bool grayscale = false;
  bool with_track = false;  // one sound track with empty packets
  uint64_t seed = 1;
};

// A movie of random picture packets (RandomPicture, written with RandomWriteOptions), frame 1 a
// key frame. Deterministic from the seed. `error` receives the first writing failure, if any.
MovieSpec RandomMovie(const RandomMovieOptions& options, std::string* error = nullptr);

}  // namespace vorn
