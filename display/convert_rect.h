#pragma once
// The row walk of a whole rectangle and the scalar parts of its rows, shared by the plain and the
// vector rectangle loops. Everything here has internal linkage on purpose: each loop file compiles
// its own copy with its own instruction set, so the linker can never pick a copy built for newer
// processors for the plain loops.
#include <cstdint>
#include <cstring>

#include "display/convert_kernels.h"

namespace vorn {
namespace {

// Calls row(dest, y, cr, cb) for each row of `rect` with the pointers and pitches in locals; the
// chroma pointers move on after every row, or after every odd one when two rows share a chroma
// row.
template <class Row>
inline void ForEachRectRow(const ConvertRect& rect, Row&& row) {
  uint8_t* dest = rect.dest;
  const uint8_t* y = rect.y;
  const uint8_t* cr = rect.cr;
  const uint8_t* cb = rect.cb;
  const ptrdiff_t dest_pitch = rect.dest_pitch, y_pitch = rect.y_pitch;
  const ptrdiff_t cr_pitch = rect.cr_pitch, cb_pitch = rect.cb_pitch;
  const uint32_t chroma_rows = rect.chroma_shift ? 1 : 0;
  for (uint32_t r = 0; r < rect.rows; ++r) {
    row(dest, y, cr, cb);
    dest += dest_pitch;
    y += y_pitch;
    if ((r & chroma_rows) == chroma_rows) {
      cr += cr_pitch;
      cb += cb_pitch;
    }
  }
}

// 4:2:2 packing of a row of `width` pixels from pixel pair `first` on, pair by pair, and on an odd
// width the lone last pixel (its luma and Cb). Uyvy puts the chroma byte first in each pair.
template <bool Uyvy>
inline void PackRowFrom(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                        uint32_t first, uint32_t width) {
  const uint32_t pairs = width / 2;
  for (uint32_t i = first; i < pairs; ++i) {
    dest[4 * i + (Uyvy ? 1 : 0)] = y[2 * i];
    dest[4 * i + (Uyvy ? 0 : 1)] = cb[i];
    dest[4 * i + (Uyvy ? 3 : 2)] = y[2 * i + 1];
    dest[4 * i + (Uyvy ? 2 : 3)] = cr[i];
  }
  if (width & 1) {
    dest[4 * pairs + (Uyvy ? 1 : 0)] = y[2 * pairs];
    dest[4 * pairs + (Uyvy ? 0 : 1)] = cb[pairs];
  }
}

// The last `n` (fewer than eight) 32-bit pixels of a row from an even column, by the group loop
// `Groups` on a copy padded to one group. Kept out of line: it runs at most once per row, and the
// row loops stay short.
template <SimdKernel Groups>
[[gnu::noinline]] void Rgb32Tail(uint8_t* dest, const uint8_t* y, const uint8_t* cr,
                                 const uint8_t* cb, uint32_t n, const SimdParams& p) {
  uint8_t luma[8] = {}, red[4] = {}, blue[4] = {};
  uint8_t out[32];
  std::memcpy(luma, y, n);
  std::memcpy(red, cr, (n + 1) / 2);
  std::memcpy(blue, cb, (n + 1) / 2);
  Groups(out, luma, red, blue, nullptr, 1, p);
  std::memcpy(dest, out, 4 * n);
}

}  // namespace
}  // namespace vorn
