#pragma once
#include <cstdint>

#include "encode/picture_random.h"
#include "encode/picture_writer.h"

namespace vorn {

// Shape of a random picture packet.
struct RandomPictureSpec {
  uint32_t width = 64;  // picture size in pixels, any value (planes are rounded up)
  uint32_t height = 48;
  bool old_layout = false;
  bool has_alpha = false;
  bool grayscale = false;
};

// A random plane: random trees (every table, both description modes), every block type 0..11
// and every scaled sub-type 0..11 with random parameters, now and then a row of one of the types
// 10..15 or a row whose scaled blocks all take one sub-type 12..15, motion offsets that reach past
// the plane's edges, residues cut short by their limit, large and small coefficients. It always
// describes data the writer can code.
PlaneDesc RandomPlane(uint32_t width, uint32_t height, uint32_t stride, WriterRandom& random);

// A random picture packet of the given shape; deterministic from `seed`.
PictureDesc RandomPicture(const RandomPictureSpec& spec, uint64_t seed);

// Writing options that vary with the seed: batch policy, batch forms, trees, ended or dummy
// batches for unused streams.
PlaneWriteOptions RandomWriteOptions(uint64_t seed);

}  // namespace vorn
