// SSE2 inner loops of the SIMD-path converters: eight pixels per step in 16-bit lanes.
#include "display/convert_kernels.h"
#include "display/convert_rect.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <emmintrin.h>

#include <cstring>

namespace vorn {

namespace {

struct Lanes {
  __m128i r, g, b;  // sixteen times the 8-bit channel values, 0..4095
};

inline __m128i LoadChroma(const uint8_t* c) {
  int32_t four;
  std::memcpy(&four, c, 4);
  const __m128i w = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
  return _mm_unpacklo_epi16(w, w);  // each sample serves two neighbouring pixels
}

inline __m128i LoadLuma(const uint8_t* y) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)),
                           _mm_setzero_si128());
}

inline Lanes Channels(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, const __m128i* bias) {
  const __m128i coeff_c = _mm_set1_epi16(26640);
  const __m128i yv = _mm_mulhi_epi16(_mm_slli_epi16(LoadLuma(y), 6), _mm_set1_epi16(19081));
  const __m128i crv = _mm_mulhi_epi16(_mm_slli_epi16(LoadChroma(cr), 5), coeff_c);
  const __m128i cbv = _mm_mulhi_epi16(_mm_slli_epi16(LoadChroma(cb), 4), coeff_c);
  const __m128i r = _mm_add_epi16(yv, _mm_add_epi16(crv, crv));
  const __m128i g = _mm_sub_epi16(_mm_sub_epi16(yv, cbv), crv);
  const __m128i b = _mm_add_epi16(yv, _mm_add_epi16(_mm_slli_epi16(cbv, 2), cbv));
  const __m128i floor = _mm_set1_epi16(0x7000);
  return {_mm_subs_epu16(_mm_adds_epi16(r, bias[0]), floor),
          _mm_subs_epu16(_mm_adds_epi16(g, bias[1]), floor),
          _mm_subs_epu16(_mm_adds_epi16(b, bias[2]), floor)};
}

inline void LoadBias(const SimdParams& p, __m128i* bias) {
  for (int c = 0; c < 3; ++c) {
    const int16_t e = p.bias[c][0], o = p.bias[c][1];
    bias[c] = _mm_setr_epi16(e, o, e, o, e, o, e, o);
  }
}

inline __m128i Place(__m128i v, __m128i drop, __m128i shift) {
  return _mm_sll_epi16(_mm_srl_epi16(v, drop), shift);
}

// 32-bit pixels: G at bit 8, R and B at bits 0 and 16, alpha in the top byte.
void Rgb32GroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t* a, uint32_t groups, const SimdParams& p) {
  __m128i bias[3];
  LoadBias(p, bias);
  const bool r_low = p.shift[0] == 0;
  const __m128i drop_r = _mm_cvtsi32_si128(static_cast<int>(p.drop[0]));
  const __m128i drop_g = _mm_cvtsi32_si128(static_cast<int>(p.drop[1]));
  const __m128i drop_b = _mm_cvtsi32_si128(static_cast<int>(p.drop[2]));
  const __m128i drop_a = _mm_cvtsi32_si128(static_cast<int>(p.drop[3]));
  const __m128i shift_a = _mm_cvtsi32_si128(static_cast<int>(p.shift[3] - 16));
  for (uint32_t i = 0; i < groups; ++i) {
    const Lanes c = Channels(y, cr, cb, bias);
    const __m128i r = _mm_srl_epi16(c.r, drop_r);
    const __m128i b = _mm_srl_epi16(c.b, drop_b);
    const __m128i lo = _mm_or_si128(r_low ? r : b, _mm_slli_epi16(_mm_srl_epi16(c.g, drop_g), 8));
    __m128i hi = r_low ? b : r;
    if (a) hi = _mm_or_si128(hi, Place(LoadLuma(a), drop_a, shift_a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), _mm_unpackhi_epi16(lo, hi));
    y += 8;
    cr += 4;
    cb += 4;
    if (a) a += 8;
    dest += 32;
  }
}

// Three-byte pixels. In each 64-bit half of four 32-bit pixels (a zero top byte) the second
// pixel moves down next to the first: six bytes and two zero bytes per half.
inline __m128i PackPairs(__m128i four) {
  const __m128i low_pixel = _mm_set1_epi64x(0xFFFFFFFF);
  return _mm_or_si128(_mm_and_si128(four, low_pixel),
                      _mm_srli_epi64(_mm_andnot_si128(low_pixel, four), 8));
}

