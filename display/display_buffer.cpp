// The display buffer and its blitting styles, over the GDI-like and DirectDraw-like devices.
#include "display/display_buffer.h"

#include <cstring>
#include <initializer_list>

#include "base/last_error.h"
#include "base/memory.h"
#include "display/convert.h"
#include "display/display_mode.h"
#include "display/display_state.h"

namespace vorn {

namespace {

using platform::DRAW_ERR_SURFACELOST;
using platform::DRAW_OK;

// Set by SetDisplaySystem; while it is null, System() falls back to platform::SystemDisplay().
platform::DisplaySystem* g_system = nullptr;
// Read only inside OpenBuffer, for the style bits, the stretch bits and BUFFER_CHANGE_MODE, so a
// change affects only later opens.
uint32_t g_options = 0;
platform::Window* g_window = nullptr;
// The buffer that BlitBuffer, ClearBuffer and GetStyleName act on. OpenBuffer makes each new
// buffer current, and CloseBuffer clears this only when it closes that same buffer.
VornBuffer* g_current = nullptr;
// Shared by every buffer and counted by references: StartDirectDraw adds one and ReleaseDirectDraw
// removes one.
DirectDrawState g_dd;

// How each style's surface is made, locked and shown.
enum class StyleKind : uint32_t { NONE, PRIMARY, DIB, OVERLAY, OFFSCREEN };

// One row per style number, indexed directly by the style value taken from the open options.
struct StyleEntry {
  const char* name;
  StyleKind kind;
  platform::SurfaceKind surface_kind;
  // A zero fourcc also makes SetUpSurface clear the surface with zero bytes and report an
  // unrecognised format as unsupported.
  uint32_t fourcc;  // 0: the display's RGB format
};

// Index 0 is the NONE kind, which OpsOf gives no set-up, so opening that style always fails.
constexpr StyleEntry kStyles[STYLE_COUNT] = {
    {"", StyleKind::NONE, platform::SurfaceKind::OVERLAY, 0},
    {"DirectDraw primary surface", StyleKind::PRIMARY, platform::SurfaceKind::OVERLAY, 0},
    {"DIB Section", StyleKind::DIB, platform::SurfaceKind::OVERLAY, 0},
    {"DirectDraw YV12 overlay", StyleKind::OVERLAY, platform::SurfaceKind::OVERLAY,
     platform::FOURCC_YV12},
    {"DirectDraw YUY2 overlay", StyleKind::OVERLAY, platform::SurfaceKind::OVERLAY,
     platform::FOURCC_YUY2},
    {"DirectDraw UYVY overlay", StyleKind::OVERLAY, platform::SurfaceKind::OVERLAY,
     platform::FOURCC_UYVY},
    {"DirectDraw YV12 off-screen surface", StyleKind::OFFSCREEN,
     platform::SurfaceKind::OFFSCREEN_VIDEO, platform::FOURCC_YV12},
    {"DirectDraw YUY2 off-screen surface", StyleKind::OFFSCREEN,
     platform::SurfaceKind::OFFSCREEN_VIDEO, platform::FOURCC_YUY2},
    {"DirectDraw UYVY off-screen surface", StyleKind::OFFSCREEN,
     platform::SurfaceKind::OFFSCREEN_VIDEO, platform::FOURCC_UYVY},
    {"DirectDraw RGB off-screen video surface", StyleKind::OFFSCREEN,
     platform::SurfaceKind::OFFSCREEN_VIDEO, 0},
    {"DirectDraw RGB off-screen system surface", StyleKind::OFFSCREEN,
     platform::SurfaceKind::OFFSCREEN_SYSTEM, 0},
};

// Driver FX capabilities and the stretch kinds each one grants, for overlays and for blits.
struct CapsBits {
  // kinds holds the stretch-kind bits that are ORed into overlay_caps or blit_caps when the driver
  // reports the matching capability.
  uint32_t overlay_cap, blit_cap, kinds;
};
// StartDirectDraw reads this table once per start; SetUpSurface and SetDisplaySize later test
// requested kinds against the resulting union.
constexpr CapsBits kCapsBits[] = {
    {platform::FXCAPS_OVERLAYSTRETCHX, platform::FXCAPS_BLTSTRETCHX, 0xC0000000},
    {platform::FXCAPS_OVERLAYSTRETCHXN, platform::FXCAPS_BLTSTRETCHXN, 0x80000000},
    {platform::FXCAPS_OVERLAYSHRINKX, platform::FXCAPS_BLTSHRINKX, 0x30000000},
    {platform::FXCAPS_OVERLAYSHRINKXN, platform::FXCAPS_BLTSHRINKXN, 0x20000000},
    {platform::FXCAPS_OVERLAYSTRETCHY, platform::FXCAPS_BLTSTRETCHY, 0x0C000000},
    {platform::FXCAPS_OVERLAYSTRETCHYN, platform::FXCAPS_BLTSTRETCHYN, 0x08000000},
    {platform::FXCAPS_OVERLAYSHRINKY, platform::FXCAPS_BLTSHRINKY, 0x03000000},
    {platform::FXCAPS_OVERLAYSHRINKYN, platform::FXCAPS_BLTSHRINKYN, 0x02000000},
};

// Bytes per pixel of each PixelFormat (PF_YV12: its luma plane).
constexpr uint32_t kFormatBytes[PIXEL_FORMAT_COUNT] = {1, 3, 3, 4, 4, 4, 4, 2,
                                                       2, 2, 2, 2, 2, 2, 2, 1};

// The two's-complement trick keeps only the lowest set bit, e.g. 0xF800 gives 0x0800, and 0 gives
// 0.
uint32_t LowestBit(uint32_t mask) {
  return mask & (~mask + 1);
}

platform::DisplaySystem* System() {
  return g_system ? g_system : platform::SystemDisplay();
}

// Everything an open has made so far, undone in reverse by a failure.
struct Opening {
  uint32_t width = 0, height = 0;
  uint32_t style = 0;
  uint32_t stretch = 0;  // requested stretch kinds
  bool change_mode = false;
  platform::Window* window = nullptr;
  // True when ChangeModeGdi granted a reference that Undo or CloseBuffer must give back through
  // ReleaseMode.
  bool mode_reference = false;
  // True when this open holds a StartDirectDraw reference.
  bool owns_directdraw = false;
  // Set when the display or surface RGB layout is not recognised by SurfacePixelFormat; OpenBuffer
  // then reports ERROR_VIDEO_MODE.
  bool unsupported_format = false;
  // Stays -1 until a set-up finds a format. After that it is a PixelFormat index that OpenBuffer
  // stores in the low bits of the buffer flags.
  int32_t format = -1;
  uint32_t caps = 0;
  bool cursor_guard = false;
  platform::DirectDrawSurface* surface = nullptr;
  platform::DirectDrawClipper* clipper = nullptr;
  platform::MemoryDc* memory_dc = nullptr;
  platform::DibInfo* dib_info = nullptr;
  platform::DibSection* dib = nullptr;
  uint8_t* dib_bits = nullptr;
  int32_t dib_pitch = 0;
  uint32_t screen_width = 0, screen_height = 0, screen_depth = 0, bytes_per_pixel = 0;
};

// Releases the resources in reverse order of creation: clipper, surface, DIB section, memory DC,
// DIB header, DirectDraw reference and mode reference.
void Undo(Opening& o) {
  if (o.clipper) o.clipper->Release();
  if (o.surface) {
    if (kStyles[o.style].kind == StyleKind::OVERLAY) {
      // An overlay is hidden on the primary before release, the same way CloseBuffer does it.
      o.surface->UpdateOverlay(nullptr, g_dd.primary, nullptr, platform::OVER_HIDE, 0);
    }
    o.surface->Release();
  }
  platform::GdiDevice* gdi = System()->gdi;
  if (o.dib) gdi->DeleteDibSection(o.memory_dc, o.dib);
  if (o.memory_dc) gdi->DeleteMemoryDc(o.memory_dc);
  Free(o.dib_info);
  if (o.owns_directdraw) ReleaseDirectDraw();
  if (o.mode_reference) ReleaseMode();
  // Resetting the record means a second Undo releases nothing twice.
  o = Opening{};
}

// Returns null so that an open can fail with a single return statement, after recording the error
// text.
VornBuffer* FailOpen(Opening& o, const char* text) {
  Undo(o);
  SetLastError(text);
  return nullptr;
}

// ---- style set-up ----

bool SetUpPrimary(Opening& o) {
  // The primary style writes straight to the screen, so any requested stretch rules it out.
  if (o.stretch != 0) return false;
  platform::SurfaceLock lock;
  // This is a probe lock. Only DRAW_ERR_CANTLOCKSURFACE refuses the style; other failures still go
  // ahead, and a successful lock is released at once.
  const int32_t result = g_dd.primary->Lock(&lock);
  if (result == platform::DRAW_ERR_CANTLOCKSURFACE) return false;
  if (result == DRAW_OK) g_dd.primary->Unlock();
  o.format = SurfacePixelFormat(g_dd.primary_format);
  if (o.format < 0) o.unsupported_format = true;
  // A value of zero is refused as well, but without being marked unsupported.
  if (o.format <= 0) return false;
  // With no caps, SetDisplaySize accepts only a display size equal to the buffer size.
  o.caps = 0;
  platform::WindowFacts* facts = System()->window;
  // Decides whether LockBuffer must hide the cursor over the picture while the screen is locked.
  o.cursor_guard = ProbeCursorType(g_dd.primary, facts->ClassCursor(o.window));
  return true;
}

bool SetUpSurface(Opening& o) {
  const StyleEntry& entry = kStyles[o.style];
  // Overlays are checked against the overlay stretch caps and off-screen surfaces against the blit
  // caps; any requested bit that is missing fails the style.
  o.caps = entry.kind == StyleKind::OVERLAY ? g_dd.overlay_caps : g_dd.blit_caps;
  if (o.stretch & ~o.caps) return false;
  if (g_dd.object->CreateSurface(entry.surface_kind, o.width, o.height, entry.fourcc, &o.surface) !=
      DRAW_OK) {
    o.surface = nullptr;
    return false;
  }
  platform::SurfaceFormat format;
  // A failed GetPixelFormat counts the same as an unrecognised format.
  o.format = o.surface->GetPixelFormat(&format) == DRAW_OK ? SurfacePixelFormat(format) : -1;
  if (o.format <= 0) {
    // Only RGB surfaces mark the format unsupported; an unrecognised YUV surface fails with the
    // generic error.
    if (o.format < 0 && entry.fourcc == 0) o.unsupported_format = true;
    o.surface->Release();
    o.surface = nullptr;
    return false;
  }
  platform::SurfaceLock lock;
  if (o.surface->Lock(&lock) == DRAW_OK) {
    // RGB off-screen surfaces are cleared to zero bytes, like a palette surface.
    const uint32_t fill_format = entry.fourcc == 0 ? PF_P8 : static_cast<uint32_t>(o.format);
    // For YV12 this covers only the luma row, e.g. width 320 gives 320 bytes; FillSurfaceBlack
    // finds the chroma planes from the pitch itself.
    const uint32_t row_bytes = o.width * kFormatBytes[o.format];
    FillSurfaceBlack(lock.memory, lock.pitch, o.width, o.height, fill_format, row_bytes);
    o.surface->Unlock();
  }
  return true;
}

bool SetUpDib(Opening& o) {
  const uint32_t bpp = o.bytes_per_pixel;
  // Only 2, 3 or 4 bytes per pixel are accepted; when the display facts gave fewer than 2,
  // OpenBuffer reports ERROR_256_COLOURS.
  if (bpp < 2 || bpp > 4) return false;
  platform::GdiDevice* gdi = System()->gdi;
  o.memory_dc = gdi->CreateMemoryDc(o.window);
  if (!o.memory_dc) return false;
  o.dib_info = static_cast<platform::DibInfo*>(Allocate(sizeof(platform::DibInfo)));
  if (!o.dib_info) return false;
  std::memset(static_cast<void*>(o.dib_info), 0, sizeof(platform::DibInfo));
  platform::DibInfo& info = *o.dib_info;
  info.size = 40;
  // Rounds the row up to a multiple of 32 bytes and counts it in pixels, e.g. bpp 3 with width 100
  // gives (300+31)&~31 = 320 bytes, /3 = 106 pixels.
  info.width = static_cast<int32_t>(((bpp * o.width + 31) & ~31u) / bpp);
  // A negative height asks for top-down rows, which matches LockBuffer handing out dib_bits with a
  // positive pitch.
  info.height = -static_cast<int32_t>(o.height);
  info.planes = 1;
  info.bit_count = static_cast<uint16_t>(8 * bpp);
  info.compression = bpp == 3 ? platform::DIB_BI_RGB : platform::DIB_BI_BITFIELDS;
  if (bpp == 4) {
    info.colours[0] = 0xFF0000, info.colours[1] = 0xFF00, info.colours[2] = 0xFF;
    o.format = PF_BGRX32;
  } else if (bpp == 3) {
    o.format = PF_BGR24;
  } else {
    // The 16-bit format is 565 only when the screen probe reports bitfields with a red mask of
    // 0xF800; any other result, including a failed probe, gives 1555.
    uint32_t compression = 0, red_mask = 0;
    if (gdi->ProbeScreenMasks(&compression, &red_mask) &&
        compression == platform::DIB_BI_BITFIELDS && red_mask == 0xF800) {
      info.colours[0] = 0xF800, info.colours[1] = 0x07E0, info.colours[2] = 0x001F;
      o.format = PF_RGB565;
    } else {
      info.colours[0] = 0x7C00, info.colours[1] = 0x03E0, info.colours[2] = 0x001F;
      o.format = PF_XRGB1555;
    }
  }
  o.dib = gdi->CreateDibSection(o.memory_dc, o.dib_info, &o.dib_bits);
  if (!o.dib || !o.dib_bits) return false;
  // Rounds the pitch up to 4 bytes, e.g. 106 pixels at 3 bytes is 318 bytes, which becomes 320.
  o.dib_pitch = static_cast<int32_t>((static_cast<uint32_t>(info.width) * bpp + 3) & ~3u);
  // GDI does the stretching for a DIB, so every stretch kind is granted.
  o.caps = STRETCH_ALL;
  return true;
}

// Display facts for a DIB: a display-mode reference, or the DirectDraw state's.
void TakeDibDisplayFacts(Opening& o) {
  // Tries a display-mode reference first. Failing that, it starts DirectDraw. If DirectDraw did
  // not start or reported zero bytes per pixel, it tries the mode again. If all of these fail, the
  // facts stay zero and SetUpDib fails.
  o.mode_reference = ChangeModeGdi(o.window, o.change_mode) != 0;
  if (!o.mode_reference && StartDirectDraw(false, o.window)) o.owns_directdraw = true;
  if (!o.mode_reference && !(o.owns_directdraw && g_dd.bytes_per_pixel != 0)) {
    o.mode_reference = ChangeModeGdi(o.window, o.change_mode) != 0;
  }
  if (o.mode_reference) {
    o.screen_width = ModeScreenWidth(), o.screen_height = ModeScreenHeight();
    o.screen_depth = ModeScreenDepth(), o.bytes_per_pixel = ModeBytesPerPixel();
  } else if (o.owns_directdraw) {
    o.screen_width = g_dd.screen_width, o.screen_height = g_dd.screen_height;
    o.screen_depth = g_dd.screen_depth, o.bytes_per_pixel = g_dd.bytes_per_pixel;
  }
}

// ---- blits ----

uint32_t Scale(uint32_t value, uint32_t to, uint32_t from) {
  // The product is taken in 64 bits, and a zero source size gives 0, e.g. Scale(100, 640, 320) =
  // 200.
  return from ? static_cast<uint32_t>(uint64_t{value} * to / from) : 0;
}

platform::Rect ScaledScreenRect(const VornBuffer* b, const BufferRect& r) {
  platform::Rect dest;
  dest.left = b->screen_x + static_cast<int32_t>(Scale(r.x, b->display_width, b->width));
  dest.top = b->screen_y + static_cast<int32_t>(Scale(r.y, b->display_height, b->height));
  // The right and bottom edges are the scaled left and top plus the scaled size, e.g. x 10, width
  // 5 at 640/320 gives left +20 and right +30.
  dest.right = dest.left + static_cast<int32_t>(Scale(r.width, b->display_width, b->width));
  dest.bottom = dest.top + static_cast<int32_t>(Scale(r.height, b->display_height, b->height));
  return dest;
}

// The overlay hardware shows the picture where the key colour lies on the primary. This paints the
// key colour over the whole display area when rects is null, otherwise over each rectangle offset
// by the screen position without scaling.
void BlitOverlay(VornBuffer* b, const BufferRect* rects, uint32_t count) {
  // The buffer's clipper is attached only for these fills and removed afterwards.
  g_dd.primary->SetClipper(b->clipper);
  if (!rects) {
    g_dd.primary->ColorFill(
        {b->screen_x, b->screen_y, b->screen_x + static_cast<int32_t>(b->display_width),
         b->screen_y + static_cast<int32_t>(b->display_height)},
        g_dd.key_colour);
  }
  for (uint32_t i = 0; rects && i < count; ++i) {
    const BufferRect& r = rects[i];
    g_dd.primary->ColorFill({b->screen_x + r.x, b->screen_y + r.y, b->screen_x + r.x + r.width,
                             b->screen_y + r.y + r.height},
                            g_dd.key_colour);
  }
  g_dd.primary->SetClipper(nullptr);
}

// A null rects means the whole buffer. Rectangles are sent in batches of at most 16 per
// StretchToWindow call, e.g. 20 rectangles go as 16 and then 4.
void BlitDib(VornBuffer* b, const BufferRect* rects, uint32_t count) {
  const BufferRect whole = {0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)};
  if (!rects) rects = &whole, count = 1;
  platform::StretchRect batch[16];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const BufferRect& r = rects[i];
    platform::StretchRect& s = batch[n++];
    s.dest_x = b->client_x + static_cast<int32_t>(Scale(r.x, b->display_width, b->width));
    s.dest_y = b->client_y + static_cast<int32_t>(Scale(r.y, b->display_height, b->height));
    s.dest_width = static_cast<int32_t>(Scale(r.width, b->display_width, b->width));
    s.dest_height = static_cast<int32_t>(Scale(r.height, b->display_height, b->height));
    s.source_x = r.x, s.source_y = r.y, s.source_width = r.width, s.source_height = r.height;
    // A batch is flushed when it is full or when the last rectangle has been added, and then n
    // restarts at zero.
    if (n == 16 || i + 1 == count) {
      System()->gdi->StretchToWindow(b->window, b->memory_dc, batch, n);
      n = 0;
    }
  }
}

