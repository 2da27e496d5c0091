#pragma once
#include <cstdint>

#include "base/bytes.h"
#include "base/flags.h"

namespace vorn {

// Movie container layout: a 44-byte header, three sound-track tables of track_count words each, the
// frame index of index_capacity + 1 words, then the frame packets. All numbers little-endian, all
// offsets relative to the movie's first byte.
inline constexpr uint32_t HEADER_SIZE = 44;
inline constexpr uint32_t MAX_INDEX_CAPACITY = 1000000;
inline constexpr uint32_t MAX_TRACK_COUNT = 256;
inline constexpr uint32_t MAX_DIMENSION = 32767;

// Frame index entries: bit 0 marks a key frame, the rest is the packet's offset.
inline constexpr uint32_t INDEX_KEY = 1;
inline constexpr uint32_t INDEX_OFFSET_MASK = ~INDEX_KEY;

// Error texts of the open checks.
inline constexpr const char* ERROR_OPENING_FILE = "Error opening file.";
inline constexpr const char* ERROR_NOT_VORN = "Not a Vorn file.";
inline constexpr const char* ERROR_NO_FRAMES =
    "The file doesn't contain any compressed frames yet.";
inline constexpr const char* ERROR_CORRUPT_HEADER = "The file has a corrupt header.";
inline constexpr const char* ERROR_READING_HEADER = "Error reading Vorn header.";
inline constexpr const char* ERROR_BAD_FRAME_SIZES = "This file has bad frame size data.";
inline constexpr const char* ERROR_OUT_OF_MEMORY = "Out of memory.";

// The header fields in file order.
struct MovieHeader {
  uint8_t signature[3];
  uint8_t revision;
  uint32_t size_minus_8;
  uint32_t frame_count;
  uint32_t largest_frame;
  uint32_t index_capacity;
  uint32_t width;
  uint32_t height;
  uint32_t rate_num;
  uint32_t rate_den;
  uint32_t video_flags;
  uint32_t track_count;
};

// Indexes of the three sound-track tables, in file order.
enum TrackTable : int { TABLE_BUFFER_HINT = 0, TABLE_FORMAT = 1, TABLE_ID = 2 };

MovieHeader ParseHeader(const uint8_t* bytes);                // reads HEADER_SIZE bytes
void StoreHeader(const MovieHeader& header, uint8_t* bytes);  // writes HEADER_SIZE bytes

// Runs the header checks in their order on the first `bytes_read` header bytes; returns the
// error text of the first check that fails, or nullptr for a header that can be opened.
const char* CheckHeader(const MovieHeader& header, uint32_t bytes_read);

uint32_t RevisionFlags(uint8_t revision);

// Frames per second rounded to whole frames, at least 1 (rate_den must be nonzero).
uint32_t WholeFramesPerSecond(uint32_t rate_num, uint32_t rate_den);

// Offset of the first track table and of the frame index.
inline uint32_t TrackTablesOffset() {
  return HEADER_SIZE;
}
inline uint32_t FrameIndexOffset(uint32_t track_count) {
  return HEADER_SIZE + 12 * track_count;
}

// Checks entries 0 .. frame_count of the frame index: raw entries strictly increasing, no packet
// larger than largest_frame (the packet buffer holds no more), and no frame ending beyond the
// movie's end (size_minus_8 + 8). False means "This file has bad frame size data.".
bool CheckFrameIndex(const uint32_t* index, uint32_t frame_count, uint32_t largest_frame,
                     uint32_t size_minus_8);

// Bytes of the busiest window of r consecutive frames (r = frames per second, at least 1) and the
// 0-based first frame of that window. Needs a checked index (frame_count >= 1). Saturates at
// 0xFFFFFFFF.
uint32_t ReadEstimate(const uint32_t* index, uint32_t frame_count, uint32_t r,
                      uint32_t* first_frame);

// Display option in effect: the opener's (1-7) unless it is 0, else the file's.
uint32_t EffectiveDisplayOption(uint32_t open_flags, uint32_t video_flags);
// Displayed size for a display option: 1, 2 double the height; 3 the width; 4, 5 both.
void DisplaySize(uint32_t option, uint32_t width, uint32_t height, uint32_t* shown_width,
                 uint32_t* shown_height);

// Sound track format helpers.
inline uint32_t TrackRate(uint32_t format) {
  return format & TRACK_RATE_MASK;
}
inline uint32_t TrackChannels(uint32_t format) {
  return (format & TRACK_STEREO) ? 2 : 1;
}
inline uint32_t TrackBits(uint32_t format) {
  return (format & TRACK_16BIT) ? 16 : 8;
}
inline bool TrackHasSound(uint32_t format) {
  return (format & (TRACK_TRANSFORM_DCT | TRACK_TRANSFORM_REAL)) != 0;
}
// Transform kind: 0 for the real-transform path, 1 for the DCT path.
inline uint32_t TrackTransformKind(uint32_t format) {
  return (format & TRACK_TRANSFORM_REAL) ? 0 : 1;
}
// Sound ring bytes for a buffer hint: hint x 5/4 rounded up to 256, plus 16. Saturates.
uint32_t TrackBufferBytes(uint32_t hint);
// Whether a ring of `buffer_bytes` holds at most two seconds of the track's sound at `rate`.
bool TrackBufferFits(uint32_t buffer_bytes, uint32_t format, uint32_t rate);

}  // namespace vorn
