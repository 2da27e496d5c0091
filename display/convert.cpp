// Converter selection, channel layouts, bias/dither state, the table path's tables and the row
// converters of both arithmetic paths.
#include "display/convert.h"

#include <cstring>

#include "base/cpu.h"
#include "display/convert_emit.h"
#include "display/convert_kernels.h"

namespace vorn {

namespace {

// Kept in `features` alongside the processor bits, so a processor that reports no features at all
// (0) still counts as known and is not queried again.
constexpr uint32_t FEATURES_KNOWN = 0x80000000u;

// Base biases of the SIMD path, one per colour channel.
constexpr int16_t BIAS_R = 25040;
constexpr int16_t BIAS_G = 30887;
constexpr int16_t BIAS_B = 24205;

// Table-path indices reach from y + 5 * min(step) - 1 up to 255 + largest dither + 5 * max(step)
// - 1 (the blue index is the widest). The clamp tables cover every one of them.
constexpr int32_t STEP_MIN = -52;
constexpr int32_t STEP_MAX = 51;
// 48 is 3 * 64 / 4, the largest value StoreDitherPair gives for the drop of 6 that LAYOUT_P8 uses
// for blue.
constexpr int32_t DITHER_MAX = 48;  // 3/4 of 2^6, PF_P8 blue
constexpr int32_t CLAMP_MIN = 5 * STEP_MIN - 1;
constexpr int32_t CLAMP_MAX = 255 + DITHER_MAX + 5 * STEP_MAX - 1;
// With these bounds the tables hold 557 - (-261) + 1 = 819 entries.
constexpr int32_t CLAMP_SIZE = CLAMP_MAX - CLAMP_MIN + 1;
static_assert(CLAMP_MIN == -261 && CLAMP_MAX == 557);
// Lowest green index, luma 0 with both steps at 51: -102 - 51 + 1 = -152; lowest red: 4 * -52 - 2
// = -210. Both stay at or above -261.
static_assert(-2 * STEP_MAX - STEP_MAX + 1 >= CLAMP_MIN && 4 * STEP_MIN - 2 >= CLAMP_MIN);
// Highest red index: 255 + 48 + 4 * 51 - 2 = 505.
static_assert(255 + DITHER_MAX + 4 * STEP_MAX - 2 <= CLAMP_MAX);
// Highest green index, both steps at -52: 255 + 48 + 104 + 52 + 1 = 460.
static_assert(255 + DITHER_MAX - 3 * STEP_MIN + 1 <= CLAMP_MAX);

struct ConversionState {
  uint32_t features = 0;  // bit 31 once known
  ConvertKernels kernels;

  // Filled by the last selector entry that accepted; ActiveConverters hands it out, and
  // TwoLineConverter reads its `converter` on every call.
  ConverterSet set;
  // Whatever SetChannelLayout last stored. SIMD 16-bit and 8-bit slots store the widened layout
  // from SimdLayout; the other slots store TableLayout's.
  ChannelLayout layout;

  // SIMD path: per colour channel four words for the even-row phase, then four for the odd-row
  // phase; word i serves pixels of x parity i mod 2. ExchangeRowPhase swaps the halves.
  int16_t bias[3][8] = {};

