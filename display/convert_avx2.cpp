// AVX2 inner loops of the SIMD-path colour converters: sixteen pixels per step, 32 for the 24- and
// 32-bit loops without alpha and the 4:2:2 packers. A final odd group of eight runs in 128-bit
// registers with the same arithmetic.
#include "base/cpu.h"
#include "display/convert_kernels.h"
#include "display/convert_rect.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

#include <immintrin.h>

#include <cstring>

namespace vorn {

namespace {

struct Lanes {
  __m256i r, g, b;  // sixteen times the 8-bit channel values, 0..4095
};

inline __m256i LoadLuma16(const uint8_t* y) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
}

// Eight chroma samples, each widened to the two pixels that share it.
inline __m256i LoadChroma16(const uint8_t* c) {
  const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(eight, eight));
}

// Sixteen source bytes in both 128-bit lanes, for byte shuffles that pick each lane's samples.
inline __m256i LoadBothLanes(const uint8_t* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The last eight pixels of a run: the same loads restricted to a 128-bit source.
inline __m256i LoadLuma8(const uint8_t* y) {
  return _mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
}

inline __m256i LoadChroma8(const uint8_t* c) {
  int32_t four;
  std::memcpy(&four, c, 4);
  const __m128i s = _mm_cvtsi32_si128(four);
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(s, s));
}

inline Lanes Channels(__m256i y, __m256i cr, __m256i cb, const __m256i* bias) {
  const __m256i coeff_c = _mm256_set1_epi16(26640);
  const __m256i yv = _mm256_mulhi_epi16(_mm256_slli_epi16(y, 6), _mm256_set1_epi16(19081));
  const __m256i crv = _mm256_mulhi_epi16(_mm256_slli_epi16(cr, 5), coeff_c);
  const __m256i cbv = _mm256_mulhi_epi16(_mm256_slli_epi16(cb, 4), coeff_c);
  const __m256i r = _mm256_add_epi16(yv, _mm256_add_epi16(crv, crv));
  const __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(yv, cbv), crv);
  const __m256i b = _mm256_add_epi16(yv, _mm256_add_epi16(_mm256_slli_epi16(cbv, 2), cbv));
  const __m256i floor = _mm256_set1_epi16(0x7000);
  return {_mm256_subs_epu16(_mm256_adds_epi16(r, bias[0]), floor),
          _mm256_subs_epu16(_mm256_adds_epi16(g, bias[1]), floor),
          _mm256_subs_epu16(_mm256_adds_epi16(b, bias[2]), floor)};
}

inline void LoadBias(const SimdParams& p, __m256i* bias) {
  for (int c = 0; c < 3; ++c) {
    const int32_t pair = static_cast<uint16_t>(p.bias[c][0]) |
                         (static_cast<int32_t>(static_cast<uint16_t>(p.bias[c][1])) << 16);
    bias[c] = _mm256_set1_epi32(pair);
  }
}

struct Placement {
  __m128i drop[4];
  __m128i shift[4];
};

inline Placement LoadPlacement(const SimdParams& p) {
  Placement pl;
  for (int c = 0; c < 4; ++c) {
    pl.drop[c] = _mm_cvtsi32_si128(static_cast<int>(p.drop[c]));
    pl.shift[c] = _mm_cvtsi32_si128(static_cast<int>(p.shift[c]));
  }
  return pl;
}

inline __m256i Place(__m256i v, __m128i drop, __m128i shift) {
  return _mm256_sll_epi16(_mm256_srl_epi16(v, drop), shift);
}

inline __m256i Pixels16(const Lanes& c, const __m256i* alpha, const Placement& pl) {
  __m256i px = _mm256_or_si256(
      _mm256_or_si256(Place(c.r, pl.drop[0], pl.shift[0]), Place(c.g, pl.drop[1], pl.shift[1])),
      Place(c.b, pl.drop[2], pl.shift[2]));
  if (alpha) px = _mm256_or_si256(px, Place(*alpha, pl.drop[3], pl.shift[3]));
  return px;
}

