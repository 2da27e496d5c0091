// Plain inner loops of the SIMD-path converters and the choice of vector variants.
#include "display/convert_kernels.h"

#include "base/cpu.h"
#include "display/convert_rect.h"

namespace vorn {

namespace {

// Converts groups*8 pixels one at a time with the scalar SimdPixel formula. Index i / 2 makes each
// Cr/Cb sample serve a pixel pair, and i & 1 picks the odd-column bias word. Alpha is ORed in only
// when an alpha row is passed.
template <uint32_t Bytes>
void RgbGroupsPlain(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                    const uint8_t* a, uint32_t groups, const SimdParams& params) {
  const SimdParams p = params;  // kept in registers across the stores
  for (uint32_t i = 0; i < groups * 8; ++i) {
    uint32_t pixel = SimdPixel(y[i], cr[i / 2], cb[i / 2], i & 1, p);
    if (a) pixel |= SimdAlpha(a[i], p);
    StorePixel<Bytes>(dest + i * Bytes, pixel);
  }
}

// Writes groups*4 pixel pairs as Y0 Cb Y1 Cr. For example, one group reads 8 luma and 4 of each
// chroma and writes 16 bytes. The alpha row and params are unused.
void Yuy2GroupsPlain(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t*, uint32_t groups, const SimdParams&) {
  for (uint32_t i = 0; i < groups * 4; ++i) {
    dest[4 * i] = y[2 * i];
    dest[4 * i + 1] = cb[i];
    dest[4 * i + 2] = y[2 * i + 1];
    dest[4 * i + 3] = cr[i];
  }
}

// Same walk as the YUY2 loop, with the chroma byte first in each pair.
void UyvyGroupsPlain(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t*, uint32_t groups, const SimdParams&) {
  for (uint32_t i = 0; i < groups * 4; ++i) {
    dest[4 * i] = cb[i];
    dest[4 * i + 1] = y[2 * i];
    dest[4 * i + 2] = cr[i];
    dest[4 * i + 3] = y[2 * i + 1];
  }
}

// Each row pixel by pixel, as the group loop and the row converter convert them (a lone last
// pixel takes the even-column bias word).
void Rgb32RectPlain(const ConvertRect& rect, const SimdParams& params) {
  const SimdParams p = params;
  ForEachRectRow(rect, [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    for (uint32_t i = 0; i < rect.width; ++i) {
      StorePixel<4>(dest + 4 * i, SimdPixel(y[i], cr[i / 2], cb[i / 2], i & 1, p));
    }
  });
}

// Packs every row from pair 0, so PackRowFrom also writes an odd width's last lone pixel.
template <bool Uyvy>
void PackRectPlain(const ConvertRect& rect, const SimdParams&) {
  ForEachRectRow(rect, [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    PackRowFrom<Uyvy>(dest, y, cr, cb, 0, rect.width);
  });
}

}  // namespace

// Plain loops go in first so every entry is filled. The vector inits then overwrite only what they
// implement, with SSE2 before AVX2 so AVX2 wins where both exist. AVX2 is never tried without
// SSE2.
void InitConvertKernels(ConvertKernels& kernels, uint32_t features, bool allow_avx2) {
  kernels.rgb32 = RgbGroupsPlain<4>;
  kernels.rgb24 = RgbGroupsPlain<3>;
  kernels.rgb16 = RgbGroupsPlain<2>;
  kernels.p8 = RgbGroupsPlain<1>;
  kernels.yuy2 = Yuy2GroupsPlain;
  kernels.uyvy = UyvyGroupsPlain;
  kernels.rgb32_rect = Rgb32RectPlain;
  kernels.yuy2_rect = PackRectPlain<false>;
  kernels.uyvy_rect = PackRectPlain<true>;
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  if (features & CPU_SSE2) {
    InitConvertKernelsSse2(kernels);
    if (allow_avx2 && (features & CPU_AVX2)) InitConvertKernelsAvx2(kernels);
  }
#else
  (void)features;
  (void)allow_avx2;
#endif
}

}  // namespace vorn