  // Table path.
  bool fixed_built = false;
  uint8_t luma_table[256] = {};
  int8_t chroma_step[256] = {};
  bool clamp_built = false;
  // True when every colour channel's shift is at most its drop, as in LAYOUT_P8. Then the
  // per-channel byte tables are built in place of the word table.
  bool byte_shape = false;
  // The largest of the three colour drops; clamp_word entries are already shifted right by it.
  uint32_t k = 0;
  uint32_t place[3] = {};  // shift - drop + k per colour channel
  // a_shift - a_drop: how far the alpha byte is shifted left before alpha_mask keeps its top bits.
  uint32_t alpha_place = 0;
  uint32_t alpha_mask = 0;
  // Entry j - CLAMP_MIN holds the index j clamped to 0..255 and shifted right by k.
  uint32_t clamp_word[CLAMP_SIZE] = {};
  // Per colour channel, entry j - CLAMP_MIN holds the clamped index already reduced and moved to
  // that channel's bits, so the three lookups combine by OR.
  uint8_t clamp_byte[3][CLAMP_SIZE] = {};
  // Dither values [even row: x even, x odd, odd row: x even, x odd]: added to the expanded luma
  // for the 16-bit formats, to each channel's index for PF_P8.
  int32_t luma_dither[4] = {};
  int32_t channel_dither[3][4] = {};
};

// The one instance behind every function here. Selecting a converter, changing the layout or
// exchanging the row phase changes what the next converter call reads.
ConversionState state;

uint32_t Features() {
  // The processor is queried on first use only. Afterwards the FEATURES_KNOWN bit short-circuits
  // this.
  if (!(state.features & FEATURES_KNOWN)) SetConverterFeatures(ProcessorFeatures());
  return state.features;
}

bool HasMmx() {
  return Features() & CPU_MMX;
}

// ---------------------------------------------------------------------------------------------
// Layouts (table-path drops; the SIMD 8/16-bit entries add 4 to the colour drops).

constexpr ChannelLayout LAYOUT_BGR = {16, 0, 8, 0, 0, 0, 24, 0};
constexpr ChannelLayout LAYOUT_RGB = {0, 0, 8, 0, 16, 0, 24, 0};
// PF_P8 puts red (drop 5) in bits 0-2, green (drop 5) in bits 3-5 and blue (drop 6) in bits 6-7.
constexpr ChannelLayout LAYOUT_P8 = {0, 5, 3, 5, 6, 6, 0, 0};
constexpr ChannelLayout LAYOUT_4444 = {8, 4, 4, 4, 0, 4, 12, 4};
constexpr ChannelLayout LAYOUT_1555 = {10, 3, 5, 3, 0, 3, 15, 7};
constexpr ChannelLayout LAYOUT_565 = {11, 3, 5, 2, 0, 3, 0, 0};
constexpr ChannelLayout LAYOUT_655 = {10, 2, 5, 3, 0, 3, 0, 0};
constexpr ChannelLayout LAYOUT_664 = {10, 2, 4, 2, 0, 4, 0, 0};

const ChannelLayout& TableLayout(uint32_t format) {
  switch (format) {
    case PF_P8:
      return LAYOUT_P8;
    case PF_BGR24:
    case PF_BGRX32:
    case PF_BGRA32:
      return LAYOUT_BGR;
    case PF_RGB24:
    case PF_RGBX32:
    case PF_RGBA32:
      return LAYOUT_RGB;
    case PF_ARGB4444:
      return LAYOUT_4444;
    case PF_ARGB1555:
    case PF_XRGB1555:
      return LAYOUT_1555;
    case PF_RGB565:
      return LAYOUT_565;
    case PF_RGB655:
      return LAYOUT_655;
    default:
      // Any format not listed, PF_RGB664 included, gets the 664 layout.
      return LAYOUT_664;
  }
}

ChannelLayout SimdLayout(uint32_t format) {
  // Only the colour drops widen; the alpha shift and drop stay as in the table layout.
  ChannelLayout l = TableLayout(format);
  l.r_drop += 4;
  l.g_drop += 4;
  l.b_drop += 4;
  return l;
}

// Even-row words (0, D/2) and odd-row words (D/4, 3D/4) over the base, D = 2^drop.
void StoreDitherVector(int16_t* words, int16_t base, uint32_t drop) {
  // Example: a drop of 7 (RGB565 red after SimdLayout) gives D = 128, so the words are base + {0,
  // 64, 0, 64, 32, 96, 32, 96}.
  const int32_t d = 1 << drop;
  const int32_t add[8] = {0, d / 2, 0, d / 2, d / 4, 3 * d / 4, d / 4, 3 * d / 4};
  for (int i = 0; i < 8; ++i) words[i] = static_cast<int16_t>(base + add[i]);
}

void StorePlainBiases() {
  // Every word is equal, so ExchangeRowPhase leaves these biases unchanged.
  for (int i = 0; i < 8; ++i) {
    state.bias[0][i] = BIAS_R;
    state.bias[1][i] = BIAS_G;
    state.bias[2][i] = BIAS_B;
  }
}

void StoreDitherPair(int32_t* values, uint32_t drop) {
  const int32_t d = 1 << drop;
  // Example: k = 3 (RGB565) gives {0, 4, 2, 6}; k = 4 (664) gives {0, 8, 4, 12}.
  values[0] = 0;
  values[1] = d / 2;
  values[2] = d / 4;
  values[3] = 3 * d / 4;
}

// ---------------------------------------------------------------------------------------------
// Run rules shared by every converter.

// Pairs of pixels that share one chroma sample pair; an odd start is converted alone, and a run
// never ends inside a pair unless it is a single pixel.
template <class Single, class Pair>
inline uint32_t RunPairs(uint32_t count, uint32_t x, Single single, Pair pair) {
  // A single pixel is converted whatever its parity, and nothing is left over.
  if (count == 1) {
    single(x & 1);
    return 0;
  }
  uint32_t done = 0;
  if (x & 1) {
    single(1);
    done = 1;
  }
  // Example: count 6 at x = 3 converts x = 3 alone, then pairs 4-5 and 6-7, and returns 1, leaving
  // x = 8 for the next call.
  for (; count - done >= 2; done += 2) pair();
  return count - done;
}

// SIMD converters: runs of at least 8 first reach a column that is a multiple of 8, then convert
// whole groups of 8 and leave the rest to the next call.
template <class Single, class Pair, class Groups>
inline uint32_t RunGroups(uint32_t count, uint32_t x, Single single, Pair pair, Groups groups) {
  if (count < 8) return RunPairs(count, x, single, pair);
  // Pixels needed to reach the next multiple of 8. It is odd exactly when x is odd, so a lone odd
  // pixel is taken first and pairs finish the head.
  const uint32_t head = (8 - x) & 7;
  uint32_t done = 0;
  if (head & 1) {
    single(1);
    done = 1;
  }
  for (; done < head; done += 2) pair();
  // Example: x = 5 with count 20 gives head 3 (x = 5, then the pair 6-7), then 17 / 8 = 2 groups
  // cover x = 8..23, and 1 pixel is returned.
  const uint32_t n = (count - head) / 8;
  if (n) groups(n);
  return (count - head) & 7;
}

// Advances the source pointers past `pixels` pixels sharing `chroma` chroma samples.
inline void Advance(RowContext& ctx, uint32_t pixels, uint32_t chroma, uint32_t dest_bytes) {
  ctx.luma_ptr += pixels;
  // The alpha pointer moves with luma even for converters that never read alpha.
  ctx.alpha_ptr += pixels;
  ctx.cr_ptr += chroma;
  ctx.cb_ptr += chroma;
  ctx.dest += dest_bytes;
}

// ---------------------------------------------------------------------------------------------
// SIMD path.

enum class SimdKind { kRgb32, kRgb24, kRgb16, kP8 };

SimdParams CurrentSimdParams(SimdKind kind) {
  SimdParams p;
  for (int c = 0; c < 3; ++c) {
    // Only words 0 and 1 are copied, the current row phase by x parity. ExchangeRowPhase decides
    // which phase that is.
    p.bias[c][0] = state.bias[c][0];
    p.bias[c][1] = state.bias[c][1];
  }
  const ChannelLayout& l = state.layout;
  if (kind == SimdKind::kRgb32 || kind == SimdKind::kRgb24) {
    // Every colour channel reduced to 8 bits; G always at bit 8.
    p.shift[0] = l.r_shift;
    p.shift[1] = 8;
    p.shift[2] = l.b_shift;
    // The layout's drops are ignored here. Each colour channel takes 4, the same amount SimdLayout
    // adds for the 16-bit and 8-bit kinds.
    p.drop[0] = p.drop[1] = p.drop[2] = 4;
  } else {
    p.shift[0] = l.r_shift;
    p.shift[1] = l.g_shift;
    p.shift[2] = l.b_shift;
    p.drop[0] = l.r_drop;
    p.drop[1] = l.g_drop;
    p.drop[2] = l.b_drop;
  }
  p.shift[3] = l.a_shift;
  p.drop[3] = l.a_drop;
  return p;
}

template <SimdKind Kind, bool Alpha>
uint32_t SimdConverter(RowContext& ctx, uint32_t count, uint32_t x) {
  constexpr uint32_t bytes = Kind == SimdKind::kRgb32   ? 4
                             : Kind == SimdKind::kRgb24 ? 3
                             : Kind == SimdKind::kRgb16 ? 2
                                                        : 1;
  // Built once per call, so a row-phase exchange takes effect at the next call, not partway
  // through a run.
  const SimdParams p = CurrentSimdParams(Kind);
  auto single = [&](uint32_t parity) {
    uint32_t px = SimdPixel(ctx.luma_ptr[0], ctx.cr_ptr[0], ctx.cb_ptr[0], parity, p);
    if constexpr (Alpha) px |= SimdAlpha(ctx.alpha_ptr[0], p);
    StorePixel<bytes>(ctx.dest, px);
    Advance(ctx, 1, 1, bytes);
  };
  auto pair = [&]() {
    for (uint32_t i = 0; i < 2; ++i) {
      // Both pixels of a pair share one chroma sample, and pixel i takes the dither word for
      // parity i.
      uint32_t px = SimdPixel(ctx.luma_ptr[i], ctx.cr_ptr[0], ctx.cb_ptr[0], i, p);
      if constexpr (Alpha) px |= SimdAlpha(ctx.alpha_ptr[i], p);
      StorePixel<bytes>(ctx.dest + i * bytes, px);
    }
    Advance(ctx, 2, 1, 2 * bytes);
  };
  auto groups = [&](uint32_t n) {
    const SimdKernel kernel = Kind == SimdKind::kRgb32   ? state.kernels.rgb32
                              : Kind == SimdKind::kRgb24 ? state.kernels.rgb24
                              : Kind == SimdKind::kRgb16 ? state.kernels.rgb16
                                                         : state.kernels.p8;
    // Without alpha the kernel gets a null alpha pointer.
    kernel(ctx.dest, ctx.luma_ptr, ctx.cr_ptr, ctx.cb_ptr, Alpha ? ctx.alpha_ptr : nullptr, n, p);
    // Each group is 8 pixels sharing 4 chroma samples.
    Advance(ctx, 8 * n, 4 * n, 8 * n * bytes);
  };
  return RunGroups(count, x, single, pair, groups);
}

// ---------------------------------------------------------------------------------------------
// Packed 4:2:2 (no colour arithmetic).

template <bool Uyvy>
inline void PackSingle(RowContext& ctx, uint32_t parity) {
  // An even pixel carries Cb and an odd pixel carries Cr, matching the pair orders below.
  const uint8_t c = parity ? ctx.cr_ptr[0] : ctx.cb_ptr[0];
  ctx.dest[Uyvy ? 1 : 0] = ctx.luma_ptr[0];
  ctx.dest[Uyvy ? 0 : 1] = c;
  Advance(ctx, 1, 1, 2);
}

template <bool Uyvy>
inline void PackPair(RowContext& ctx) {
  uint8_t* d = ctx.dest;
  // UYVY writes Cb Y0 Cr Y1; YUY2 writes Y0 Cb Y1 Cr.
  if (Uyvy) {
    d[0] = ctx.cb_ptr[0];
    d[1] = ctx.luma_ptr[0];
    d[2] = ctx.cr_ptr[0];
    d[3] = ctx.luma_ptr[1];
  } else {
    d[0] = ctx.luma_ptr[0];
    d[1] = ctx.cb_ptr[0];
    d[2] = ctx.luma_ptr[1];
    d[3] = ctx.cr_ptr[0];
  }
  Advance(ctx, 2, 1, 4);
}

template <bool Uyvy>
uint32_t PackConverter(RowContext& ctx, uint32_t count, uint32_t x) {
  return RunPairs(
      count, x, [&](uint32_t parity) { PackSingle<Uyvy>(ctx, parity); },
      [&]() { PackPair<Uyvy>(ctx); });
}

template <bool Uyvy>
uint32_t SimdPackConverter(RowContext& ctx, uint32_t count, uint32_t x) {
  return RunGroups(
      count, x, [&](uint32_t parity) { PackSingle<Uyvy>(ctx, parity); },
      [&]() { PackPair<Uyvy>(ctx); },
      [&](uint32_t n) {
        const SimdKernel kernel = Uyvy ? state.kernels.uyvy : state.kernels.yuy2;
        // The packing kernels do no colour arithmetic, so they get empty parameters.
        kernel(ctx.dest, ctx.luma_ptr, ctx.cr_ptr, ctx.cb_ptr, nullptr, n, SimdParams{});
        Advance(ctx, 8 * n, 4 * n, 16 * n);
      });
}

// A whole frame from the row context: row pitches from the advances after each row. When two
// rows share a chroma row, the chroma pointers return to the row's start after an even row.
ConvertRect RectOf(const RowContext& ctx, uint32_t width, uint32_t rows, uint32_t bytes) {
  // Chroma samples per row, rounded up. Width 7 gives 4.
  const int32_t chroma = static_cast<int32_t>((width + 1) / 2);
  ConvertRect rect;
  rect.dest = ctx.dest;
  rect.dest_pitch =
      static_cast<ptrdiff_t>(ctx.dest_advance) + static_cast<ptrdiff_t>(bytes * width);
  rect.y = ctx.luma_ptr;
  rect.y_pitch = static_cast<ptrdiff_t>(ctx.luma_advance) + static_cast<ptrdiff_t>(width);
  rect.cr = ctx.cr_ptr;
  // The odd-row advance plus one row of chroma is the distance from one chroma row to the next.
  rect.cr_pitch = static_cast<ptrdiff_t>(ctx.cr_advance[1]) + chroma;
  rect.cb = ctx.cb_ptr;
  rect.cb_pitch = static_cast<ptrdiff_t>(ctx.cb_advance[1]) + chroma;
  rect.width = width;
  rect.rows = rows;
  // 1 when the even-row advance steps the chroma pointer back by a whole row (for width 7, -4),
  // meaning two luma rows read the same chroma row.
  rect.chroma_shift = ctx.cr_advance[0] == -chroma ? 1 : 0;
  return rect;
}

template <bool Uyvy>
void SimdPackRect(const RowContext& ctx, uint32_t width, uint32_t rows) {
  (Uyvy ? state.kernels.uyvy_rect : state.kernels.yuy2_rect)(RectOf(ctx, width, rows, 2),
                                                             SimdParams{});
}

// 32-bit pixels without alpha take the same bias words on both row phases, so one set serves
// every row.
void SimdRgb32Rect(const RowContext& ctx, uint32_t width, uint32_t rows) {
  // Valid only because SlotSimdRgb32 installs this for plain biases, which are the same in both
  // row phases.
  state.kernels.rgb32_rect(RectOf(ctx, width, rows, 4), CurrentSimdParams(SimdKind::kRgb32));
}

// ---------------------------------------------------------------------------------------------
// Table path.

// What a table-path run reads, gathered once per call so that the stores into the destination
// (which may alias anything) do not force it to be reloaded for every pixel.
struct TableParams {
  const uint8_t* luma;
  const int8_t* step;
  // The four clamp pointers are biased by -CLAMP_MIN, so the signed indices of TablePixel address
  // their entries directly.
  const uint32_t* clamp;   // word shape, indexed from CLAMP_MIN
  const uint8_t* clamp_r;  // byte shape (PF_P8), indexed from CLAMP_MIN
  const uint8_t* clamp_g;
  const uint8_t* clamp_b;
  uint32_t place[3];          // 16-bit formats
  uint32_t r_shift, b_shift;  // 24/32-bit formats
  uint32_t alpha_place, alpha_mask;
  // Dither for the current row phase only: entries 0 and 1 of the state arrays.
  int32_t luma_dither[2];  // current row phase, by x parity
  int32_t channel_dither[3][2];
};

TableParams CurrentTableParams() {
  TableParams p;
  p.luma = state.luma_table;
  p.step = state.chroma_step;
  p.clamp = state.clamp_word - CLAMP_MIN;
  p.clamp_r = state.clamp_byte[0] - CLAMP_MIN;
  p.clamp_g = state.clamp_byte[1] - CLAMP_MIN;
  p.clamp_b = state.clamp_byte[2] - CLAMP_MIN;
  for (int c = 0; c < 3; ++c) p.place[c] = state.place[c];
  p.r_shift = state.layout.r_shift;
  p.b_shift = state.layout.b_shift;
  p.alpha_place = state.alpha_place;
  p.alpha_mask = state.alpha_mask;
  for (int i = 0; i < 2; ++i) {
    p.luma_dither[i] = state.luma_dither[i];
    for (int c = 0; c < 3; ++c) p.channel_dither[c][i] = state.channel_dither[c][i];
  }
  return p;
}

enum class TableKind { k32, k16, kP8 };

// One pixel: expanded luma and chroma steps, then the three indices into the clamp tables.
template <TableKind Kind, bool Alpha>
inline uint32_t TablePixel(const TableParams& p, uint32_t y, uint32_t cr, uint32_t cb, uint32_t a,
                           uint32_t parity) {
  // Example: y = 235 and cr = cb = 128 give yv = 255 and steps 0, so ir = 253, ig = 256 and ib =
  // 254. These clamp to 253, 255 and 254 when k = 0.
  int32_t yv = p.luma[y];
  if constexpr (Kind == TableKind::k16) yv += p.luma_dither[parity];
  const int32_t sa = p.step[cr];
  const int32_t sb = p.step[cb];
  // Red uses 4 steps of Cr, green subtracts 2 of Cr and 1 of Cb, and blue uses 5 of Cb. These
  // factors set the bounds checked by the static asserts.
  const int32_t ir = yv + 4 * sa - 2, ig = yv - 2 * sa - sb + 1, ib = yv + 5 * sb - 1;
  if constexpr (Kind == TableKind::k32) {
    // The 32-bit layouts have no drops, so k = 0 and each word entry is the plain 0..255 value.
    // Green always goes to bit 8.
    uint32_t px = (p.clamp[ir] << p.r_shift) | (p.clamp[ig] << 8) | (p.clamp[ib] << p.b_shift);
    if constexpr (Alpha) px |= a << 24;
    return px;
  } else if constexpr (Kind == TableKind::k16) {
    uint32_t px =
        (p.clamp[ir] << p.place[0]) | (p.clamp[ig] << p.place[1]) | (p.clamp[ib] << p.place[2]);
    // Example for ARGB4444: alpha_place 8 and mask 0xF000F000, so a = 0xAB gives 0xAB00 &
    // 0xF000F000 = 0xA000, the top four alpha bits in bits 12-15.
    if constexpr (Alpha) px |= (a << p.alpha_place) & p.alpha_mask;
    return px;
  } else {
    // PF_P8 adds per-channel dither to the index before the lookup. The byte tables already hold
    // each channel in its palette bits, so the three results are ORed.
    return p.clamp_r[ir + p.channel_dither[0][parity]] |
           p.clamp_g[ig + p.channel_dither[1][parity]] |
           p.clamp_b[ib + p.channel_dither[2][parity]];
  }
}

template <TableKind Kind, bool Alpha>
uint32_t TableConverter(RowContext& ctx, uint32_t count, uint32_t x) {
  constexpr uint32_t bytes = Kind == TableKind::k32 ? 4 : Kind == TableKind::k16 ? 2 : 1;
  // Parameters and pointers live in locals for the whole run, and are written back to ctx only at
  // the end.
  const TableParams p = CurrentTableParams();
  const uint8_t* y = ctx.luma_ptr;
  const uint8_t* cr = ctx.cr_ptr;
  const uint8_t* cb = ctx.cb_ptr;
  const uint8_t* a = ctx.alpha_ptr;
  uint8_t* dest = ctx.dest;
  auto single = [&](uint32_t parity) {
    StorePixel<bytes>(dest,
                      TablePixel<Kind, Alpha>(p, y[0], cr[0], cb[0], Alpha ? a[0] : 0, parity));
    y += 1, a += 1, cr += 1, cb += 1, dest += bytes;
  };
  auto pair = [&]() {
    // The chroma pair is read once and serves both pixels, which take parity 0 and 1.
    const uint32_t r = cr[0], b = cb[0];
    StorePixel<bytes>(dest, TablePixel<Kind, Alpha>(p, y[0], r, b, Alpha ? a[0] : 0, 0));
    StorePixel<bytes>(dest + bytes, TablePixel<Kind, Alpha>(p, y[1], r, b, Alpha ? a[1] : 0, 1));
    y += 2, a += 2, cr += 1, cb += 1, dest += 2 * bytes;
  };
  // Any leftover pixel (0 or 1) is not converted and is returned to the caller. The pointers
  // written back stop before it.
  const uint32_t left = RunPairs(count, x, single, pair);
  ctx.luma_ptr = y;
  ctx.cr_ptr = cr;
  ctx.cb_ptr = cb;
  ctx.alpha_ptr = a;
  ctx.dest = dest;
  return left;
}

void BuildFixedTables() {
  // Neither table depends on the layout, so they are built once and reused.
  if (state.fixed_built) return;
  for (int v = 0; v < 256; ++v) {
    // Arithmetic shift: the floor of a signed product.
    state.chroma_step[v] = static_cast<int8_t>(((v - 128) * 26572) >> 16);
    if (v < 16) {
      state.luma_table[v] = 0;
    } else if (v <= 234) {
      // Example: v = 234 gives 218 * 76392 = 16653456, and >> 16 that is 254. Values above 234 map
      // to 255 and values below 16 map to 0.
      state.luma_table[v] = static_cast<uint8_t>(((v - 16) * 76392) >> 16);
    } else {
      state.luma_table[v] = 255;
    }
  }
  state.fixed_built = true;
}

// ---------------------------------------------------------------------------------------------
// PF_YV12 row copy.

// Writes `n` source bytes (each twice when `wide`) to dest, keeping only the bytes that fall
// inside [lo, hi).
inline void CopyClipped(uint8_t* dest, const uint8_t* src, uint32_t n, const uint8_t* lo,
                        const uint8_t* hi, bool wide) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dest);
  const uintptr_t l = reinterpret_cast<uintptr_t>(lo), h = reinterpret_cast<uintptr_t>(hi);
  const uintptr_t bytes = wide ? 2 * uintptr_t{n} : n;
  // Addresses are compared as integers, and a run lying wholly outside [lo, hi) writes nothing.
  if (d >= h || d + bytes <= l) return;
  // Example: dest 3 bytes below lo, 10 bytes long, with hi = lo + 4, gives first 3 and end 7. Only
  // the 4 bytes inside the plane are written.
  const uint32_t first = static_cast<uint32_t>(d < l ? l - d : 0);
  const uint32_t end = static_cast<uint32_t>(d + bytes > h ? h - d : bytes);
  if (wide) {
    // In wide mode destination byte i takes source byte i / 2, so each source byte fills two
    // adjacent bytes.
    for (uint32_t i = first; i < end; ++i) dest[i] = src[i / 2];
  } else {
    std::memcpy(dest + first, src + first, end - first);
  }
}