// Each source rectangle is in buffer pixels and each destination is its scaled place on the
// screen, with the buffer's clipper attached during the blits.
void BlitOffscreen(VornBuffer* b, const BufferRect* rects, uint32_t count) {
  const BufferRect whole = {0, 0, static_cast<int32_t>(b->width), static_cast<int32_t>(b->height)};
  if (!rects) rects = &whole, count = 1;
  g_dd.primary->SetClipper(b->clipper);
  for (uint32_t i = 0; i < count; ++i) {
    const BufferRect& r = rects[i];
    g_dd.primary->Blt(ScaledScreenRect(b, r), b->surface,
                      {r.x, r.y, r.x + r.width, r.y + r.height});
  }
  g_dd.primary->SetClipper(nullptr);
}

// Primary frames are already on the screen and the NONE kind has nothing to show.
void BlitNothing(VornBuffer*, const BufferRect*, uint32_t) {}

// The operations of each kind of style.
struct StyleOps {
  bool (*set_up)(Opening& o);
  void (*blit)(VornBuffer* buffer, const BufferRect* rects, uint32_t count);
};

// Indexed by the StyleKind value, so the order of the rows must follow the enum.
const StyleOps& OpsOf(StyleKind kind) {
  static const StyleOps kOps[] = {
      {nullptr, BlitNothing},         // NONE
      {SetUpPrimary, BlitNothing},    // PRIMARY: frames are written into the screen
      {SetUpDib, BlitDib},            // DIB
      {SetUpSurface, BlitOverlay},    // OVERLAY
      {SetUpSurface, BlitOffscreen},  // OFFSCREEN
  };
  return kOps[static_cast<uint32_t>(kind)];
}