// Steps of 32 pixels for the 32- and 24-bit loops without alpha. The chroma terms are computed
// once per chroma sample (sixteen per register) and then widened to the two pixels of each pair.
// Both lanes of a register start as the same sixteen source bytes, and a byte shuffle picks
// samples 0-3 and 8-11 (or sample pairs 0, 2, 4, 6 for chroma) for the low lane and 4-7 and
// 12-15 (pairs 1, 3, 5, 7) for the high one, so that the in-lane interleaves at the end give
// registers of eight pixels in order. The chroma samples land in the high byte of each 16-bit
// word: (c * 32 * 26640) >> 16 = (c * 256 * 3330) >> 16, and (c * 16 * 26640) >> 16 =
// (c * 256 * 1665) >> 16, as unsigned products.
//
// Each channel is clamp((S - 0x7000) >> 4, 0, 255) for the sum S = yv + c + bias: the same as
// saturating S at 32767, subtracting 0x7000 with unsigned saturation and shifting by 4, for every
// S from -4096 to 61439. The floor 0x7000 is taken off the bias words once; S - 0x7000 then stays
// within 16 bits for every bias word from -4096 to 32767 (yv + c is 0..13041), so plain adds
// give it exactly, an arithmetic shift divides it, and the unsigned saturation of the byte packs
// clamps it. Without dither (the same bias word for both pixels of a pair, which is how the
// 24/32-bit formats are converted) the bias goes into the chroma terms before they are widened.
template <bool RLow, bool Dither>
class Rgb32Steps {
 public:
  explicit Rgb32Steps(const SimdParams& p) {
    __m256i bias[3];
    LoadBias(p, bias);
    const __m256i floor = _mm256_set1_epi16(0x7000);
    for (__m256i& b : bias) b = _mm256_sub_epi16(b, floor);
    bias_low_ = RLow ? bias[0] : bias[2];
    bias_g_ = bias[1];
    bias_high_ = RLow ? bias[2] : bias[0];
  }

