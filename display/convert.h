#pragma once
// Pixel-format conversion: turns decoded luma, chroma and alpha samples into one of sixteen
// destination pixel formats. Two arithmetic paths exist for the RGB formats: the SIMD path (used
// when the feature word reports MMX; vector instructions or plain code giving the same values) and
// the table path (look-up tables with an ordered dither). All conversion state is process-wide and
// is used from one thread at a time.
#include <cstdint>

#include "base/flags.h"

namespace vorn {

// Destination pixel formats: the low 4 bits of the copy flags.
enum PixelFormat : uint32_t {
  PF_P8 = 0,        // 3-3-2 palette index: R bits 0-2, G bits 3-5, B bits 6-7
  PF_BGR24 = 1,     // memory order B, G, R
  PF_RGB24 = 2,     // memory order R, G, B
  PF_BGRX32 = 3,    // R<<16 | G<<8 | B
  PF_RGBX32 = 4,    // B<<16 | G<<8 | R
  PF_BGRA32 = 5,    // A<<24 | R<<16 | G<<8 | B
  PF_RGBA32 = 6,    // A<<24 | B<<16 | G<<8 | R
  PF_ARGB4444 = 7,  // A 12-15, R 8-11, G 4-7, B 0-3
  PF_ARGB1555 = 8,  // A 15, R 10-14, G 5-9, B 0-4
  PF_XRGB1555 = 9,  // R 10-14, G 5-9, B 0-4
  PF_RGB565 = 10,   // R 11-15, G 5-10, B 0-4
  PF_RGB655 = 11,   // R 10-15, G 5-9, B 0-4
  PF_RGB664 = 12,   // R 10-15, G 4-9, B 0-3
  PF_YUY2 = 13,     // per pixel pair: Y0, U, Y1, V
  PF_UYVY = 14,     // per pixel pair: U, Y0, V, Y1
  PF_YV12 = 15,     // planar: Y plane, then V plane, then U plane
  PIXEL_FORMAT_COUNT = 16
};

// Per-copy walking state shared by the row loop and the row routines.
struct RowContext {
  uint8_t* dest = nullptr;  // next converted pixel (the staging buffer during a staged run)
  const uint8_t* luma_ptr = nullptr;
  const uint8_t* cr_ptr = nullptr;  // feeds the red coefficient
  const uint8_t* cb_ptr = nullptr;  // feeds the blue coefficient
  const uint8_t* alpha_ptr = nullptr;
  uint8_t* dest_v = nullptr;  // PF_YV12 destination chroma pointers
  uint8_t* dest_u = nullptr;
  uint8_t* dest_v_row = nullptr;  // dest_v / dest_u at the start of the current row
  uint8_t* dest_u_row = nullptr;
  int32_t dest_stride = 0;  // destination bytes between two written rows
  uint32_t row = 0;         // current source row
  uint32_t row_end = 0;     // one past the last source row
  uint32_t run_limit = 0;   // most pixels per call of the row routine
  int32_t dest_advance = 0;
  int32_t luma_advance = 0;
  int32_t alpha_advance = 0;
  int32_t cr_advance[2] = {0, 0};  // after an even row, after an odd row
  int32_t cb_advance[2] = {0, 0};
  int32_t yv12_advance[2] = {0, 0};  // added to dest_v_row / dest_u_row
  int32_t dest_pitch = 0;
  int32_t luma_pitch = 0;
  int32_t alpha_pitch = 0;
  int32_t cr_pitch = 0;
  int32_t cb_pitch = 0;
  uint8_t* dest_base = nullptr;
  // PF_YV12 bounds of the destination the caller described: the first and one-past-last byte of
  // the luma block and of each chroma plane, and the bytes of one chroma row. Bytes that would
  // fall outside them are not written.
  uint8_t* dest_y_lo = nullptr;
  uint8_t* dest_y_hi = nullptr;
  uint8_t* dest_v_lo = nullptr;
  uint8_t* dest_v_hi = nullptr;
  uint8_t* dest_u_lo = nullptr;
  uint8_t* dest_u_hi = nullptr;
  uint32_t yv12_chroma_limit = 0;
};

// Converts a prefix of the next `count` (>= 1) pixels of the current row starting at source
// column `x`, advances the context pointers past them and returns how many pixels it left.
using RowConverter = uint32_t (*)(RowContext& ctx, uint32_t count, uint32_t x);
// Converts `rows` whole rows of `width` pixels from the context's pointers and pitches in one
// call, as the row walk would row by row without staging.
using RectConverter = void (*)(const RowContext& ctx, uint32_t width, uint32_t rows);
// Moves the staged pixels in [from, to) to `dest`; returns the advanced destination pointer.
using RowEmitter = uint8_t* (*)(RowContext& ctx, uint8_t* dest, const uint8_t* from,
                                const uint8_t* to);

// The active RGB layout. In the SIMD path `drop` counts bits of the 12-bit intermediate value, in
// the table path bits of the 8-bit value.
struct ChannelLayout {
  uint32_t r_shift = 0;
  uint32_t r_drop = 0;
  uint32_t g_shift = 0;
  uint32_t g_drop = 0;
  uint32_t b_shift = 0;
  uint32_t b_drop = 0;
  uint32_t a_shift = 0;
  uint32_t a_drop = 0;
};

// What SelectConverter installs for one copy.
struct ConverterSet {
  RowConverter converter = nullptr;
  RowConverter row_routine = nullptr;  // converter or its line-doubling wrapper
  RowEmitter emit = nullptr;
  RowEmitter emit_wide = nullptr;
  uint32_t bytes_per_pixel = 0;
  uint32_t dest_bytes_per_pixel = 0;
  bool staged = false;
  uint32_t chunk_shift = 0;  // log2 of the bytes per staged pixel
  RowEmitter saved_emit = nullptr;
  // The converter's output does not depend on the row phase (it reads no bias words or dither,
  // or the same words on both phases): the row walk swaps the phase once at the end of an odd
  // number of rows instead of after every row, leaving the same state.
  bool phase_free = false;
  // Set for phase-free converters that can convert a whole rectangle in one call; the row walk
  // uses it for unstaged whole-frame copies whose rows each go to one destination row.
  RectConverter rect_routine = nullptr;
};

// Bytes of the staging buffer the row loop provides for staged runs.
inline constexpr uint32_t STAGING_BYTES = 512;

// Installs the converter set for a copy with these flags; has_alpha says whether the frame carries
// an alpha plane. Returns true when a set was installed.
bool SelectConverter(uint32_t flags, bool has_alpha);
// The set installed by the last SelectConverter.
const ConverterSet& ActiveConverters();

// Stores a layout; returns false, changing nothing, when it equals the stored one.
bool SetChannelLayout(const ChannelLayout& layout);
// SetChannelLayout, and on a change recomputes the SIMD bias and dither vectors.
void SetDitherLayout(const ChannelLayout& layout);
const ChannelLayout& ActiveChannelLayout();
// Builds the fixed tables once and the clamp table for the stored layout when it changed.
void BuildClampTables();
// Applies a scaling mode (copy flags & COPY_SCALE_MASK) to the installed set.
void SetScaleMode(uint32_t mode_bits);
// Exchanges the even-row and odd-row halves of the bias/dither vectors and dither values.
void ExchangeRowPhase();

// The feature word the converters use: ProcessorFeatures() with bit 31 set, computed on the first
// selection. SetConverterFeatures replaces it (tests and benchmarks choose a path with it) and
// picks the vector routines it allows.
uint32_t ConverterFeatures();
void SetConverterFeatures(uint32_t features);

// Fixed tables of the table path (built on the first table-path selection or by BuildClampTables).
const uint8_t* LumaTable();
const int8_t* ChromaStepTable();

}  // namespace vorn