// Out-of-range style numbers are treated as NONE.
StyleKind KindOf(uint32_t style) {
  return style < STYLE_COUNT ? kStyles[style].kind : StyleKind::NONE;
}

}  // namespace

// ---- DirectDraw state ----

DirectDrawState& TheDirectDrawState() {
  return g_dd;
}

// Later calls only add a reference. A failed library load is remembered, so every later call fails
// at once, whereas a failed Create is retried on the next call.
bool StartDirectDraw(bool change_mode, platform::Window* window) {
  if (g_dd.object) {
    ++g_dd.references;
    return true;
  }
  platform::DisplaySystem* system = System();
  if (g_dd.load_failed) return false;
  if (!g_dd.loaded) {
    if (!system->direct_draw->Load()) {
      g_dd.load_failed = true;
      return false;
    }
    g_dd.loaded = true;
  }
  platform::DirectDraw* dd = nullptr;
  if (system->direct_draw->Create(&dd) != DRAW_OK || !dd) return false;
  const DisplayModeRequest request = CurrentModeRequest();
  int32_t result;
  // Takes exclusive full-screen mode and searches for a display mode only when asked to change
  // mode and the request has a nonzero width, height and depth.
  if (change_mode && request.mode_width && request.mode_height && request.mode_depth) {
    result = dd->SetCooperativeLevel(window, platform::COOP_EXCLUSIVE | platform::COOP_FULLSCREEN);
    if (result == DRAW_OK) SearchDisplayModeDirectDraw(dd, window);
  } else {
    result = dd->SetCooperativeLevel(window, platform::COOP_NORMAL);
  }
  if (result != DRAW_OK) {
    dd->Release();
    return false;
  }
  // The mode request is cleared once the cooperative level is set, whether or not a mode was
  // searched.
  SetDisplayModeRequest(0, 0, 0);
  platform::DirectDrawSurface* primary = nullptr;
  if (dd->CreatePrimarySurface(&primary) != DRAW_OK || !primary) {
    dd->Release();
    return false;
  }
  g_dd.object = dd;
  g_dd.primary = primary;
  uint32_t fx = 0;
  // A failed caps query counts as no capabilities, so only unstretched surfaces are possible.
  if (dd->GetFxCaps(&fx) != DRAW_OK) fx = 0;
  g_dd.overlay_caps = g_dd.blit_caps = 0;
  for (const CapsBits& c : kCapsBits) {
    if (fx & c.overlay_cap) g_dd.overlay_caps |= c.kinds;
    if (fx & c.blit_cap) g_dd.blit_caps |= c.kinds;
  }
  g_dd.primary_format = platform::SurfaceFormat{};
  primary->GetPixelFormat(&g_dd.primary_format);
  // E.g. 16 bits gives 2 bytes and 8 bits gives 1; DIB set-up and primary addressing rely on this
  // value.
  g_dd.bytes_per_pixel = g_dd.primary_format.bit_count / 8;
  g_dd.screen_width =
      static_cast<uint32_t>(system->window->SystemMetric(platform::Metric::SCREEN_WIDTH));
  g_dd.screen_height =
      static_cast<uint32_t>(system->window->SystemMetric(platform::Metric::SCREEN_HEIGHT));
  g_dd.screen_depth = static_cast<uint32_t>(system->gdi->DisplayDepth(nullptr));
  // A palette display uses index 253; otherwise the value is the lowest red bit plus the lowest
  // blue bit, e.g. for 565 masks 0x0800 + 0x0001 = 0x0801.
  g_dd.key_colour =
      g_dd.primary_format.bit_count == 8
          ? 253
          : LowestBit(g_dd.primary_format.red_mask) + LowestBit(g_dd.primary_format.blue_mask);
  g_dd.references = 1;
  return true;
}