// Chroma bytes for one destination chroma row, starting at source chroma column `column`: the
// bytes past the end of the row (`limit` bytes) and outside the plane are dropped.
inline void CopyChromaClipped(uint8_t* dest, const uint8_t* src, uint32_t n, uint32_t column,
                              uint32_t limit, const uint8_t* lo, const uint8_t* hi, bool wide) {
  const uint32_t dest_column = wide ? 2 * column : column;
  if (dest_column >= limit) return;
  const uint32_t room = limit - dest_column;
  if (wide) {
    // Whole source bytes first, then half of one when the room is odd.
    const uint32_t fit = n < room / 2 ? n : room / 2;
    CopyClipped(dest, src, fit, lo, hi, true);
    if (fit < n && (room & 1)) CopyClipped(dest + 2 * fit, src + fit, 1, lo, hi, false);
  } else {
    CopyClipped(dest, src, n < room ? n : room, lo, hi, false);
  }
}

template <bool Wide>
uint32_t Yv12Converter(RowContext& ctx, uint32_t count, uint32_t x) {
  // Luma is written on every row, clipped to the destination's Y plane.
  CopyClipped(ctx.dest, ctx.luma_ptr, count, ctx.dest_y_lo, ctx.dest_y_hi, Wide);
  const uint32_t n = (count + 1) / 2;
  // Chroma is written on even rows only, because each chroma row serves two luma rows.
  if ((ctx.row & 1) == 0) {
    // The chroma column of x, rounded up. x = 5 gives 3.
    const uint32_t column = (x + 1) / 2;
    CopyChromaClipped(ctx.dest_v, ctx.cr_ptr, n, column, ctx.yv12_chroma_limit, ctx.dest_v_lo,
                      ctx.dest_v_hi, Wide);
    CopyChromaClipped(ctx.dest_u, ctx.cb_ptr, n, column, ctx.yv12_chroma_limit, ctx.dest_u_lo,
                      ctx.dest_u_hi, Wide);
  }
  Advance(ctx, count, n, Wide ? 2 * count : count);
  // The chroma destinations advance on every row, including odd rows where nothing was written.
  ctx.dest_v += Wide ? 2 * n : n;
  ctx.dest_u += Wide ? 2 * n : n;
  // A run is always finished whole, so nothing is ever left over.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Line doubling of unstaged converters: the same source pixels go to this row and the next.

uint32_t TwoLineConverter(RowContext& ctx, uint32_t count, uint32_t x) {
  const uint8_t* luma = ctx.luma_ptr;
  const uint8_t* cr = ctx.cr_ptr;
  const uint8_t* cb = ctx.cb_ptr;
  const uint8_t* alpha = ctx.alpha_ptr;
  uint8_t* dest = ctx.dest;
  uint8_t* dest_v = ctx.dest_v;
  uint8_t* dest_u = ctx.dest_u;
  // The installed converter is called twice. This wrapper is only stored as row_routine, never as
  // converter, so it does not call itself.
  const RowConverter convert = state.set.converter;
  convert(ctx, count, x);
  uint8_t* after = ctx.dest;
  uint8_t* after_v = ctx.dest_v;
  uint8_t* after_u = ctx.dest_u;
  // The second copy goes one destination stride further down.
  ctx.dest = dest + ctx.dest_stride;
  if (convert == Yv12Converter<false> || convert == Yv12Converter<true>) {
    // The YV12 chroma planes are stepped by half the destination pitch.
    ctx.dest_v = dest_v + ctx.dest_pitch / 2;
    ctx.dest_u = dest_u + ctx.dest_pitch / 2;
  }
  // The source pointers are rewound so the second row converts the same pixels.
  ctx.luma_ptr = luma;
  ctx.cr_ptr = cr;
  ctx.cb_ptr = cb;
  ctx.alpha_ptr = alpha;
  const uint32_t left = convert(ctx, count, x);
  // The destinations are left where the first row ended, so the caller carries on along that row.
  ctx.dest = after;
  ctx.dest_v = after_v;
  ctx.dest_u = after_u;
  return left;
}

// ---------------------------------------------------------------------------------------------
// Selector entries, tried in order; the first that accepts installs its set.

bool IsAlphaFormat32(uint32_t f) {
  return f == PF_BGRA32 || f == PF_RGBA32;
}
bool IsRgb32Format(uint32_t f) {
  // A range test on the format numbers that also takes in the 24-bit formats; Install32 and
  // SlotSimdRgb32 tell those apart.
  return f >= PF_BGR24 && f <= PF_RGBA32;
}
bool IsAlphaFormat16(uint32_t f) {
  return f == PF_ARGB4444 || f == PF_ARGB1555;
}
bool IsRgb16Format(uint32_t f) {
  return f >= PF_ARGB4444 && f <= PF_RGB664;
}
bool IsPackedFormat(uint32_t f) {
  return f == PF_YUY2 || f == PF_UYVY;
}

// Fills every field of the set, then lets SetScaleMode adjust them. SetScaleMode reads converter,
// emit_wide, bytes_per_pixel and staged, so they are set first.
void Install(RowConverter converter, RowEmitter emit, RowEmitter emit_wide, uint32_t bytes,
             bool staged, uint32_t chunk_shift, uint32_t flags) {
  ConverterSet& s = state.set;
  s.converter = converter;
  s.row_routine = converter;
  s.emit = emit;
  s.emit_wide = emit_wide;
  s.bytes_per_pixel = bytes;
  s.dest_bytes_per_pixel = bytes;
  s.staged = staged;
  s.chunk_shift = chunk_shift;
  // phase_free and rect_routine are cleared here, so slots that set them must do so after Install.
  s.saved_emit = nullptr;
  s.phase_free = false;
  s.rect_routine = nullptr;
  SetScaleMode(flags & COPY_SCALE_MASK);
}

// 24/32-bit formats: 24-bit formats are staged as 32-bit words and packed on the way out.
void Install32(RowConverter converter, uint32_t format, uint32_t flags) {
  if (format == PF_BGR24 || format == PF_RGB24) {
    // 24-bit output is staged as 32-bit words (chunk_shift 2) and packed to 3 bytes on the way
    // out.
    Install(converter, EmitPack24, EmitPackWiden24, 3, true, 2, flags);
  } else {
    Install(converter, EmitCopy, EmitWiden32, 4, false, 2, flags);
  }
}

void StoreTableDither(uint32_t format) {
  // Needs state.k and state.layout to be current, so FinishTableSlot runs it after
  // BuildClampTables.
  if (format == PF_P8) {
    StoreDitherPair(state.channel_dither[0], state.layout.r_drop);
    StoreDitherPair(state.channel_dither[1], state.layout.g_drop);
    StoreDitherPair(state.channel_dither[2], state.layout.b_drop);
  } else if (IsRgb16Format(format)) {
    StoreDitherPair(state.luma_dither, state.k);
  } else {
    for (int32_t& v : state.luma_dither) v = 0;
  }
}

bool SlotSimdRgb32Alpha(uint32_t flags, bool has_alpha) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  // Without alpha in the source an alpha format falls through to the next entry, here
  // SlotSimdRgb32.
  if (!IsAlphaFormat32(f) || !HasMmx() || !has_alpha) return false;
  SetChannelLayout(TableLayout(f));
  StorePlainBiases();
  Install(SimdConverter<SimdKind::kRgb32, true>, EmitCopy, EmitWiden32, 4, false, 2, flags);
  return true;
}

