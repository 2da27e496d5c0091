#pragma once
// Row emitters: move staged pixels from the staging buffer to the destination, packing 32-bit
// words to 24 bits or writing each pixel twice for width doubling.
#include "display/convert.h"

namespace vorn {

uint8_t* EmitCopy(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitPack24(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitPackWiden24(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWiden8(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWiden16(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWiden24(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWiden32(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWidenYuy2(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
uint8_t* EmitWidenUyvy(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);
// Runs the active set's saved_emit for `dest` and again one destination stride further; returns
// the first call's result.
uint8_t* EmitTwoLines(RowContext& ctx, uint8_t* dest, const uint8_t* from, const uint8_t* to);

}  // namespace vorn