// Does nothing at zero references; only the last release frees the primary and then the object.
void ReleaseDirectDraw() {
  if (g_dd.references == 0) return;
  if (--g_dd.references > 0) return;
  g_dd.primary->Release();
  g_dd.object->Release();
  g_dd.primary = nullptr;
  g_dd.object = nullptr;
}

// Drops every reference and then clears the whole state, including load_failed, so the next start
// tries loading again.
void ResetDirectDrawState() {
  while (g_dd.references) ReleaseDirectDraw();
  g_dd = DirectDrawState{};
}

bool DirectDrawUp() {
  return g_dd.object != nullptr;
}

uint32_t DirectDrawReferences() {
  return g_dd.references;
}

uint32_t OverlayKeyColour() {
  return g_dd.key_colour;
}

// ---- formats ----

int32_t SurfacePixelFormat(const platform::SurfaceFormat& f) {
  if (f.fourcc == platform::FOURCC_UYVY) return PF_UYVY;
  if (f.fourcc == platform::FOURCC_YV12) return PF_YV12;
  if (f.fourcc == platform::FOURCC_YUY2) return PF_YUY2;
  switch (f.bit_count) {
    case 8:
      return PF_P8;
    case 24:
      // A red mask of 0xFF0000 selects the BGR-named format; any other mask selects the RGB one.
      return f.red_mask == 0xFF0000 ? PF_BGR24 : PF_RGB24;
    case 32:
      if (f.alpha_mask) return f.red_mask == 0xFF0000 ? PF_BGRA32 : PF_RGBA32;
      return f.red_mask == 0xFF0000 ? PF_BGRX32 : PF_RGBX32;
    case 16:
      if (f.red_mask == 0xF800 && f.green_mask == 0x07E0 && f.blue_mask == 0x001F) return PF_RGB565;
      if (f.red_mask == 0x7C00 && f.green_mask == 0x03E0 && f.blue_mask == 0x001F) {
        return f.alpha_mask == 0x8000 ? PF_ARGB1555 : PF_XRGB1555;
      }
      if (f.red_mask == 0xFC00 && f.green_mask == 0x03E0 && f.blue_mask == 0x001F) return PF_RGB655;
      if (f.red_mask == 0xFC00 && f.green_mask == 0x03F0 && f.blue_mask == 0x000F) return PF_RGB664;
      if (f.alpha_mask == 0xF000 && f.red_mask == 0x0F00 && f.green_mask == 0x00F0 &&
          f.blue_mask == 0x000F) {
        return PF_ARGB4444;
      }
      return -1;
    default:
      return -1;
  }
}

