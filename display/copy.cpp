// The row walk of a frame copy: the whole frame or only the changed blocks.
#include "display/copy.h"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {

constexpr uint32_t UNLIMITED_RUN = 0xFFFFFFFF;
constexpr uint32_t BLOCK = 16;

// Chroma samples of a grayscale copy: every call of the row routine starts at the beginning, and
// no call consumes more than run_limit / 2 + 1 samples.
constexpr uint32_t GRAY_RUN = 512;
struct GrayRun {
  uint8_t bytes[GRAY_RUN];
  constexpr GrayRun() : bytes() {
    for (uint8_t& b : bytes) b = 128;
  }
};
constexpr GrayRun GRAY_CHROMA;

uint32_t ModeOf(uint32_t flags) {
  return (flags & COPY_SCALE_MASK) >> DISPLAY_OPTION_SHIFT;
}

bool IsYv12(uint32_t flags) {
  return (flags & COPY_FORMAT_MASK) == PF_YV12;
}

// The walk of one copy: the row context plus what the row loop keeps beside it.
struct Walk {
  RowContext ctx;
  const ConverterSet* set;
  bool grayscale;
  bool yv12;
  uint32_t source_step;  // 2 when only every second source row is converted
  alignas(16) uint8_t staging[STAGING_BYTES];
};

// Converts `count` pixels from column x in chunks of at most run_limit; staged chunks are emitted
// to `real` (the true destination) as they fill.
void ConvertSegment(Walk& w, uint32_t count, uint32_t x, uint8_t*& real) {
  RowContext& ctx = w.ctx;
  while (count) {
    if (w.grayscale) ctx.cr_ptr = ctx.cb_ptr = GRAY_CHROMA.bytes;
    const uint32_t n = std::min(count, ctx.run_limit);
    const uint32_t left = w.set->row_routine(ctx, n, x);
    const uint32_t converted = n - left;
    count -= converted;
    x += converted;
    if (w.set->staged) {
      real = w.set->emit(ctx, real, w.staging, ctx.dest);
      ctx.dest = w.staging;
    }
  }
}

void BeginRow(Walk& w, uint8_t*& real) {
  RowContext& ctx = w.ctx;
  if (w.yv12) {
    ctx.dest_v_row = ctx.dest_v;
    ctx.dest_u_row = ctx.dest_u;
  }
  real = ctx.dest;
  if (w.set->staged) ctx.dest = w.staging;
}

void EndRow(Walk& w, uint8_t* real) {
  RowContext& ctx = w.ctx;
  const uint32_t parity = ctx.row & 1;
  if (w.set->staged) ctx.dest = real;
  ctx.dest += ctx.dest_advance;
  ctx.luma_ptr += ctx.luma_advance;
  ctx.alpha_ptr += ctx.alpha_advance;
  if (!w.grayscale) {  // grayscale chroma pointers are set afresh before every call
    ctx.cr_ptr += ctx.cr_advance[parity];
    ctx.cb_ptr += ctx.cb_advance[parity];
  }
  if (w.yv12) {
    ctx.dest_v = ctx.dest_v_row + ctx.yv12_advance[parity];
    ctx.dest_u = ctx.dest_u_row + ctx.yv12_advance[parity];
  }
  if (!w.set->phase_free) ExchangeRowPhase();
  ctx.row += 1;
}

// A phase-free walk swaps the row phase once for all its rows (a walk starts at row 0).
void FinishWalk(const Walk& w) {
  if (w.set->phase_free && (w.ctx.row & 1)) ExchangeRowPhase();
}

// Rows to convert and the first row, after the interlaced mode keeps only the even source rows
// (0, 2, 4 ..., so an odd row count keeps its last row).
void InterlacedRows(uint32_t flags, uint32_t& rows) {
  if (ModeOf(flags) == SCALE_INTERLACED) rows = (rows + 1) / 2;
}

bool StartWalk(Walk& w, uint8_t* destination, uint32_t rows, int32_t pitch, uint32_t dest_height,
               const PlaneEntry* buffer, uint32_t width, uint32_t flags) {
  const ConverterSet& set = ActiveConverters();
  if (!set.row_routine || width == 0 || rows == 0 || !destination || !buffer) return false;
  if (!buffer[PLANE_LUMA].pixels || !buffer[PLANE_CHROMA_FIRST].pixels ||
      !buffer[PLANE_CHROMA_SECOND].pixels) {
    return false;
  }
  w.set = &set;
  w.grayscale = flags & COPY_GRAYSCALE;
  w.yv12 = IsYv12(flags);
  w.source_step = ModeOf(flags) == SCALE_INTERLACED ? 2 : 1;
  InterlacedRows(flags, rows);
  PrepareRowContext(w.ctx, destination, pitch, dest_height, buffer, width, 0, rows, flags);
  return true;
}

}  // namespace