bool SlotSimdRgb32(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsRgb32Format(f) || !HasMmx()) return false;
  SetChannelLayout(TableLayout(f));
  StorePlainBiases();
  // Unlike the table path, SIMD writes 24-bit pixels directly, with no staging.
  if (f == PF_BGR24 || f == PF_RGB24) {
    // Written directly, three bytes per pixel.
    Install(SimdConverter<SimdKind::kRgb24, false>, EmitCopy, EmitWiden24, 3, false, 2, flags);
  } else {
    Install32(SimdConverter<SimdKind::kRgb32, false>, f, flags);
    // Both row phases hold the same bias words.
    state.set.phase_free = true;
    state.set.rect_routine = SimdRgb32Rect;
  }
  return true;
}

bool SlotSimdRgb16Alpha(uint32_t flags, bool has_alpha) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsAlphaFormat16(f) || !HasMmx() || !has_alpha) return false;
  // Dither biases are rewritten only when the widened layout differs from the stored one.
  SetDitherLayout(SimdLayout(f));
  Install(SimdConverter<SimdKind::kRgb16, true>, EmitCopy, EmitWiden16, 2, false, 1, flags);
  return true;
}

bool SlotSimdRgb16(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsRgb16Format(f) || !HasMmx()) return false;
  SetDitherLayout(SimdLayout(f));
  Install(SimdConverter<SimdKind::kRgb16, false>, EmitCopy, EmitWiden16, 2, false, 1, flags);
  return true;
}

