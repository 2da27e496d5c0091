// Row emitters for staged runs.
#include "display/convert_emit.h"

#include <cstring>

namespace vorn {

namespace {

template <uint32_t Bytes>
uint8_t* Widen(uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  for (; from + Bytes <= to; from += Bytes) {
    std::memcpy(dest, from, Bytes);
    std::memcpy(dest + Bytes, from, Bytes);
    dest += 2 * Bytes;
  }
  return dest;
}

// Pairs Y0 C0 Y1 C1 (luma at offset `luma`, 0 for YUY2 and 1 for UYVY) become two pairs, one per
// luma sample; a trailing single pixel becomes one pair with its luma and chroma twice.
template <uint32_t Luma>
uint8_t* WidenPacked(uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  constexpr uint32_t chroma = 1 - Luma;
  for (; from + 4 <= to; from += 4) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint8_t y = from[Luma + 2 * half];
      dest[Luma] = y;
      dest[Luma + 2] = y;
      dest[chroma] = from[chroma];
      dest[chroma + 2] = from[chroma + 2];
      dest += 4;
    }
  }
  if (to - from >= 2) {
    dest[Luma] = dest[Luma + 2] = from[Luma];
    dest[chroma] = dest[chroma + 2] = from[chroma];
    dest += 4;
  }
  return dest;
}

}  // namespace

uint8_t* EmitCopy(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  const size_t n = static_cast<size_t>(to - from);
  if (n) std::memcpy(dest, from, n);
  return dest + n;
}

uint8_t* EmitPack24(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  // Two pixels per 8-byte store while at least two more follow: the two spare bytes of each
  // store are overwritten by the next one, and nothing is written past the run.
  for (; from + 16 <= to; from += 8) {
    uint32_t p[2];
    std::memcpy(p, from, 8);
    const uint64_t both = (p[0] & 0xFFFFFFu) | (uint64_t{p[1] & 0xFFFFFFu} << 24);
    std::memcpy(dest, &both, 8);
    dest += 6;
  }
  for (; from + 4 <= to; from += 4) {
    std::memcpy(dest, from, 3);
    dest += 3;
  }
  return dest;
}

uint8_t* EmitPackWiden24(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  for (; from + 4 <= to; from += 4) {
    std::memcpy(dest, from, 3);
    std::memcpy(dest + 3, from, 3);
    dest += 6;
  }
  return dest;
}

uint8_t* EmitWiden8(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return Widen<1>(dest, from, to);
}

uint8_t* EmitWiden16(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return Widen<2>(dest, from, to);
}

uint8_t* EmitWiden24(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return Widen<3>(dest, from, to);
}

uint8_t* EmitWiden32(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return Widen<4>(dest, from, to);
}

uint8_t* EmitWidenYuy2(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return WidenPacked<0>(dest, from, to);
}

uint8_t* EmitWidenUyvy(RowContext&, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  return WidenPacked<1>(dest, from, to);
}

uint8_t* EmitTwoLines(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to) {
  const RowEmitter emit = ActiveConverters().saved_emit;
  uint8_t* next = emit(ctx, dest, from, to);
  emit(ctx, dest + ctx.dest_stride, from, to);
  return next;
}

}  // namespace vorn
