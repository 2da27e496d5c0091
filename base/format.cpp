/*
 * Decodes and encodes the fixed 44-byte movie header and derives the values the open works from:
 * whether the header can be opened, the revision's movie-flag marks, whole frames per second, the
 * busiest second of packet bytes, the displayed size and the sound-ring size. ParseHeader feeds
 * CheckHeader, which must pass before the frame index is read and checked with CheckFrameIndex.
 * ReadEstimate relies on an index that CheckFrameIndex has accepted.
 */
#include "base/format.h"

namespace vorn {

// The caller supplies HEADER_SIZE readable bytes; nothing is validated here, that is CheckHeader's
// job.
MovieHeader ParseHeader(const uint8_t* bytes) {
  MovieHeader h;
  h.signature[0] = bytes[0];
  h.signature[1] = bytes[1];
  h.signature[2] = bytes[2];
  h.revision = bytes[3];
  h.size_minus_8 = LoadLE32(bytes + 4);
  h.frame_count = LoadLE32(bytes + 8);
  h.largest_frame = LoadLE32(bytes + 12);
  h.index_capacity = LoadLE32(bytes + 16);
  h.width = LoadLE32(bytes + 20);
  h.height = LoadLE32(bytes + 24);
  h.rate_num = LoadLE32(bytes + 28);
  h.rate_den = LoadLE32(bytes + 32);
  h.video_flags = LoadLE32(bytes + 36);
  h.track_count = LoadLE32(bytes + 40);
  return h;
}

void StoreHeader(const MovieHeader& h, uint8_t* bytes) {
  bytes[0] = h.signature[0];
  bytes[1] = h.signature[1];
  bytes[2] = h.signature[2];
  bytes[3] = h.revision;
  StoreLE32(bytes + 4, h.size_minus_8);
  StoreLE32(bytes + 8, h.frame_count);
  StoreLE32(bytes + 12, h.largest_frame);
  StoreLE32(bytes + 16, h.index_capacity);
  StoreLE32(bytes + 20, h.width);
  StoreLE32(bytes + 24, h.height);
  StoreLE32(bytes + 28, h.rate_num);
  StoreLE32(bytes + 32, h.rate_den);
  StoreLE32(bytes + 36, h.video_flags);
  StoreLE32(bytes + 40, h.track_count);
}

static bool KnownRevision(uint8_t revision) {
  return revision == 'f' || revision == 'g' || revision == 'h' || revision == 'i';
}

// A short read counts as a wrong signature, so a truncated file reports "Not a Vorn file." rather
// than a corrupt header.
const char* CheckHeader(const MovieHeader& h, uint32_t bytes_read) {
  if (bytes_read < HEADER_SIZE || h.signature[0] != 'V' || h.signature[1] != 'R' ||
      h.signature[2] != 'N' || !KnownRevision(h.revision)) {
    return ERROR_NOT_VORN;
  }
  // A file still being written may have no frames yet; that says more than any other fault.
  if (h.frame_count == 0) return ERROR_NO_FRAMES;
  // Done in 64 bits so the product cannot wrap; for example capacity 100 with 2 tracks gives 100 x
  // 3 x 4 = 1200, the least size_minus_8 that passes.
  const uint64_t table_words =
      static_cast<uint64_t>(h.index_capacity) * (static_cast<uint64_t>(h.track_count) + 1) * 4;
  // A picture without an 8x8 block has nothing to decode or show.
  if (h.index_capacity < h.frame_count || h.index_capacity > MAX_INDEX_CAPACITY ||
      h.largest_frame > h.size_minus_8 || h.track_count > MAX_TRACK_COUNT ||
      h.size_minus_8 < table_words || h.width > MAX_DIMENSION || h.height > MAX_DIMENSION ||
      h.width == 0 || h.height == 0 || h.rate_num == 0 || h.rate_den == 0) {
    // Zero frames is reported before these checks, so an empty file says "no frames" even when its
    // other fields are also bad.
    return ERROR_CORRUPT_HEADER;
  }
  return nullptr;
}

uint32_t RevisionFlags(uint8_t revision) {
  switch (revision) {
    case 'f':
    case 'g':
      return MOVIE_OLD_LAYOUT | MOVIE_SWAP_CHROMA;
    case 'h':
      return MOVIE_OLD_LAYOUT;
    default:
      // Revision 'i' and any other byte add no marks.
      return 0;
  }
}

uint32_t WholeFramesPerSecond(uint32_t rate_num, uint32_t rate_den) {
  if (rate_den == 0) return 1;
  // Rounds to nearest: 30000/1001 gives (30000 + 500) / 1001 = 30.
  const uint64_t r = (static_cast<uint64_t>(rate_num) + rate_den / 2) / rate_den;
  if (r == 0) return 1;
  return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

bool CheckFrameIndex(const uint32_t* index, uint32_t frame_count, uint32_t largest_frame,
                     uint32_t size_minus_8) {
  const uint64_t movie_end = static_cast<uint64_t>(size_minus_8) + 8;
  for (uint32_t i = 0; i < frame_count; ++i) {
    // Raw entries, key bit included, must strictly increase; the sizes below use masked offsets,
    // so entries 100 and 301 give a 200-byte packet. The loop reads index[frame_count], so the
    // index needs frame_count + 1 entries.
    if (index[i] >= index[i + 1]) return false;
    const uint32_t start = index[i] & INDEX_OFFSET_MASK;
    const uint32_t end = index[i + 1] & INDEX_OFFSET_MASK;
    if (end - start > largest_frame) return false;
  }
  // The last entry is the end of the final packet; movie_end is 64-bit so a size_minus_8 near the
  // limit cannot wrap.
  return (index[frame_count] & INDEX_OFFSET_MASK) <= movie_end;
}

uint32_t ReadEstimate(const uint32_t* index, uint32_t frame_count, uint32_t r,
                      uint32_t* first_frame) {
  uint32_t best = 0;
  uint32_t best_frame = 0;
  if (r <= frame_count) {
    // Slides a window of r frames; strict > keeps the earliest busiest one. Offsets 0, 10, 40, 50
    // with r = 2 give 40 at frame 0.
    for (uint32_t j = 0; j + r <= frame_count; ++j) {
      const uint32_t bytes = index[j + r] - index[j];
      if (bytes > best) {
        best = bytes;
        best_frame = j;
      }
    }
  }
  // Reached when r exceeds frame_count. For example 10 frames spanning 5000 bytes at r = 25
  // estimate 5000 x 25 / 10 = 12500.
  if (best == 0) {
    // Fewer frames than one second: scale the whole movie's bytes to a second's worth.
    best_frame = 0;
    const uint64_t span = index[frame_count] - index[0];
    const uint64_t estimate = span * r / frame_count;
    best = estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate);
  }
  if (first_frame) *first_frame = best_frame;
  return best;
}

uint32_t EffectiveDisplayOption(uint32_t open_flags, uint32_t video_flags) {
  const uint32_t requested = (open_flags & DISPLAY_OPTION_MASK) >> DISPLAY_OPTION_SHIFT;
  // SCALE_FORCE_NONE (7) is nonzero, so it overrides the file's option and DisplaySize then
  // doubles nothing.
  if (requested != 0) return requested;
  return (video_flags & DISPLAY_OPTION_MASK) >> DISPLAY_OPTION_SHIFT;
}

void DisplaySize(uint32_t option, uint32_t width, uint32_t height, uint32_t* shown_width,
                 uint32_t* shown_height) {
  const bool double_width = option == SCALE_DOUBLE_WIDTH || option == SCALE_DOUBLE_BOTH ||
                            option == SCALE_DOUBLE_WIDTH_INTERLACED;
  // Options 0, 6 and 7 keep the picture size; CheckHeader's 32767 limit keeps the doubling within
  // 32 bits.
  const bool double_height = option == SCALE_DOUBLE_HEIGHT ||
                             option == SCALE_DOUBLE_HEIGHT_INTERLACED ||
                             option == SCALE_DOUBLE_BOTH || option == SCALE_DOUBLE_WIDTH_INTERLACED;
  *shown_width = double_width ? width * 2 : width;
  *shown_height = double_height ? height * 2 : height;
}

uint32_t TrackBufferBytes(uint32_t hint) {
  // Hint 1000 gives 1250, rounded up to 1280, plus 16 = 1296.
  const uint64_t bytes = ((static_cast<uint64_t>(hint) * 5 / 4 + 255) & ~uint64_t{255}) + 16;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

bool TrackBufferFits(uint32_t buffer_bytes, uint32_t format, uint32_t rate) {
  const uint64_t two_seconds =
      static_cast<uint64_t>(TrackChannels(format)) * TrackBits(format) * rate * 2 / 8;
  // Removes the 16 TrackBufferBytes adds; stereo 16-bit at 44100 allows 352800 bytes. Below 16 the
  // 64-bit subtraction wraps, so the test fails.
  return static_cast<uint64_t>(buffer_bytes) - 16 <= two_seconds;
}

}  // namespace vorn
