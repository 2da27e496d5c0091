#pragma once
// Movies for the player tests: real pictures from the picture writer, optionally with real sound,
// and the decoded planes of every frame as the library's own single-threaded decode makes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/movie.h"
#include "core/stepping.h"
#include "support/fake_sound.h"
#include "encode/sample_movie.h"
#include "support/picture_movie.h"
#include "core/decode_frame.h"
#include "base/frame_planes.h"

namespace vorn::test {

// A movie of random pictures; with `sound`, one track of real sound packets in every frame.
inline MovieSpec PictureMovie(uint32_t frames, uint32_t width, uint32_t height, uint8_t revision,
                              bool sound, uint64_t seed = 7) {
  RandomMovieOptions options;
  options.width = width;
  options.height = height;
  options.frame_count = frames;
  options.revision = revision;
  options.seed = seed;
  std::string error;
  MovieSpec spec = RandomMovie(options, &error);
  EXPECT_EQ(error, "");
  if (sound) {
    SoundMovieOptions sound_options;
    sound_options.frames = frames;
    sound_options.rate_num = spec.rate_num;
    sound_options.rate_den = spec.rate_den;
    sound_options.seed = static_cast<uint32_t>(seed);
    const MovieSpec with_sound = SoundMovieSpec(sound_options);
    spec.tracks = with_sound.tracks;
    for (uint32_t i = 0; i < frames; ++i) spec.frames[i].sound = with_sound.frames[i].sound;
  }
  return spec;
}

// Every plane of the buffer set holding the last decoded frame, rows without padding.
inline std::vector<uint8_t> CurrentPlanes(const VornMovie* movie) {
  std::vector<uint8_t> out;
  const FramePlanes* planes = movie->planes;
  if (!planes) return out;
  for (int p = PLANE_LUMA; p <= PLANE_ALPHA; ++p) {
    const PlaneEntry& plane = planes->buffers[planes->current & 1][p];
    if (!plane.pixels) continue;
    const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
    const uint32_t width = chroma ? planes->chroma_width : planes->plane_width;
    const uint32_t height = chroma ? planes->chroma_height : planes->plane_height;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = plane.pixels + size_t(y) * plane.stride;
      out.insert(out.end(), row, row + width);
    }
  }
  return out;
}

// The planes of every frame, decoded in order on the calling thread.
inline std::vector<std::vector<uint8_t>> DecodeOnThisThread(VornMovie* movie) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t frame = 1; frame <= movie->frame_count; ++frame) {
    if (!DecodeBegin(movie, 0)) break;
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
    DecodeEnd(1000 * frame, movie);
    frames.push_back(CurrentPlanes(movie));
    if (frame < movie->frame_count) AdvanceFrame(movie);
  }
  return frames;
}

}  // namespace vorn::test