  // Calls store(i, v) with pixels 8i to 8i + 7 of the step (i = 0..3) as 32-bit words with a
  // zero top byte; colour channels of 8 bits (the drop is 4 for these formats).
  template <typename Store>
  void Convert(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, Store store) const {
    const __m256i chroma_pick =
        _mm256_setr_epi8(-1, 0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13,  //
                         -1, 2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15);
    const __m256i luma_pick = _mm256_setr_epi8(                    //
        0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,  //
        4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    const __m256i crv = _mm256_mulhi_epu16(_mm256_shuffle_epi8(LoadBothLanes(cr), chroma_pick),
                                           _mm256_set1_epi16(3330));
    const __m256i cbv = _mm256_mulhi_epu16(_mm256_shuffle_epi8(LoadBothLanes(cb), chroma_pick),
                                           _mm256_set1_epi16(1665));
    const __m256i rc = _mm256_add_epi16(crv, crv);
    __m256i gc = _mm256_add_epi16(cbv, crv);
    const __m256i bc = _mm256_mullo_epi16(cbv, _mm256_set1_epi16(5));
    // The terms of the channels in the low and high bytes of each 16-bit pair.
    __m256i lc = RLow ? rc : bc, hc = RLow ? bc : rc;
    if constexpr (!Dither) {
      // Saturating forms, which saturate nothing here, keep the compiler from moving these adds
      // past the widening, where they would be done twice.
      lc = _mm256_adds_epi16(lc, bias_low_);
      gc = _mm256_subs_epi16(bias_g_, gc);
      hc = _mm256_adds_epi16(hc, bias_high_);
    }
    Half(_mm256_shuffle_epi8(LoadBothLanes(y), luma_pick), _mm256_unpacklo_epi16(lc, lc),
         _mm256_unpacklo_epi16(gc, gc), _mm256_unpacklo_epi16(hc, hc), 0, store);
    Half(_mm256_shuffle_epi8(LoadBothLanes(y + 16), luma_pick), _mm256_unpackhi_epi16(lc, lc),
         _mm256_unpackhi_epi16(gc, gc), _mm256_unpackhi_epi16(hc, hc), 2, store);
  }

 private:
  // Sixteen pixels: 0-3 and 8-11 of the half in the low lane, 4-7 and 12-15 in the high one.
  template <typename Store>
  void Half(__m256i luma, __m256i lc, __m256i gc, __m256i hc, int first, Store store) const {
    const __m256i yv = _mm256_mulhi_epi16(_mm256_slli_epi16(luma, 6), _mm256_set1_epi16(19081));
    __m256i l, g, h;
    if constexpr (Dither) {
      l = _mm256_add_epi16(_mm256_add_epi16(yv, lc), bias_low_);
      g = _mm256_add_epi16(_mm256_sub_epi16(yv, gc), bias_g_);
      h = _mm256_add_epi16(_mm256_add_epi16(yv, hc), bias_high_);
    } else {
      l = _mm256_add_epi16(yv, lc);
      g = _mm256_add_epi16(yv, gc);
      h = _mm256_add_epi16(yv, hc);
    }
    // The low and high channels' bytes side by side, and green's beside zeros: interleaved,
    // they give the 16-bit words low | green << 8 and high.
    const __m256i lh = _mm256_packus_epi16(_mm256_srai_epi16(l, 4), _mm256_srai_epi16(h, 4));
    const __m256i g0 = _mm256_packus_epi16(_mm256_srai_epi16(g, 4), _mm256_setzero_si256());
    const __m256i lo = _mm256_unpacklo_epi8(lh, g0);
    const __m256i hi = _mm256_unpackhi_epi8(lh, g0);
    store(first, _mm256_unpacklo_epi16(lo, hi));
    store(first + 1, _mm256_unpackhi_epi16(lo, hi));
  }

  __m256i bias_low_, bias_g_, bias_high_;
};

// Runs `body(steps)` with the step converter for the placement and bias words of `p`.
template <typename Body>
void WithRgb32Steps(const SimdParams& p, Body body) {
  const bool r_low = p.shift[0] == 0;
  const bool dither =
      p.bias[0][0] != p.bias[0][1] || p.bias[1][0] != p.bias[1][1] || p.bias[2][0] != p.bias[2][1];
  if (r_low) {
    dither ? body(Rgb32Steps<true, true>(p)) : body(Rgb32Steps<true, false>(p));
  } else {
    dither ? body(Rgb32Steps<false, true>(p)) : body(Rgb32Steps<false, false>(p));
  }
}

// 32-bit pixels: G at bit 8, R and B at bits 0 and 16, alpha in the top byte.
void Rgb32GroupsAvx2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t* a, uint32_t groups, const SimdParams& p) {
  __m256i bias[3];
  LoadBias(p, bias);
  const bool r_low = p.shift[0] == 0;
  const Placement pl = LoadPlacement(p);
  const __m128i shift_a = _mm_cvtsi32_si128(static_cast<int>(p.shift[3] - 16));
  if (!a && groups >= 4) {
    WithRgb32Steps(p, [&](const auto& steps) {
      for (; groups >= 4; groups -= 4) {
        steps.Convert(y, cr, cb, [&](int i, __m256i px) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 32 * i), px);
        });
        y += 32;
        cr += 16;
        cb += 16;
        dest += 128;
      }
    });
  }
  while (groups > 0) {
    const bool two = groups >= 2;
    const Lanes c = two ? Channels(LoadLuma16(y), LoadChroma16(cr), LoadChroma16(cb), bias)
                        : Channels(LoadLuma8(y), LoadChroma8(cr), LoadChroma8(cb), bias);
    const __m256i r = _mm256_srl_epi16(c.r, pl.drop[0]);
    const __m256i b = _mm256_srl_epi16(c.b, pl.drop[2]);
    const __m256i lo =
        _mm256_or_si256(r_low ? r : b, _mm256_slli_epi16(_mm256_srl_epi16(c.g, pl.drop[1]), 8));
    __m256i hi = r_low ? b : r;
    if (a) hi = _mm256_or_si256(hi, Place(two ? LoadLuma16(a) : LoadLuma8(a), pl.drop[3], shift_a));
    const __m256i first = _mm256_unpacklo_epi16(lo, hi);   // pixels 0-3 and 8-11
    const __m256i second = _mm256_unpackhi_epi16(lo, hi);  // pixels 4-7 and 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest),
                        _mm256_permute2x128_si256(first, second, 0x20));
    if (!two) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
    y += 16;
    cr += 8;
    cb += 8;
    if (a) a += 16;
    dest += 64;
    groups -= 2;
  }
}