void PrepareRowContext(RowContext& ctx, uint8_t* destination, int32_t pitch, uint32_t dest_height,
                       const PlaneEntry* buffer, uint32_t width, uint32_t first_row, uint32_t rows,
                       uint32_t flags) {
  const ConverterSet& set = ActiveConverters();
  const uint32_t mode = ModeOf(flags);
  const bool interlaced_source = mode == SCALE_INTERLACED;
  const bool stride_doubled = mode == SCALE_DOUBLE_HEIGHT_INTERLACED ||
                              mode == SCALE_DOUBLE_WIDTH_INTERLACED || interlaced_source;
  const bool two_lines = mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH;
  const bool grayscale = flags & COPY_GRAYSCALE;
  const bool swap = flags & COPY_SWAP_CHROMA;
  const bool has_alpha = buffer[PLANE_ALPHA].pixels != nullptr;
  const bool alpha_as_luma = has_alpha && (flags & COPY_ALPHA_AS_LUMA);

  const PlaneEntry& luma = buffer[alpha_as_luma ? PLANE_ALPHA : PLANE_LUMA];
  // Without an alpha plane the alpha pointer follows luma; no converter reads it then.
  const PlaneEntry& alpha = has_alpha ? buffer[alpha_as_luma ? PLANE_LUMA : PLANE_ALPHA] : luma;
  const PlaneEntry& cr = buffer[swap ? PLANE_CHROMA_SECOND : PLANE_CHROMA_FIRST];
  const PlaneEntry& cb = buffer[swap ? PLANE_CHROMA_FIRST : PLANE_CHROMA_SECOND];

  const int32_t step = interlaced_source ? 2 : 1;
  ctx.luma_pitch = static_cast<int32_t>(luma.stride) * step;
  ctx.alpha_pitch = ctx.luma_pitch;  // both planes share the luma stride
  ctx.cr_pitch = static_cast<int32_t>(cr.stride) * step;
  ctx.cb_pitch = static_cast<int32_t>(cb.stride) * step;
  ctx.dest_pitch = pitch;
  ctx.dest_stride = stride_doubled ? 2 * pitch : pitch;

  const uint32_t n = (width + 1) / 2;  // chroma samples per row
  const intptr_t source_row = static_cast<intptr_t>(first_row) * step;
  ctx.luma_ptr = luma.pixels + source_row * luma.stride;
  ctx.alpha_ptr = alpha.pixels + source_row * luma.stride;
  ctx.cr_ptr = grayscale ? GRAY_CHROMA.bytes : cr.pixels + (source_row / 2) * cr.stride;
  ctx.cb_ptr = grayscale ? GRAY_CHROMA.bytes : cb.pixels + (source_row / 2) * cb.stride;
  ctx.row = first_row;
  ctx.row_end = first_row + rows;

  const uint32_t staged_limit = STAGING_BYTES >> set.chunk_shift;
  if (set.staged) {
    ctx.run_limit = grayscale ? std::min(staged_limit, width) : staged_limit;
  } else {
    ctx.run_limit = grayscale ? std::min(256u, width) : UNLIMITED_RUN;
  }
  ctx.dest_advance = ctx.dest_stride - static_cast<int32_t>(width * set.dest_bytes_per_pixel) +
                     (two_lines ? ctx.dest_stride : 0);
  ctx.luma_advance = ctx.luma_pitch - static_cast<int32_t>(width);
  ctx.alpha_advance = ctx.luma_advance;
  const int32_t chroma_n = static_cast<int32_t>(n);
  if (interlaced_source) {
    // Converted row r is source row 2r, whose chroma row is r: one chroma row per converted row.
    ctx.cr_advance[0] = ctx.cr_advance[1] = static_cast<int32_t>(cr.stride) - chroma_n;
    ctx.cb_advance[0] = ctx.cb_advance[1] = static_cast<int32_t>(cb.stride) - chroma_n;
  } else {
    ctx.cr_advance[0] = -chroma_n;
    ctx.cr_advance[1] = ctx.cr_pitch - chroma_n;
    ctx.cb_advance[0] = -chroma_n;
    ctx.cb_advance[1] = ctx.cb_pitch - chroma_n;
  }

  ctx.dest = destination;
  ctx.dest_base = destination;
  ctx.dest_v = ctx.dest_u = ctx.dest_v_row = ctx.dest_u_row = nullptr;
  ctx.yv12_advance[0] = ctx.yv12_advance[1] = 0;
  if ((flags & COPY_FORMAT_MASK) == PF_YV12) {
    // The caller's memory: |pitch| x height luma bytes, then the V and U planes of
    // (|pitch| / 2) x (height / 2) bytes. A bottom-up buffer (negative pitch) is walked upwards
    // in every plane, so its first chroma row is the last row of each chroma plane.
    const uintptr_t abs_pitch = pitch < 0 ? 0u - static_cast<uintptr_t>(pitch) : pitch;
    uint8_t* const memory =
        pitch < 0 ? destination - abs_pitch * (dest_height ? dest_height - 1 : 0) : destination;
    const uintptr_t chroma_pitch = abs_pitch / 2;
    const uintptr_t chroma_rows = dest_height / 2;
    ctx.dest_y_lo = memory;
    ctx.dest_y_hi = memory + abs_pitch * dest_height;
    ctx.dest_v_lo = ctx.dest_y_hi;
    ctx.dest_v_hi = ctx.dest_v_lo + chroma_pitch * chroma_rows;
    ctx.dest_u_lo = ctx.dest_v_hi;
    ctx.dest_u_hi = ctx.dest_u_lo + chroma_pitch * chroma_rows;
    ctx.yv12_chroma_limit = static_cast<uint32_t>(chroma_pitch);
    if (pitch >= 0 || chroma_rows == 0) {
      ctx.dest_v = ctx.dest_v_lo;
      ctx.dest_u = ctx.dest_u_lo;
    } else {
      ctx.dest_v = ctx.dest_v_hi - chroma_pitch;
      ctx.dest_u = ctx.dest_u_hi - chroma_pitch;
    }
    ctx.dest_v_row = ctx.dest_v;
    ctx.dest_u_row = ctx.dest_u;
    ctx.yv12_advance[0] = ctx.dest_stride / 2 + (two_lines ? pitch / 2 : 0);
  }
  if (first_row & 1) ExchangeRowPhase();
}

