#pragma once
// The flag words of the library, each bit named once: the header's video flags, the open flags
// (kept as the movie flags), the picture decoder's flags, the copy flags and the track format.
// Several words share bit positions on purpose, because one is built from the other by masking;
// the static_asserts below hold those places together.
#include <cstdint>

namespace vorn {

// Header video_flags bits.
inline constexpr uint32_t VIDEO_GRAYSCALE = 0x00020000;
inline constexpr uint32_t VIDEO_ALPHA = 0x00100000;  // every picture packet starts with alpha

// Display option: bits 28-30 of the header's video flags, the open flags, the movie flags and the
// copy flags (where it is the scaling mode), one of the SCALE_* values.
inline constexpr uint32_t DISPLAY_OPTION_MASK = 0x70000000;
inline constexpr uint32_t DISPLAY_OPTION_SHIFT = 28;

enum ScaleMode : uint32_t {
  SCALE_NONE = 0,
  SCALE_DOUBLE_HEIGHT = 1,
  SCALE_DOUBLE_HEIGHT_INTERLACED = 2,
  SCALE_DOUBLE_WIDTH = 3,
  SCALE_DOUBLE_BOTH = 4,
  SCALE_DOUBLE_WIDTH_INTERLACED = 5,  // both doubled, every other row left out
  SCALE_INTERLACED = 6,               // picture size, every other row left out
  SCALE_FORCE_NONE = 7
};

// Open flags (the flags argument of OpenMovie). The open keeps them, with the additions below, as
// the movie flags.
inline constexpr uint32_t OPEN_NO_PICTURE_BUFFERS = 0x400;
inline constexpr uint32_t OPEN_PENDING_RATE = 0x1000;
inline constexpr uint32_t OPEN_PRELOAD = 0x2000;  // also set in the movie flags when preloaded
inline constexpr uint32_t OPEN_PENDING_TRACKS = 0x4000;
inline constexpr uint32_t OPEN_GRAYSCALE = 0x20000;
inline constexpr uint32_t OPEN_NEVER_SKIP = 0x80000;
inline constexpr uint32_t OPEN_ALPHA = 0x100000;
inline constexpr uint32_t OPEN_NO_PREFILL = 0x200000;
inline constexpr uint32_t OPEN_PENDING_READ_SPEED = 0x400000;
inline constexpr uint32_t OPEN_FROM_HANDLE = 0x800000;
inline constexpr uint32_t OPEN_PENDING_READ_BUFFER = 0x1000000;
inline constexpr uint32_t OPEN_PENDING_READER = 0x2000000;
inline constexpr uint32_t OPEN_FROM_MEMORY = 0x4000000;
inline constexpr uint32_t OPEN_NO_READ_THREAD = 0x8000000;

// Movie-flag marks the open adds for the older revisions ('f', 'g', 'h': old picture layout;
// 'f', 'g': chroma planes swap roles when shown).
inline constexpr uint32_t MOVIE_OLD_LAYOUT = 0x8000;
inline constexpr uint32_t MOVIE_SWAP_CHROMA = 0x10000;

// Picture decoder flags, built per call from the movie flags.
inline constexpr uint32_t DECODE_NO_LUMA = 0x200;
inline constexpr uint32_t DECODE_OLD_LAYOUT = MOVIE_OLD_LAYOUT;
inline constexpr uint32_t DECODE_NO_CHROMA = OPEN_GRAYSCALE;
inline constexpr uint32_t DECODE_ALPHA = OPEN_ALPHA;

// Copy flags. The low 4 bits are the pixel format (display/convert.h).
inline constexpr uint32_t COPY_FORMAT_MASK = 0xF;
inline constexpr uint32_t COPY_ALPHA_AS_LUMA = 0x800;
inline constexpr uint32_t COPY_SWAP_CHROMA = 0x10000;
inline constexpr uint32_t COPY_GRAYSCALE = 0x20000;
inline constexpr uint32_t COPY_NO_SKIP = 0x80000;
inline constexpr uint32_t COPY_NO_READ_SERVICE = 0x200000;
inline constexpr uint32_t COPY_SCALE_MASK = DISPLAY_OPTION_MASK;
inline constexpr uint32_t COPY_ALL = 0x80000000;

// The movie flags a copy takes over: display option, grayscale, swapped chroma.
inline constexpr uint32_t MOVIE_COPY_FLAGS =
    DISPLAY_OPTION_MASK | OPEN_GRAYSCALE | MOVIE_SWAP_CHROMA;

// track_format bits.
inline constexpr uint32_t TRACK_RATE_MASK = 0x0000FFFF;
inline constexpr uint32_t TRACK_TRANSFORM_DCT = 0x10000000;  // kind 1 unless TRACK_TRANSFORM_REAL
inline constexpr uint32_t TRACK_STEREO = 0x20000000;
inline constexpr uint32_t TRACK_16BIT = 0x40000000;
inline constexpr uint32_t TRACK_TRANSFORM_REAL = 0x80000000;  // kind 0

// The open's switches for grayscale and alpha are the header's bits of the same meaning.
static_assert(OPEN_GRAYSCALE == VIDEO_GRAYSCALE && OPEN_ALPHA == VIDEO_ALPHA);
// A copy's movie flags land on the copy bits of the same meaning.
static_assert(MOVIE_COPY_FLAGS == (COPY_SCALE_MASK | COPY_GRAYSCALE | COPY_SWAP_CHROMA));
// The open flags, the movie marks and the decoder's own bit do not collide.
static_assert((MOVIE_OLD_LAYOUT & (MOVIE_SWAP_CHROMA | DECODE_NO_LUMA | OPEN_GRAYSCALE |
                                   OPEN_ALPHA | OPEN_PRELOAD | DISPLAY_OPTION_MASK)) == 0);
static_assert((DECODE_NO_LUMA & (OPEN_GRAYSCALE | OPEN_ALPHA | MOVIE_OLD_LAYOUT)) == 0);

}  // namespace vorn