// Whole rectangles of 32-bit pixels without alpha, the row loop around the steps of 32 pixels
// with the step converter, its constants and the pointers in registers. The last step of a row
// is moved back to end at the row's last group of eight (it writes some pixels of the step
// before again, with the same values); rows of fewer than four groups go by the group loop.
void Rgb32RectAvx2(const ConvertRect& rect, const SimdParams& p) {
  const uint32_t groups = rect.width / 8, tail = rect.width % 8;
  auto convert_tail = [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    if (tail) {
      Rgb32Tail<Rgb32GroupsAvx2>(dest + 32 * groups, y + 8 * groups, cr + 4 * groups,
                                 cb + 4 * groups, tail, p);
    }
  };
  if (groups < 4) {
    ForEachRectRow(rect,
                   [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
                     if (groups) Rgb32GroupsAvx2(dest, y, cr, cb, nullptr, groups, p);
                     convert_tail(dest, y, cr, cb);
                   });
    return;
  }
  WithRgb32Steps(p, [&](const auto& steps) {
    // Counted in chroma samples: a step at chroma sample c starts at pixel 2c, byte 8c.
    const size_t last = (groups * 8 - 32) / 2;
    ForEachRectRow(rect,
                   [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
                     for (size_t c = 0; c < last; c += 16) {
                       uint8_t* out = dest + 8 * c;
                       steps.Convert(y + 2 * c, cr + c, cb + c, [out](int i, __m256i px) {
                         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), px);
                       });
                     }
                     uint8_t* out = dest + 8 * last;
                     steps.Convert(y + 2 * last, cr + last, cb + last, [out](int i, __m256i px) {
                       _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), px);
                     });
                     convert_tail(dest, y, cr, cb);
                   });
  });
}

// Three-byte pixels: a byte shuffle drops the zero top byte of each 32-bit pixel (twelve bytes
// per four pixels). Steps of 32 pixels join the two lanes' twelve bytes by a dword permute and
// write 24 bytes per eight pixels with 32-byte stores 24 bytes apart, each overwriting the
// eight spare bytes of the one before; the last step of a run ends with stores that stop at its
// end. The rest goes sixteen pixels at a time, joined by byte shifts into 16-byte stores.
void Rgb24GroupsAvx2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t*, uint32_t groups, const SimdParams& p) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  if (groups >= 4) {
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    WithRgb32Steps(p, [&](const auto& steps) {
      for (; groups >= 4; groups -= 4) {
        const bool last = groups == 4;
        steps.Convert(y, cr, cb, [&](int i, __m256i px) {
          const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, pack), join);
          uint8_t* out = dest + 24 * i;
          if (i < 3 || !last) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
          } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                             _mm256_extracti128_si256(bytes, 1));
          }
        });
        y += 32;
        cr += 16;
        cb += 16;
        dest += 96;
      }
    });
  }
  __m256i bias[3];
  LoadBias(p, bias);
  const bool r_low = p.shift[0] == 0;
  const __m128i drop = _mm_cvtsi32_si128(4);
  while (groups > 0) {
    const bool two = groups >= 2;
    const Lanes c = two ? Channels(LoadLuma16(y), LoadChroma16(cr), LoadChroma16(cb), bias)
                        : Channels(LoadLuma8(y), LoadChroma8(cr), LoadChroma8(cb), bias);
    const __m256i r = _mm256_srl_epi16(c.r, drop);
    const __m256i b = _mm256_srl_epi16(c.b, drop);
    const __m256i lo =
        _mm256_or_si256(r_low ? r : b, _mm256_slli_epi16(_mm256_srl_epi16(c.g, drop), 8));
    const __m256i hi = r_low ? b : r;
    // Pixels 0-3 and 8-11, then 4-7 and 12-15, twelve bytes in each 128-bit half.
    const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(lo, hi), pack);
    const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(lo, hi), pack);
    const __m128i c0 = _mm256_castsi256_si128(first), c1 = _mm256_castsi256_si128(second);
    __m128i* out = reinterpret_cast<__m128i*>(dest);
    _mm_storeu_si128(out, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    if (!two) {
      _mm_storel_epi64(out + 1, _mm_srli_si128(c1, 4));
      break;
    }
    const __m128i c2 = _mm256_extracti128_si256(first, 1);
    const __m128i c3 = _mm256_extracti128_si256(second, 1);
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
    y += 16;
    cr += 8;
    cb += 8;
    dest += 48;
    groups -= 2;
  }
}