bool SlotSimdPacked(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsPackedFormat(f) || !HasMmx()) return false;
  if (f == PF_YUY2) {
    Install(SimdPackConverter<false>, EmitCopy, EmitWidenYuy2, 2, false, 1, flags);
  } else {
    Install(SimdPackConverter<true>, EmitCopy, EmitWidenUyvy, 2, false, 1, flags);
  }
  state.set.phase_free = true;
  state.set.rect_routine = f == PF_YUY2 ? SimdPackRect<false> : SimdPackRect<true>;
  return true;
}

bool SlotSimdP8(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (f != PF_P8 || !HasMmx()) return false;
  SetDitherLayout(SimdLayout(f));
  Install(SimdConverter<SimdKind::kP8, false>, EmitCopy, EmitWiden8, 1, false, 0, flags);
  return true;
}

void FinishTableSlot(uint32_t format) {
  // BuildClampTables sets state.k, which StoreTableDither uses for the 16-bit formats, so the
  // order matters.
  BuildClampTables();
  StoreTableDither(format);
}

bool SlotTableRgb32Alpha(uint32_t flags, bool has_alpha) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsAlphaFormat32(f) || !has_alpha) return false;
  SetChannelLayout(TableLayout(f));
  Install(TableConverter<TableKind::k32, true>, EmitCopy, EmitWiden32, 4, false, 2, flags);
  FinishTableSlot(f);
  return true;
}

