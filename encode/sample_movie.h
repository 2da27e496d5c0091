#pragma once
// A generated picture sequence that looks like a real movie's, for the sample movie and for
// measuring the decoder.
#include <cstdint>
#include <string>
#include <vector>

#include "encode/movie_writer.h"
#include "encode/picture_encoder.h"
#include "encode/picture_random.h"
#include "encode/picture_writer.h"

namespace vorn {

// Random runs for a run block: run pattern, run lengths covering the block, colours.
void RandomRuns(BlockDesc& b, WriterRandom& random);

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

// The realistic sequence as a movie at 25 frames per second, a key frame every 250 frames.
MovieSpec RealisticMovie(uint32_t frame_count, uint64_t seed = 1, uint32_t width = 1024,
                         uint32_t height = 720, std::string* error = nullptr);

// A natural-looking picture for measuring the picture encoder: a sky gradient with soft clouds,
// hills with a ragged skyline, a house with windows and a two-colour lettered sign, textured
// ground, and a faint grain. Frame `index` shows the scene panned `index` pixels to the right, so
// its colour planes move by half a sample per frame; the grain partly changes from frame to frame
// as a camera's does. Planes are 4:2:0 and packed without padding.
struct ScenePicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
  SourcePicture Source() const { return {y.data(), cb.data(), cr.data()}; }
};
ScenePicture SampleScene(uint32_t width, uint32_t height, uint32_t index);

}  // namespace vorn