// Twelve bytes of four pixels at the bottom of the register.
inline __m128i Pack12(__m128i four) {
  const __m128i pairs = PackPairs(four);
  return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

// The upper eight bytes, to an address of any alignment.
inline void StoreHigh(uint8_t* dest, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_srli_si128(v, 8));
}

// Whole rectangles of 32-bit pixels without alpha: each row's groups of eight, then the rest.
void Rgb32RectSse2(const ConvertRect& rect, const SimdParams& p) {
  const uint32_t groups = rect.width / 8, tail = rect.width % 8;
  ForEachRectRow(rect, [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    Rgb32GroupsSse2(dest, y, cr, cb, nullptr, groups, p);
    if (tail) {
      Rgb32Tail<Rgb32GroupsSse2>(dest + 32 * groups, y + 8 * groups, cr + 4 * groups,
                                 cb + 4 * groups, tail, p);
    }
  });
}

// Eight pixels as 24 bytes: pairs of pixels by 8-byte stores six bytes apart, each overwriting
// the zero bytes of the one before; the last group of a run, whose last store would reach past
// it, by one whole store and one of eight bytes.
void Rgb24GroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t*, uint32_t groups, const SimdParams& p) {
  __m128i bias[3];
  LoadBias(p, bias);
  const bool r_low = p.shift[0] == 0;
  const __m128i drop = _mm_cvtsi32_si128(4);
  for (uint32_t i = 0; i < groups; ++i) {
    const Lanes c = Channels(y, cr, cb, bias);
    const __m128i r = _mm_srl_epi16(c.r, drop);
    const __m128i b = _mm_srl_epi16(c.b, drop);
    const __m128i lo = _mm_or_si128(r_low ? r : b, _mm_slli_epi16(_mm_srl_epi16(c.g, drop), 8));
    const __m128i hi = r_low ? b : r;
    if (i + 1 < groups) {
      const __m128i first = PackPairs(_mm_unpacklo_epi16(lo, hi));
      const __m128i second = PackPairs(_mm_unpackhi_epi16(lo, hi));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), first);
      StoreHigh(dest + 6, first);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 12), second);
      StoreHigh(dest + 18, second);
    } else {
      const __m128i first = Pack12(_mm_unpacklo_epi16(lo, hi));
      const __m128i second = Pack12(_mm_unpackhi_epi16(lo, hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                       _mm_or_si128(first, _mm_slli_si128(second, 12)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + 16), _mm_srli_si128(second, 4));
    }
    y += 8;
    cr += 4;
    cb += 4;
    dest += 24;
  }
}

inline __m128i Pixels16(const Lanes& c, const uint8_t* a, const __m128i* drop,
                        const __m128i* shift) {
  __m128i px =
      _mm_or_si128(_mm_or_si128(Place(c.r, drop[0], shift[0]), Place(c.g, drop[1], shift[1])),
                   Place(c.b, drop[2], shift[2]));
  if (a) px = _mm_or_si128(px, Place(LoadLuma(a), drop[3], shift[3]));
  return px;
}

void LoadPlacement(const SimdParams& p, __m128i* drop, __m128i* shift) {
  for (int c = 0; c < 4; ++c) {
    drop[c] = _mm_cvtsi32_si128(static_cast<int>(p.drop[c]));
    shift[c] = _mm_cvtsi32_si128(static_cast<int>(p.shift[c]));
  }
}

void Rgb16GroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t* a, uint32_t groups, const SimdParams& p) {
  __m128i bias[3], drop[4], shift[4];
  LoadBias(p, bias);
  LoadPlacement(p, drop, shift);
  for (uint32_t i = 0; i < groups; ++i) {
    const __m128i px = Pixels16(Channels(y, cr, cb, bias), a, drop, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), px);
    y += 8;
    cr += 4;
    cb += 4;
    if (a) a += 8;
    dest += 16;
  }
}