bool SlotTableRgb32(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsRgb32Format(f)) return false;
  SetChannelLayout(TableLayout(f));
  Install32(TableConverter<TableKind::k32, false>, f, flags);
  FinishTableSlot(f);
  return true;
}

bool SlotTableRgb16Alpha(uint32_t flags, bool has_alpha) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsAlphaFormat16(f) || !has_alpha) return false;
  SetChannelLayout(TableLayout(f));
  Install(TableConverter<TableKind::k16, true>, EmitCopy, EmitWiden16, 2, false, 1, flags);
  FinishTableSlot(f);
  return true;
}

bool SlotTableRgb16(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsRgb16Format(f)) return false;
  SetChannelLayout(TableLayout(f));
  Install(TableConverter<TableKind::k16, false>, EmitCopy, EmitWiden16, 2, false, 1, flags);
  FinishTableSlot(f);
  return true;
}

bool SlotPacked(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (!IsPackedFormat(f)) return false;
  if (f == PF_YUY2) {
    Install(PackConverter<false>, EmitCopy, EmitWidenYuy2, 2, false, 1, flags);
  } else {
    Install(PackConverter<true>, EmitCopy, EmitWidenUyvy, 2, false, 1, flags);
  }
  state.set.phase_free = true;
  return true;
}

bool SlotYv12(uint32_t flags, bool) {
  if ((flags & COPY_FORMAT_MASK) != PF_YV12) return false;
  // YV12 goes without Install and SetScaleMode: it has no emitter, and it handles doubling itself
  // through the wide converter and TwoLineConverter.
  const uint32_t mode = (flags & COPY_SCALE_MASK) >> DISPLAY_OPTION_SHIFT;
  const bool wide = mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH ||
                    mode == SCALE_DOUBLE_WIDTH_INTERLACED;
  ConverterSet& s = state.set;
  s.converter = wide ? Yv12Converter<true> : Yv12Converter<false>;
  s.emit = nullptr;
  s.emit_wide = nullptr;
  s.saved_emit = nullptr;
  s.bytes_per_pixel = 1;
  s.dest_bytes_per_pixel = wide ? 2 : 1;
  s.staged = false;
  s.chunk_shift = 0;
  s.phase_free = true;
  s.rect_routine = nullptr;
  const bool two_lines = mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH;
  // Line doubling repeats each row through TwoLineConverter. `converter` stays the plain YV12
  // converter that the wrapper calls.
  s.row_routine = two_lines ? TwoLineConverter : s.converter;
  return true;
}