// Writes black in each layout's own encoding: zero bytes for RGB and palette formats, luma 0 with
// chroma 0x80 for packed 4:2:2, and luma 16 with chroma 128 for YV12.
void FillSurfaceBlack(uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                      uint32_t format, uint32_t row_bytes) {
  switch (format) {
    case PF_P8:
    case PF_BGR24:
    case PF_BGRX32:
    case PF_XRGB1555:
    case PF_RGB565:
    case PF_RGB655:
    case PF_RGB664:
      for (uint32_t y = 0; y < height; ++y) std::memset(bits + int64_t{pitch} * y, 0, row_bytes);
      break;
    case PF_YUY2:
    case PF_UYVY: {
      const uint8_t first = format == PF_YUY2 ? 0x00 : 0x80;
      const uint8_t second = format == PF_YUY2 ? 0x80 : 0x00;
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + int64_t{pitch} * y;
        // Each pixel writes two bytes, so a YUY2 row reads 00 80 00 80 and a UYVY row reads 80 00
        // 80 00.
        for (uint32_t x = 0; x < width; ++x) row[2 * x] = first, row[2 * x + 1] = second;
      }
      break;
    }
    case PF_YV12: {
      for (uint32_t y = 0; y < height; ++y) std::memset(bits + int64_t{pitch} * y, 16, width);
      const int32_t half_pitch = pitch / 2;
      // V follows the luma plane and U follows V, each at half the pitch, e.g. pitch 640 and
      // height 480 put V at 307200 and U at 384000.
      uint8_t* v_plane = bits + int64_t{pitch} * height;
      uint8_t* u_plane = v_plane + int64_t{half_pitch} * (height / 2);
      for (uint8_t* plane : {v_plane, u_plane}) {
        for (uint32_t y = 0; y < height / 2; ++y) {
          std::memset(plane + int64_t{half_pitch} * y, 128, width / 2);
        }
      }
      break;
    }
    default:  // the alpha and reversed layouts are left as they are
      break;
  }
}

