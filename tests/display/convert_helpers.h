#pragma once
// Helpers for driving row converters directly on small hand-made rows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "display/convert.h"

namespace vorn::test {

enum Path : uint32_t { kTable = 0, kSimd = CPU_MMX, kVector = CPU_MMX | CPU_SSE2 };

// Source samples of one row plus a destination with room to spare. The chroma rows hold one
// sample per pixel, enough for runs made of single pixels (each consumes a chroma sample).
struct Row {
  std::vector<uint8_t> luma, cr, cb, alpha;
  std::vector<uint8_t> dest;

  explicit Row(uint32_t width, uint32_t dest_bytes = 0)
      : luma(width),
        cr(width + 1),
        cb(width + 1),
        alpha(width),
        dest(dest_bytes ? dest_bytes : width * 8 + 64, 0xEE) {}

  RowContext Context() {
    RowContext ctx;
    ctx.dest = dest.data();
    ctx.luma_ptr = luma.data();
    ctx.cr_ptr = cr.data();
    ctx.cb_ptr = cb.data();
    ctx.alpha_ptr = alpha.data();
    return ctx;
  }
};

// Makes sure the next selection starts from freshly computed bias vectors (even-row phase first):
// a selection with another layout forces them to be rebuilt.
inline void ResetPhase() {
  SelectConverter(PF_BGRX32, false);
}

// Bytes a converter writes per pixel (24-bit formats are staged as 32-bit words on the table
// path and written directly on the SIMD path).
inline uint32_t ConverterBytes(uint32_t format, uint32_t features) {
  if (format == PF_BGR24 || format == PF_RGB24) return features & CPU_MMX ? 3 : 4;
  return format == PF_P8 ? 1 : format <= PF_RGBA32 ? 4 : 2;
}

inline uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// Converts one pixel (Y 81, Cr 90, Cb 240) at column 0 with the installed converter. Its value
// differs between the even-row and odd-row dither of the 8/16-bit formats.
inline uint32_t FirstPixel(uint32_t format) {
  Row row(2);
  row.luma[0] = 81;
  row.cr[0] = 90;
  row.cb[0] = 240;
  RowContext ctx = row.Context();
  ActiveConverters().converter(ctx, 1, 0);
  return ReadPixel(row.dest.data(), format == PF_P8 ? 1 : 2);
}

}  // namespace vorn::test