bool SlotTableP8(uint32_t flags, bool) {
  const uint32_t f = flags & COPY_FORMAT_MASK;
  if (f != PF_P8) return false;
  SetChannelLayout(TableLayout(f));
  Install(TableConverter<TableKind::kP8, false>, EmitCopy, EmitWiden8, 1, false, 0, flags);
  FinishTableSlot(f);
  return true;
}

using SelectorEntry = bool (*)(uint32_t flags, bool has_alpha);

// Earlier entries win. SIMD entries come before their table counterparts, and alpha entries before
// plain ones. The trailing null is skipped by the loop.
constexpr SelectorEntry SELECTOR_TABLE[14] = {
    SlotSimdRgb32Alpha,  SlotSimdRgb32,  SlotSimdRgb16Alpha,  SlotSimdRgb16,
    SlotSimdPacked,      SlotSimdP8,     SlotTableRgb32Alpha, SlotTableRgb32,
    SlotTableRgb16Alpha, SlotTableRgb16, SlotPacked,          SlotYv12,
    SlotTableP8,         nullptr};

}  // namespace

// ---------------------------------------------------------------------------------------------

uint32_t ConverterFeatures() {
  return Features();
}

void SetConverterFeatures(uint32_t features) {
  // The known bit is added even when features is 0. The kernels are initialised from the bits as
  // given.
  state.features = features | FEATURES_KNOWN;
  InitConvertKernels(state.kernels, features, true);
}

void UseConvertKernels(const ConvertKernels& kernels) {
  // Marks the features as known first. Otherwise a later first call to Features would re-run
  // SetConverterFeatures and overwrite these kernels.
  Features();  // a later first use must not replace these
  state.kernels = kernels;
}

bool SelectConverter(uint32_t flags, bool has_alpha) {
  Features();
  for (const SelectorEntry entry : SELECTOR_TABLE) {
    if (entry && entry(flags, has_alpha)) return true;
  }
  // With no entry accepting, row_routine is cleared. The rest of the set keeps its earlier values.
  state.set.row_routine = nullptr;
  return false;
}