// ---- process-wide settings ----

platform::DisplaySystem* SetDisplaySystem(platform::DisplaySystem* system) {
  platform::DisplaySystem* previous = g_system;
  g_system = system;
  return previous;
}

platform::DisplaySystem* CurrentDisplaySystem() {
  return System();
}

void SetBufferOpenOptions(uint32_t options) {
  g_options = options;
}

uint32_t BufferOpenOptions() {
  return g_options;
}

void SetBufferWindow(platform::Window* window) {
  g_window = window;
}

VornBuffer* CurrentBuffer() {
  return g_current;
}

void SetCurrentBuffer(VornBuffer* buffer) {
  g_current = buffer;
}

const char* StyleName(uint32_t style) {
  return style < STYLE_COUNT ? kStyles[style].name : "";
}

const char* GetStyleName() {
  return g_current ? StyleName(g_current->style) : "";
}

// ---- the buffer ----

VornBuffer* OpenBuffer(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return nullptr;
  Opening o;
  o.width = width, o.height = height;
  o.style = g_options & BUFFER_STYLE_MASK;
  // The automatic style always chooses a DIB.
  if (o.style == STYLE_AUTOMATIC) o.style = STYLE_DIB;
  o.stretch = g_options & BUFFER_STRETCH_MASK;
  o.change_mode = (g_options & BUFFER_CHANGE_MODE) != 0;
  o.window = g_window;
  const StyleKind kind = KindOf(o.style);

  if (kind == StyleKind::DIB) {
    // The DIB path gets its display facts without requiring DirectDraw.
    TakeDibDisplayFacts(o);
    if (!SetUpDib(o)) {
      return FailOpen(o, o.bytes_per_pixel < 2 ? ERROR_256_COLOURS : ERROR_NO_DIB);
    }
  } else {
    // Every other style needs DirectDraw, and the reference taken here belongs to the buffer.
    if (!StartDirectDraw(o.change_mode, o.window)) return FailOpen(o, ERROR_NO_DIRECTDRAW);
    o.owns_directdraw = true;
    o.screen_width = g_dd.screen_width, o.screen_height = g_dd.screen_height;
    o.screen_depth = g_dd.screen_depth, o.bytes_per_pixel = g_dd.bytes_per_pixel;
    const StyleOps& ops = OpsOf(kind);
    // The NONE kind has no set-up and fails here. The error is ERROR_VIDEO_MODE for an
    // unrecognised format, ERROR_256_COLOURS for depths 1 to 8, and ERROR_NO_STYLE otherwise.
    if (!ops.set_up || !ops.set_up(o)) {
      if (o.unsupported_format) return FailOpen(o, ERROR_VIDEO_MODE);
      return FailOpen(
          o, o.screen_depth >= 1 && o.screen_depth <= 8 ? ERROR_256_COLOURS : ERROR_NO_STYLE);
    }
    // A failed clipper is tolerated; the buffer then works without one.
    if (g_dd.object->CreateClipper(&o.clipper) != DRAW_OK) o.clipper = nullptr;
  }

  auto* b = static_cast<VornBuffer*>(Allocate(sizeof(VornBuffer)));
  if (!b) return FailOpen(o, ERROR_OUT_OF_MEMORY);
  std::memset(static_cast<void*>(b), 0, sizeof(VornBuffer));
  b->width = width, b->height = height;
  // The low bits of flags carry the pixel format; ClearBuffer reads it back through
  // BUF_FORMAT_MASK.
  b->flags = static_cast<uint32_t>(o.format);
  if (kind == StyleKind::PRIMARY || kind == StyleKind::OVERLAY) b->flags |= BUF_SCREEN_DIRECT;
  // The stretch flag is set only for styles that scale when they blit, and only when a stretch was
  // requested.
  if ((kind == StyleKind::DIB || kind == StyleKind::OFFSCREEN) && o.stretch)
    b->flags |= BUF_STRETCH;
  b->screen_width = o.screen_width, b->screen_height = o.screen_height;
  b->screen_depth = o.screen_depth;
  b->stretch_caps = o.caps;
  b->surface = o.surface, b->clipper = o.clipper;
  b->window = o.window;
  b->is_overlay = kind == StyleKind::OVERLAY;
  b->is_offscreen = kind == StyleKind::OFFSCREEN;
  b->is_primary = kind == StyleKind::PRIMARY;
  b->cursor_guard = o.cursor_guard;
  b->style = o.style;
  b->owns_directdraw = o.owns_directdraw;
  b->changed_mode = o.mode_reference;
  b->dib = o.dib, b->dib_bits = o.dib_bits, b->dib_pitch = o.dib_pitch;
  b->dib_info = o.dib_info, b->memory_dc = o.memory_dc;

  platform::WindowFacts* facts = System()->window;
  platform::Rect window_rect, client_rect;
  int32_t client_left = 0, client_top = 0;
  // The frame sizes are measured only when all three window queries succeed; otherwise they stay
  // zero from the memset.
  if (o.window && facts->GetWindowRect(o.window, &window_rect) &&
      facts->ClientToScreen(o.window, &client_left, &client_top) &&
      facts->GetClientRect(o.window, &client_rect)) {
    b->border_x = client_left - window_rect.left;
    b->border_y = client_top - window_rect.top;
    // The frame width is the outer width minus the client width, read from client_rect.right.
    b->frame_width =
        static_cast<uint32_t>((window_rect.right - window_rect.left) - client_rect.right);
    b->frame_height =
        static_cast<uint32_t>((window_rect.bottom - window_rect.top) - client_rect.bottom);
  }
  // The buffer is made current before it is positioned and sized.
  g_current = b;
  UpdatePosition(b, 0, 0);
  // The argument order is width, buffer, height. Starting at the buffer size needs no stretch
  // kind, so this succeeds whatever the caps are.
  SetDisplaySize(width, b, height);
  if (b->clipper) b->clipper->SetWindow(o.window);
  return b;
}

