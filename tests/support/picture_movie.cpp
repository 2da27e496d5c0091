/*
 * Builds a movie spec on the sample movie's layout, replacing each frame's picture with a random
 * packet. Each packet comes from RandomPicture and is written with RandomWriteOptions, both using
 * a seed derived for that frame.
 */
#include "support/picture_movie.h"

#include "base/format.h"
#include "support/picture_generator.h"

namespace vorn {

MovieSpec RandomMovie(const RandomMovieOptions& options, std::string* error) {
  MovieSpec spec =
      SampleMovieSpec(options.width, options.height, options.frame_count, options.with_track);
  spec.revision = options.revision;
  spec.video_flags =
      (options.has_alpha ? VIDEO_ALPHA : 0) | (options.grayscale ? VIDEO_GRAYSCALE : 0);
  RandomPictureSpec shape;
  shape.width = options.width;
  shape.height = options.height;
  // Only revision 'i' uses the newer packet layout.
  shape.old_layout = options.revision != 'i';
  shape.has_alpha = options.has_alpha;
  shape.grayscale = options.grayscale;
  for (uint32_t i = 0; i < options.frame_count; ++i) {
    // The seed mixes the movie seed with the frame index. For example, seed 1 at frame 2 gives
    // 1000005.
    const uint64_t seed = options.seed * 1000003u + i;
    PictureWriteResult picture = WritePicture(RandomPicture(shape, seed), RandomWriteOptions(seed));
    // Only the first error is kept. The frame still stores whatever bytes were written.
    if (!picture.error.empty() && error && error->empty()) *error = picture.error;
    spec.frames[i].key = i == 0;
    spec.frames[i].picture = std::move(picture.bytes);
  }
  return spec;
}

}  // namespace vorn
