#pragma once
#include <cstdint>

#include "tools/writer/picture_random.h"
#include "tools/writer/picture_writer.h"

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

// A "realistic" sequence: a key frame of intra, fill and pattern blocks, then frames of mostly
// skipped blocks with regions moving coherently (motion and inter blocks), some intra, fill,
// pattern, run and residue blocks. Deterministic from the seed; write its frames with
// `RealisticWriteOptions()` (trees fitted to each plane's values).
class RealisticSequence {
 public:
  explicit RealisticSequence(uint32_t width = 1024, uint32_t height = 720, uint64_t seed = 1);
  // Frame `index` (0 is the key frame).
  PictureDesc Frame(uint32_t index) const;

 private:
  PlaneDesc Plane(uint32_t width, uint32_t height, uint32_t stride, uint32_t index,
                  uint32_t plane_kind) const;
  uint32_t width_, height_;
  uint64_t seed_;
};
PlaneWriteOptions RealisticWriteOptions();

}  // namespace vorn