// Releases everything OpenBuffer took, first unlocking a surface or primary that is still locked,
// shown by non-null bits. The record is zeroed before it is freed.
void CloseBuffer(VornBuffer* b) {
  if (!b) return;
  if (b->surface) {
    if (b->bits) b->surface->Unlock();
    if (b->is_overlay) {
      b->surface->UpdateOverlay(nullptr, g_dd.primary, nullptr, platform::OVER_HIDE, 0);
    }
    b->surface->Release();
  } else if (b->is_primary && b->bits) {
    g_dd.primary->Unlock();
  }
  // Shows the cursor again as many times as the lock hid it.
  if (b->cursor_hidden) ShowCursorTimes(b->cursor_hidden);
  if (b->clipper) b->clipper->Release();
  platform::GdiDevice* gdi = System()->gdi;
  if (b->dib) gdi->DeleteDibSection(b->memory_dc, b->dib);
  if (b->memory_dc) gdi->DeleteMemoryDc(b->memory_dc);
  Free(b->dib_info);
  if (b->owns_directdraw) ReleaseDirectDraw();
  if (b->changed_mode) ReleaseMode();
  if (g_current == b) g_current = nullptr;
  std::memset(static_cast<void*>(b), 0, sizeof(VornBuffer));
  Free(b);
}