const ConverterSet& ActiveConverters() {
  return state.set;
}

bool SetChannelLayout(const ChannelLayout& layout) {
  const ChannelLayout& o = state.layout;
  // Returns whether anything changed. SetDitherLayout relies on this to skip rewriting the biases,
  // which also keeps their current row phase.
  if (o.r_shift == layout.r_shift && o.r_drop == layout.r_drop && o.g_shift == layout.g_shift &&
      o.g_drop == layout.g_drop && o.b_shift == layout.b_shift && o.b_drop == layout.b_drop &&
      o.a_shift == layout.a_shift && o.a_drop == layout.a_drop) {
    return false;
  }
  state.layout = layout;
  return true;
}

void SetDitherLayout(const ChannelLayout& layout) {
  if (!SetChannelLayout(layout)) return;
  StoreDitherVector(state.bias[0], BIAS_R, layout.r_drop);
  StoreDitherVector(state.bias[1], BIAS_G, layout.g_drop);
  StoreDitherVector(state.bias[2], BIAS_B, layout.b_drop);
}

const ChannelLayout& ActiveChannelLayout() {
  return state.layout;
}

void BuildClampTables() {
  BuildFixedTables();
  const ChannelLayout& l = state.layout;
  // Computed on every call, since the cache test below does not cover the alpha fields.
  state.alpha_place = l.a_shift - l.a_drop;
  state.alpha_mask = ((0xFF00FFu >> l.a_drop) & 0xFF00FFu) << l.a_shift;

  // k is the largest colour drop. RGB565 gives 3, so place = {11, 6, 0} and the word table holds v
  // >> 3.
  uint32_t k = l.r_drop;
  if (l.g_drop > k) k = l.g_drop;
  if (l.b_drop > k) k = l.b_drop;
  const uint32_t place[3] = {l.r_shift - l.r_drop + k, l.g_shift - l.g_drop + k,
                             l.b_shift - l.b_drop + k};
  const bool byte_shape = l.r_shift <= l.r_drop && l.g_shift <= l.g_drop && l.b_shift <= l.b_drop;
  // The tables are rebuilt only when k, the places or the shape change, so layouts sharing these
  // reuse them.
  if (state.clamp_built && state.k == k && state.place[0] == place[0] &&
      state.place[1] == place[1] && state.place[2] == place[2] && state.byte_shape == byte_shape) {
    return;
  }
  state.k = k;
  for (int c = 0; c < 3; ++c) state.place[c] = place[c];
  state.byte_shape = byte_shape;
  if (byte_shape) {
    const uint32_t drops[3] = {l.r_drop, l.g_drop, l.b_drop};
    const uint32_t shifts[3] = {l.r_shift, l.g_shift, l.b_shift};
    for (int c = 0; c < 3; ++c) {
      for (int32_t j = CLAMP_MIN; j <= CLAMP_MAX; ++j) {
        const uint32_t v = j < 0 ? 0u : j > 255 ? 255u : static_cast<uint32_t>(j);
        // Example for PF_P8 with v = 255: red (255 >> 5) << 0 = 7, green (255 >> 5) << 3 = 56,
        // blue (255 >> 6) << 6 = 192, and together they give 255.
        state.clamp_byte[c][j - CLAMP_MIN] = static_cast<uint8_t>((v >> drops[c]) << shifts[c]);
      }
    }
  } else {
    for (int32_t j = CLAMP_MIN; j <= CLAMP_MAX; ++j) {
      const uint32_t v = j < 0 ? 0u : j > 255 ? 255u : static_cast<uint32_t>(j);
      state.clamp_word[j - CLAMP_MIN] = v >> k;
    }
  }
  state.clamp_built = true;
}

void SetScaleMode(uint32_t mode_bits) {
  ConverterSet& s = state.set;
  // The scale mode sits in the copy-flag bits under COPY_SCALE_MASK, shifted down by
  // DISPLAY_OPTION_SHIFT.
  const uint32_t mode = (mode_bits & COPY_SCALE_MASK) >> DISPLAY_OPTION_SHIFT;
  if (mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH ||
      mode == SCALE_DOUBLE_WIDTH_INTERLACED) {
    // Doubled width always stages the row and emits each pixel twice, so the destination bytes per
    // pixel double.
    s.emit = s.emit_wide;
    s.staged = true;
    s.dest_bytes_per_pixel = 2 * s.bytes_per_pixel;
  } else {
    s.dest_bytes_per_pixel = s.bytes_per_pixel;
  }
  s.row_routine = s.converter;
  if (mode == SCALE_DOUBLE_BOTH) {
    // Doubling both ways wraps the current emitter, which is already the widening one, in
    // EmitTwoLines.
    s.saved_emit = s.emit;
    s.emit = EmitTwoLines;
  } else if (mode == SCALE_DOUBLE_HEIGHT) {
    // Doubled height wraps the emitter when rows are staged; otherwise TwoLineConverter converts
    // each row twice.
    if (s.staged) {
      s.saved_emit = s.emit;
      s.emit = EmitTwoLines;
    } else {
      s.row_routine = TwoLineConverter;
    }
  }
}

void ExchangeRowPhase() {
  // Swaps the row-phase halves: bias words 0-3 with 4-7, and dither entries 0-1 with 2-3. Two
  // calls restore the original order.
  for (auto& words : state.bias) {
    for (int i = 0; i < 4; ++i) {
      const int16_t t = words[i];
      words[i] = words[i + 4];
      words[i + 4] = t;
    }
  }
  auto swap_pair = [](int32_t* v) {
    const int32_t a = v[0], b = v[1];
    v[0] = v[2];
    v[1] = v[3];
    v[2] = a;
    v[3] = b;
  };
  swap_pair(state.luma_dither);
  for (auto& d : state.channel_dither) swap_pair(d);
}

const uint8_t* LumaTable() {
  // Built on first request, so callers can use these tables before any converter is selected.
  BuildFixedTables();
  return state.luma_table;
}

const int8_t* ChromaStepTable() {
  BuildFixedTables();
  return state.chroma_step;
}

}  // namespace vorn
