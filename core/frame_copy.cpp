// CopyToBuffer: a movie's decoded frame through the row walk, inside the copy timing steps.
#include "core/frame_copy.h"

#include <algorithm>

#include "core/movie.h"
#include "core/stepping.h"

namespace vorn {

namespace {

// The shown map describes the frame in the current buffer set unless the decode of a later frame
// may be writing into that same map (one map serving both roles while a newer frame is loaded).
bool ShownMapMatchesFrame(const VornMovie* movie) {
  return movie->shown_block_map != movie->decode_block_map ||
         movie->current_frame == movie->last_decoded_frame;
}

}  // namespace

int32_t CopyToBuffer(VornMovie* movie, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                     uint32_t width, uint32_t height, uint32_t flags) {
  if (!movie || !destination || !movie->planes) return 0;
  const FramePlanes& planes = *movie->planes;
  const PlaneEntry* buffer = planes.buffers[planes.current & 1];
  if (!buffer[PLANE_LUMA].pixels || movie->width == 0 || movie->height == 0) return 0;
  // A bottom-up destination of no rows has no row to start from.
  if (pitch < 0 && dest_height == 0) return 0;

  // Display units to decoded columns and rows.
  const uint32_t columns = static_cast<uint32_t>(std::min<uint64_t>(
      uint64_t{width} * movie->decode_width / movie->width, movie->decode_width));
  const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(
      uint64_t{height} * movie->decode_height / movie->height, movie->decode_height));
  if (movie->frame_disposition == FRAME_SKIP) return 1;
  if (columns == 0 || rows == 0) return 0;

  flags |= movie->flags & MOVIE_COPY_FLAGS;
  const bool has_alpha = planes.buffers[0][PLANE_ALPHA].pixels != nullptr;
  if (!has_alpha) flags &= ~COPY_ALPHA_AS_LUMA;
  // Blit period, lateness, read-ahead top-up and the choice of walk.
  const CopyTiming timing = CopyBegin(movie, flags);
  if (timing.skip) return 1;
  SelectConverter(flags, has_alpha);
  if (pitch < 0) destination += -static_cast<intptr_t>(pitch) * (dest_height - 1);

  if (timing.changed_blocks && ShownMapMatchesFrame(movie)) {
    CopyChangedBlocks(destination, rows, pitch, dest_height, buffer, columns, flags,
                      movie->shown_block_map, movie->blocks_per_row);
  } else {
    CopyAllRows(destination, rows, pitch, dest_height, buffer, columns, flags);
  }
  CopyEnd(movie);
  return timing.late ? 1 : 0;
}

}  // namespace vorn