void Rgb16GroupsAvx2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                     const uint8_t* a, uint32_t groups, const SimdParams& p) {
  __m256i bias[3];
  LoadBias(p, bias);
  const Placement pl = LoadPlacement(p);
  for (; groups >= 2; groups -= 2) {
    const __m256i alpha = a ? LoadLuma16(a) : _mm256_setzero_si256();
    const __m256i px = Pixels16(Channels(LoadLuma16(y), LoadChroma16(cr), LoadChroma16(cb), bias),
                                a ? &alpha : nullptr, pl);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), px);
    y += 16;
    cr += 8;
    cb += 8;
    if (a) a += 16;
    dest += 32;
  }
  if (groups) {
    const __m256i alpha = a ? LoadLuma8(a) : _mm256_setzero_si256();
    const __m256i px = Pixels16(Channels(LoadLuma8(y), LoadChroma8(cr), LoadChroma8(cb), bias),
                                a ? &alpha : nullptr, pl);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(px));
  }
}

void P8GroupsAvx2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                  const uint8_t*, uint32_t groups, const SimdParams& p) {
  __m256i bias[3];
  LoadBias(p, bias);
  const Placement pl = LoadPlacement(p);
  for (; groups >= 2; groups -= 2) {
    const __m256i px =
        Pixels16(Channels(LoadLuma16(y), LoadChroma16(cr), LoadChroma16(cb), bias), nullptr, pl);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                     _mm_packus_epi16(_mm256_castsi256_si128(px), _mm256_extracti128_si256(px, 1)));
    y += 16;
    cr += 8;
    cb += 8;
    dest += 16;
  }
  if (groups) {
    const __m256i px =
        Pixels16(Channels(LoadLuma8(y), LoadChroma8(cr), LoadChroma8(cb), bias), nullptr, pl);
    const __m128i low = _mm256_castsi256_si128(px);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi16(low, low));
  }
}

// 4:2:2 packing. The 256-bit byte interleaves work within 128-bit halves; for the 32-pixel steps
// the luma qwords are put in the order 0 2 | 1 3 and the chroma samples 0-3 and 8-11 | 4-7 and
// 12-15 (a byte shuffle of the sixteen samples in both lanes), so that the interleaves give
// pixels 0-15 and 16-31 in order. Uyvy puts the chroma byte first in each pair.
template <bool Uyvy>
inline __m256i Interleave32Lo(__m256i luma, __m256i chroma) {
  return Uyvy ? _mm256_unpacklo_epi8(chroma, luma) : _mm256_unpacklo_epi8(luma, chroma);
}

template <bool Uyvy>
inline __m256i Interleave32Hi(__m256i luma, __m256i chroma) {
  return Uyvy ? _mm256_unpackhi_epi8(chroma, luma) : _mm256_unpackhi_epi8(luma, chroma);
}

template <bool Uyvy>
inline __m128i Interleave16Lo(__m128i luma, __m128i chroma) {
  return Uyvy ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma);
}

template <bool Uyvy>
inline __m128i Interleave16Hi(__m128i luma, __m128i chroma) {
  return Uyvy ? _mm_unpackhi_epi8(chroma, luma) : _mm_unpackhi_epi8(luma, chroma);
}

