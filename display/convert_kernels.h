#pragma once
// Inner loops of the SIMD-path converters: groups of eight pixels starting at a column that is a
// multiple of 8. A plain version of every loop runs anywhere; vector versions replace entries of
// the table when the processor has the instructions. Every version gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn {

// The SIMD-path arithmetic for one run: the bias words of the current row phase by x parity, and
// where each channel goes. Colour drops count bits of the 12-bit intermediate value, the alpha
// drop bits of the 8-bit sample.
struct SimdParams {
  int16_t bias[3][2];  // R, G, B; [even x, odd x]
  uint32_t shift[4];   // R, G, B, A: bit position in the pixel
  uint32_t drop[4];    // R, G, B, A: low bits removed
};

// Converts `groups` groups of eight pixels. `cr`/`cb` hold one sample per pixel pair; `a` is the
// alpha row or null when the pixel has no alpha field (the packers ignore `a` and `p`).
using SimdKernel = void (*)(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                            const uint8_t* a, uint32_t groups, const SimdParams& p);

// A whole rectangle: `rows` rows of `width` (at least 1) pixels, each row converted as the row
// converters convert it from column 0 (the packers: pixel pairs, and on an odd width a last lone
// pixel of luma and Cb). Row r reads chroma row r >> chroma_shift (1 when two rows share a chroma
// row, 0 when every row has its own). Pitches may be negative.
struct ConvertRect {
  uint8_t* dest;
  ptrdiff_t dest_pitch;
  const uint8_t* y;
  ptrdiff_t y_pitch;
  const uint8_t* cr;
  ptrdiff_t cr_pitch;
  const uint8_t* cb;
  ptrdiff_t cb_pitch;
  uint32_t width;
  uint32_t rows;
  uint32_t chroma_shift;
};

// Converts a rectangle with the bias words and placement of `p` on every row (the packers ignore
// `p`).
using RectKernel = void (*)(const ConvertRect& rect, const SimdParams& p);

struct ConvertKernels {
  // rgb32 and rgb24 take 8-bit colour channels (drop 4), G at bit 8, R and B at bits 0 and 16.
  SimdKernel rgb32 = nullptr;  // 4 bytes per pixel
  SimdKernel rgb24 = nullptr;  // 3 bytes per pixel: the low three bytes of the 32-bit pixel
  SimdKernel rgb16 = nullptr;  // 2 bytes per pixel
  SimdKernel p8 = nullptr;     // 1 byte per pixel
  SimdKernel yuy2 = nullptr;   // Y0 U Y1 V
  SimdKernel uyvy = nullptr;   // U Y0 V Y1
  // Whole rectangles in one call, the row loop inside: 32-bit pixels without alpha and the
  // packers.
  RectKernel rgb32_rect = nullptr;
  RectKernel yuy2_rect = nullptr;
  RectKernel uyvy_rect = nullptr;
};

// Fills `kernels` with the plain loops, then with the vector loops the feature word allows
// (CPU_SSE2 enables the SSE2 loops; with it, AVX2 loops are used when allow_avx2 is set and the
// processor supports them).
void InitConvertKernels(ConvertKernels& kernels, uint32_t features, bool allow_avx2);
// Vector variants; each replaces the entries it implements. They exist on x86 builds only.
void InitConvertKernelsSse2(ConvertKernels& kernels);
void InitConvertKernelsAvx2(ConvertKernels& kernels);
// True when this build has AVX2 loops and the processor can run them.
bool ConvertAvx2Usable();
// Replaces the loops the SIMD-path converters call (they follow SetConverterFeatures otherwise).
void UseConvertKernels(const ConvertKernels& kernels);

// One colour channel of the SIMD path: the signed saturating add of the bias word, then the
// unsigned saturating subtract of 0x7000. The result is sixteen times the 8-bit value (0..4095).
inline uint32_t SimdChannel(int32_t value, int32_t bias) {
  int32_t v = value + bias;
  if (v > 32767) v = 32767;
  v -= 28672;
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// One pixel of the SIMD path without alpha, placed by `p`; parity is the pixel's x parity.
inline uint32_t SimdPixel(uint32_t y, uint32_t cr, uint32_t cb, uint32_t parity,
                          const SimdParams& p) {
  // High halves of 16x16-bit products; every factor is non-negative, so they truncate.
  const int32_t yv = static_cast<int32_t>((y * 64 * 19081) >> 16);
  const int32_t crv = static_cast<int32_t>((cr * 32 * 26640) >> 16);
  const int32_t cbv = static_cast<int32_t>((cb * 16 * 26640) >> 16);
  const uint32_t r = SimdChannel(yv + 2 * crv, p.bias[0][parity]);
  const uint32_t g = SimdChannel(yv - cbv - crv, p.bias[1][parity]);
  const uint32_t b = SimdChannel(yv + 5 * cbv, p.bias[2][parity]);
  return ((r >> p.drop[0]) << p.shift[0]) | ((g >> p.drop[1]) << p.shift[1]) |
         ((b >> p.drop[2]) << p.shift[2]);
}

inline uint32_t SimdAlpha(uint32_t a, const SimdParams& p) {
  return (a >> p.drop[3]) << p.shift[3];
}

// Stores the low `Bytes` bytes (1 to 4) of a converted pixel word at `dest`.
template <uint32_t Bytes>
inline void StorePixel(uint8_t* dest, uint32_t pixel) {
  if constexpr (Bytes == 1) {
    *dest = static_cast<uint8_t>(pixel);
  } else if constexpr (Bytes == 2) {
    const uint16_t v = static_cast<uint16_t>(pixel);
    std::memcpy(dest, &v, 2);
  } else if constexpr (Bytes == 3) {
    dest[0] = static_cast<uint8_t>(pixel);
    dest[1] = static_cast<uint8_t>(pixel >> 8);
    dest[2] = static_cast<uint8_t>(pixel >> 16);
  } else {
    std::memcpy(dest, &pixel, 4);
  }
}

}  // namespace vorn