bool LockBuffer(VornBuffer* b) {
  if (!b) return false;
  // A DIB is always mapped, so locking it only hands out its bits and pitch.
  if (KindOf(b->style) == StyleKind::DIB) {
    b->bits = b->dib_bits;
    b->pitch = b->dib_pitch;
    return true;
  }
  if (b->minimized) return false;
  // The cursor is hidden over the display rectangle before locking, so it is not drawn into or
  // over the written pixels.
  if (b->cursor_guard) {
    b->cursor_hidden =
        HideCursorOver(b->screen_x, b->screen_y, static_cast<int32_t>(b->display_width),
                       static_cast<int32_t>(b->display_height));
  }
  platform::DirectDrawSurface* surface = b->is_primary ? g_dd.primary : b->surface;
  platform::SurfaceLock lock;
  int32_t result = surface->Lock(&lock);
  // Any lock failure sets COPY_ALL, which UnlockBuffer clears. A lost surface is restored and
  // locked once more.
  if (result != DRAW_OK) {
    b->flags |= COPY_ALL;
    if (result == DRAW_ERR_SURFACELOST && surface->Restore() == DRAW_OK)
      result = surface->Lock(&lock);
  }
  if (result == DRAW_OK && b->is_primary) {
    // The picture is written straight into the screen: refuse when any of it lies outside the
    // surface's memory rather than write beyond it.
    const int64_t x = int64_t{b->screen_x} - lock.origin_x;
    const int64_t y = int64_t{b->screen_y} - lock.origin_y;
    if (x < 0 || y < 0 || x + b->width > lock.width || y + b->height > lock.height) {
      surface->Unlock();
      b->flags |= COPY_ALL;
      result = platform::DRAW_ERR_GENERIC;
    }
  }
  // On failure the cursor is shown again and nothing stays locked.
  if (result != DRAW_OK) {
    ShowCursorTimes(b->cursor_hidden);
    b->cursor_hidden = 0;
    return false;
  }
  b->locked_memory = lock.memory;
  b->surface_origin_x = lock.origin_x, b->surface_origin_y = lock.origin_y;
  if (b->is_primary) {
    // Points at the buffer's top-left pixel within the screen, e.g. (100, 50) at 4 bytes and pitch
    // 4096 is offset 400 + 204800.
    b->bits = lock.memory + (int64_t{b->screen_x} - lock.origin_x) * g_dd.bytes_per_pixel +
              (int64_t{b->screen_y} - lock.origin_y) * lock.pitch;
  } else {
    b->bits = lock.memory;
  }
  b->pitch = lock.pitch;
  return true;
}

// For DirectDraw styles, releases the lock, shows the cursor again and re-places an overlay after
// each unlock. Both paths clear bits, pitch and COPY_ALL.
bool UnlockBuffer(VornBuffer* b) {
  if (!b) return false;
  bool ok = true;
  if (KindOf(b->style) != StyleKind::DIB) {
    platform::DirectDrawSurface* surface = b->is_primary ? g_dd.primary : b->surface;
    ok = surface->Unlock() == DRAW_OK;
    if (b->cursor_hidden) {
      ShowCursorTimes(b->cursor_hidden);
      b->cursor_hidden = 0;
    }
    b->bits = nullptr;
    b->pitch = 0;
    if (b->is_overlay) UpdateOverlayPlacement(b, OVERLAY_SHOW);
  } else {
    b->bits = nullptr;
    b->pitch = 0;
  }
  b->flags &= ~COPY_ALL;
  return ok;
}

bool BlitBuffer(const BufferRect* rects, uint32_t count) {
  VornBuffer* b = g_current;
  // Null rects means the whole buffer; a non-null array with a zero count is refused.
  if (!b || (rects && count == 0)) return false;
  OpsOf(KindOf(b->style)).blit(b, rects, count);
  return true;
}

bool ClearBuffer() {
  VornBuffer* b = g_current;
  if (!b || !LockBuffer(b)) return false;
  // The pixel format is taken from the low bits of flags, where OpenBuffer stored it.
  const uint32_t format = b->flags & BUF_FORMAT_MASK;
  FillSurfaceBlack(b->bits, b->pitch, b->width, b->height, format, b->width * kFormatBytes[format]);
  return UnlockBuffer(b);
}

// A zero size takes the screen size. Each axis is classed as unchanged, integer enlarge, integer
// reduce or free enlarge or reduce, e.g. width 320 gives integer enlarge at 640, free enlarge at
// 480 and integer reduce at 160.
bool SetDisplaySize(uint32_t w, VornBuffer* b, uint32_t h) {
  if (!b) return false;
  if (w == 0) w = b->screen_width;
  if (h == 0) h = b->screen_height;
  bool ok = true;
  if (w == 0) {
    ok = false;
  } else {
    uint32_t kind = 0;
    if (w == b->width) {
      kind = 0;
    } else if (w % b->width == 0) {
      kind = STRETCH_X_ENLARGE_INTEGER;
    } else if (b->width % w == 0) {
      kind = STRETCH_X_REDUCE_INTEGER;
    } else {
      kind = w > b->width ? STRETCH_X_ENLARGE : STRETCH_X_REDUCE;
    }
    // Every bit of the kind must be in the caps; otherwise the previous display width is kept and
    // the call reports false.
    if ((b->stretch_caps & kind) == kind) {
      b->display_width = w;
    } else {
      ok = false;
    }
  }
  if (h == 0) {
    ok = false;
  } else {
    uint32_t kind = 0;
    if (h == b->height) {
      kind = 0;
    } else if (h % b->height == 0) {
      kind = STRETCH_Y_ENLARGE_INTEGER;
    } else if (b->height % h == 0) {
      kind = STRETCH_Y_REDUCE_INTEGER;
    } else {
      kind = h > b->height ? STRETCH_Y_ENLARGE : STRETCH_Y_REDUCE;
    }
    if ((b->stretch_caps & kind) == kind) {
      b->display_height = h;
    } else {
      ok = false;
    }
  }
  // The window size is recomputed from the display size even when an axis was refused.
  b->window_width = b->display_width + b->frame_width;
  b->window_height = b->display_height + b->frame_height;
  return ok;
}

}  // namespace vorn