template <bool Uyvy>
inline void Pack32(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 4,
                                        5, 6, 7, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i luma =
      _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)), 0xD8);
  const __m256i chroma = _mm256_unpacklo_epi8(_mm256_shuffle_epi8(LoadBothLanes(cb), pick),
                                              _mm256_shuffle_epi8(LoadBothLanes(cr), pick));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), Interleave32Lo<Uyvy>(luma, chroma));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 32), Interleave32Hi<Uyvy>(luma, chroma));
}

template <bool Uyvy>
inline void Pack16(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), Interleave16Lo<Uyvy>(luma, chroma));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), Interleave16Hi<Uyvy>(luma, chroma));
}

template <bool Uyvy>
inline void Pack8(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
  int32_t u, v;
  std::memcpy(&u, cb, 4);
  std::memcpy(&v, cr, 4);
  const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
  const __m128i chroma = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u), _mm_cvtsi32_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), Interleave16Lo<Uyvy>(luma, chroma));
}

// Packs groups of eight pixels, 32 at a time while four groups remain, then 16 and 8.
template <bool Uyvy>
void PackGroupsAvx2(uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb,
                    const uint8_t*, uint32_t groups, const SimdParams&) {
  for (; groups >= 4; groups -= 4) {
    Pack32<Uyvy>(dest, y, cr, cb);
    y += 32;
    cr += 16;
    cb += 16;
    dest += 64;
  }
  if (groups >= 2) {
    Pack16<Uyvy>(dest, y, cr, cb);
    y += 16;
    cr += 8;
    cb += 8;
    dest += 32;
    groups -= 2;
  }
  if (groups) Pack8<Uyvy>(dest, y, cr, cb);
}

// A whole rectangle in one call, the row loop keeping its pointers and pitches in registers. A
// row of 32 pixels or more goes in steps of 32, the last step moved back to end at the last pair:
// it writes some bytes of the step before again, with the same values. Shorter rows go the same
// way by 16 or 8 pixels, or pair by pair.
template <bool Uyvy>
void PackRectAvx2(const ConvertRect& rect, const SimdParams&) {
  const uint32_t paired = rect.width & ~1u;
  ForEachRectRow(rect, [&](uint8_t* dest, const uint8_t* y, const uint8_t* cr, const uint8_t* cb) {
    if (paired >= 32) {
      // Counted in chroma samples, which index all four arrays by scaled addressing.
      const size_t last = (paired - 32) / 2;
      for (size_t c = 0; c < last; c += 16) Pack32<Uyvy>(dest + 4 * c, y + 2 * c, cr + c, cb + c);
      Pack32<Uyvy>(dest + 4 * last, y + 2 * last, cr + last, cb + last);
    } else if (paired >= 16) {
      const uint32_t last = paired - 16;
      Pack16<Uyvy>(dest, y, cr, cb);
      Pack16<Uyvy>(dest + 2 * last, y + last, cr + last / 2, cb + last / 2);
    } else if (paired >= 8) {
      const uint32_t last = paired - 8;
      Pack8<Uyvy>(dest, y, cr, cb);
      Pack8<Uyvy>(dest + 2 * last, y + last, cr + last / 2, cb + last / 2);
    }
    // The scalar rest: the pairs of a row narrower than 8 pixels, and a lone last pixel.
    PackRowFrom<Uyvy>(dest, y, cr, cb, paired >= 8 ? paired / 2 : 0, rect.width);
  });
}

}  // namespace

bool ConvertAvx2Usable() {
  return (DetectProcessorFeatures() & CPU_AVX2) != 0;
}

void InitConvertKernelsAvx2(ConvertKernels& kernels) {
  kernels.rgb32 = Rgb32GroupsAvx2;
  kernels.rgb24 = Rgb24GroupsAvx2;
  kernels.rgb16 = Rgb16GroupsAvx2;
  kernels.p8 = P8GroupsAvx2;
  kernels.yuy2 = PackGroupsAvx2<false>;
  kernels.uyvy = PackGroupsAvx2<true>;
  kernels.rgb32_rect = Rgb32RectAvx2;
  kernels.yuy2_rect = PackRectAvx2<false>;
  kernels.uyvy_rect = PackRectAvx2<true>;
}

}  // namespace vorn

#endif