void CopyAllRows(uint8_t* destination, uint32_t rows, int32_t pitch, uint32_t dest_height,
                 const PlaneEntry* buffer, uint32_t width, uint32_t flags) {
  Walk w;
  if (!StartWalk(w, destination, rows, pitch, dest_height, buffer, width, flags)) return;
  // Rows that each go once to one destination row, with chroma from the planes: the whole
  // rectangle in one call where the converter has one.
  const ConverterSet& set = *w.set;
  if (set.rect_routine && !set.staged && set.row_routine == set.converter && !w.grayscale) {
    set.rect_routine(w.ctx, width, w.ctx.row_end - w.ctx.row);
    w.ctx.row = w.ctx.row_end;
    FinishWalk(w);
    return;
  }
  while (w.ctx.row < w.ctx.row_end) {
    uint8_t* real;
    BeginRow(w, real);
    ConvertSegment(w, width, 0, real);
    EndRow(w, real);
  }
  FinishWalk(w);
}

void CopyChangedBlocks(uint8_t* destination, uint32_t rows, int32_t pitch, uint32_t dest_height,
                       const PlaneEntry* buffer, uint32_t width, uint32_t flags,
                       const uint8_t* block_map, uint32_t map_pitch) {
  Walk w;
  if (!block_map) return;
  if (!StartWalk(w, destination, rows, pitch, dest_height, buffer, width, flags)) return;
  RowContext& ctx = w.ctx;
  const uint32_t dest_bpp = w.set->dest_bytes_per_pixel;
  const uint8_t* map_row = block_map;
  while (ctx.row < ctx.row_end) {
    uint8_t* real;
    BeginRow(w, real);
    uint32_t x = 0;
    while (x < width) {
      const uint32_t block_width = std::min(BLOCK, width - x);
      if (!map_row[x / BLOCK]) {
        const uint32_t chroma = (block_width + 1) / 2;
        ctx.luma_ptr += block_width;
        ctx.alpha_ptr += block_width;
        if (!w.grayscale) {
          ctx.cr_ptr += chroma;
          ctx.cb_ptr += chroma;
        }
        (w.set->staged ? real : ctx.dest) += block_width * dest_bpp;
        if (w.yv12) {
          ctx.dest_v += chroma * dest_bpp;
          ctx.dest_u += chroma * dest_bpp;
        }
        x += block_width;
        continue;
      }
      uint32_t run = block_width;
      while (x + run < width && map_row[(x + run) / BLOCK]) run += std::min(BLOCK, width - x - run);
      ConvertSegment(w, run, x, real);
      x += run;
    }
    // The map row of the next converted source row.
    const uint32_t source_row = ctx.row * w.source_step;
    EndRow(w, real);
    if ((source_row + w.source_step) / BLOCK != source_row / BLOCK) map_row += map_pitch;
  }
  FinishWalk(w);
}

}  // namespace vorn