void P8GroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                  const uint8_t*, uint32_t groups, const SimdParams& p) {
  __m128i bias[3], drop[4], shift[4];
  LoadBias(p, bias);
  LoadPlacement(p, drop, shift);
  for (uint32_t i = 0; i < groups; ++i) {
    const __m128i px = Pixels16(Channels(y, cr, cb, bias), nullptr, drop, shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi16(px, px));
    y += 8;
    cr += 4;
    cb += 4;
    dest += 8;
  }
}

inline __m128i LoadChromaPairs(const uint8_t* cb, const uint8_t* cr) {
  int32_t u, v;
  std::memcpy(&u, cb, 4);
  std::memcpy(&v, cr, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(u), _mm_cvtsi32_si128(v));  // U0 V0 U1 V1 ...
}

template <bool Uyvy>
inline __m128i InterleaveLo(__m128i luma, __m128i chroma) {
  return Uyvy ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma);
}

template <bool Uyvy>
inline __m128i InterleaveHi(__m128i luma, __m128i chroma) {
  return Uyvy ? _mm_unpackhi_epi8(chroma, luma) : _mm_unpackhi_epi8(luma, chroma);
}

// Sixteen and eight pixels of 4:2:2 packing. Uyvy puts the chroma byte first in each pair.
template <bool Uyvy>
inline void Pack16(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), InterleaveLo<Uyvy>(luma, chroma));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), InterleaveHi<Uyvy>(luma, chroma));
}

template <bool Uyvy>
inline void Pack8(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
  const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                   InterleaveLo<Uyvy>(luma, LoadChromaPairs(cb, cr)));
}

// Packs groups of eight pixels, sixteen at a time while two groups remain.
template <bool Uyvy>
void PackGroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                    uint32_t groups) {
  for (; groups >= 2; groups -= 2) {
    Pack16<Uyvy>(dest, y, cr, cb);
    y += 16;
    cr += 8;
    cb += 8;
    dest += 32;
  }
  if (groups) Pack8<Uyvy>(dest, y, cr, cb);
}

// A whole rectangle in one call, the row loop keeping its pointers and pitches in registers.
// Each row goes in steps of 16 pixels, the last step moved back to end at the last pixel pair (it
// writes some bytes of the step before again, with the same values); rows narrower than 16 pixels
// go by 8 the same way, or pair by pair.
template <bool Uyvy>
void PackRectSse2(const ConvertRect& rect, const SimdParams&) {
  const uint32_t paired = rect.width & ~1u;
  ForEachRectRow(rect, [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    if (paired >= 16) {
      // Counted in chroma samples, which index all four arrays by scaled addressing.
      const size_t last = (paired - 16) / 2;
      for (size_t c = 0; c < last; c += 8) Pack16<Uyvy>(dest + 4 * c, y + 2 * c, cr + c, cb + c);
      Pack16<Uyvy>(dest + 4 * last, y + 2 * last, cr + last, cb + last);
    } else if (paired >= 8) {
      const uint32_t last = paired - 8;
      Pack8<Uyvy>(dest, y, cr, cb);
      Pack8<Uyvy>(dest + 2 * last, y + last, cr + last / 2, cb + last / 2);
    }
    // The scalar rest: the pairs of a row narrower than 8 pixels, and a lone last pixel.
    PackRowFrom<Uyvy>(dest, y, cr, cb, paired >= 8 ? paired / 2 : 0, rect.width);
  });
}

void Yuy2GroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                    const uint8_t*, uint32_t groups, const SimdParams&) {
  PackGroupsSse2<false>(dest, y, cr, cb, groups);
}

void UyvyGroupsSse2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                    const uint8_t*, uint32_t groups, const SimdParams&) {
  PackGroupsSse2<true>(dest, y, cr, cb, groups);
}

}  // namespace

void InitConvertKernelsSse2(ConvertKernels& kernels) {
  kernels.rgb32 = Rgb32GroupsSse2;
  kernels.rgb24 = Rgb24GroupsSse2;
  kernels.rgb16 = Rgb16GroupsSse2;
  kernels.p8 = P8GroupsSse2;
  kernels.yuy2 = Yuy2GroupsSse2;
  kernels.uyvy = UyvyGroupsSse2;
  kernels.rgb32_rect = Rgb32RectSse2;
  kernels.yuy2_rect = PackRectSse2<false>;
  kernels.uyvy_rect = PackRectSse2<true>;
}

}  // namespace vorn

#endif
