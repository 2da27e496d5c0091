/*
 * A display stack for tests in which a single FakeDisplay serves as the window and system API, the
 * DirectDraw loader and the DirectDraw object, since its system table points to itself three
 * times. Calls are written to a text log and to counters, and live counts of surfaces, clippers,
 * DCs and DIBs let tests check that everything was released. On the GDI path, a DIB attached to a
 * memory DC is stretched into a canvas of the client size that tests can read or capture frame by
 * frame. Mode changes succeed only for listed modes, and the first change remembers the original
 * mode so a restore can return to it. FakeDisplayScope installs the fake and resets the shared
 * display state around a test.
 */
#include "support/fake_display.h"

#include <algorithm>

#include "base/memory.h"
#include "display/display_buffer.h"
#include "display/display_mode.h"
#include "display/display_state.h"

namespace vorn::test {

using platform::DRAW_ERR_GENERIC;
using platform::DRAW_ERR_SURFACELOST;
using platform::DRAW_OK;

namespace {

platform::SurfaceFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                                  uint32_t a = 0) {
  platform::SurfaceFormat f;
  f.bit_count = bits, f.red_mask = r, f.green_mask = g, f.blue_mask = b, f.alpha_mask = a;
  return f;
}

// 8 bits gets no masks, and any depth not listed falls back to the 32-bit layout.
platform::SurfaceFormat FormatForDepth(uint32_t depth) {
  switch (depth) {
    case 8:
      return RgbFormat(8, 0, 0, 0);
    case 16:
      return RgbFormat(16, 0xF800, 0x07E0, 0x001F);
    case 24:
      return RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
    default:
      return RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  }
}

// Formats a rect as left,top,right,bottom, or as null, for the log.
std::string RectText(const platform::Rect* r) {
  if (!r) return "null";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
         "," + std::to_string(r->bottom);
}

}  // namespace

// ---- surfaces ----

FakeSurface::FakeSurface(FakeDisplay* o, bool is_primary, platform::SurfaceFormat f, int32_t w,
                         int32_t h)
    : owner(o), primary(is_primary), format(f), width(w), height(h) {
  // FourCC surfaces count as 2 bytes per pixel and a zero bit count as 1. The pitch is rounded up
  // to a multiple of 8; for example, 101 pixels at 3 bytes give 303 bytes, which becomes 304.
  const uint32_t bytes = f.fourcc ? 2 : (f.bit_count ? f.bit_count / 8 : 1);
  pitch = (w * static_cast<int32_t>(bytes) + 7) & ~7;
  // YV12 keeps two chroma planes of half the pitch after the luma rows.
  memory.assign(static_cast<size_t>(pitch) * h * 2 + 64, 0xEE);
}

// Every attempt is counted, even a failing one. The checks run in a fixed order: a forced
// lock_result, then the lost_locks countdown (SURFACELOST), then a second lock while already
// locked.
int32_t FakeSurface::Lock(platform::SurfaceLock* lock) {
  ++locks;
  if (lock_result != DRAW_OK) return lock_result;
  if (lost_locks) {
    --lost_locks;
    return DRAW_ERR_SURFACELOST;
  }
  if (locked) return DRAW_ERR_GENERIC;
  locked = true;
  *lock = platform::SurfaceLock{memory.data(), pitch, width, height, 0, 0};
  return DRAW_OK;
}

int32_t FakeSurface::Unlock() {
  if (!locked) return DRAW_ERR_GENERIC;
  locked = false;
  return DRAW_OK;
}

// Counts the call and succeeds according to restore_ok. It does not clear lost_locks.
int32_t FakeSurface::Restore() {
  ++restores;
  return restore_ok ? DRAW_OK : DRAW_ERR_GENERIC;
}

int32_t FakeSurface::GetPixelFormat(platform::SurfaceFormat* f) {
  *f = format;
  return DRAW_OK;
}

int32_t FakeSurface::SetClipper(platform::DirectDrawClipper* c) {
  clipper = c;
  owner->log.push_back(c ? "clipper on" : "clipper off");
  return DRAW_OK;
}

// Only logs the two rects; no pixels are copied.
int32_t FakeSurface::Blt(const platform::Rect& dest, platform::DirectDrawSurface*,
                         const platform::Rect& source_rect) {
  owner->log.push_back("blt " + RectText(&dest) + " from " + RectText(&source_rect));
  return DRAW_OK;
}

int32_t FakeSurface::ColorFill(const platform::Rect& dest, uint32_t colour) {
  owner->log.push_back("fill " + RectText(&dest) + " colour " + std::to_string(colour));
  return DRAW_OK;
}

// The key value appears in the log only when the destination key override flag is set.
int32_t FakeSurface::UpdateOverlay(const platform::Rect* source, platform::DirectDrawSurface*,
                                   const platform::Rect* dest, uint32_t flags, uint32_t key) {
  std::string mode = (flags & platform::OVER_SHOW) ? "show" : "hide";
  if (flags & platform::OVER_KEYDESTOVERRIDE) mode += " key " + std::to_string(key);
  owner->log.push_back("overlay " + mode + " " + RectText(source) + " to " + RectText(dest));
  return DRAW_OK;
}

// Clears the display's primary and last_surface pointers before deleting, so neither is left
// pointing at freed memory.
void FakeSurface::Release() {
  --owner->live_surfaces;
  if (owner->primary == this) owner->primary = nullptr;
  if (owner->last_surface == this) owner->last_surface = nullptr;
  delete this;
}

namespace {
// Counts itself in live_clippers until Release deletes it.
class FakeClipper final : public platform::DirectDrawClipper {
 public:
  explicit FakeClipper(FakeDisplay* o) : owner_(o) {}
  int32_t SetWindow(platform::Window*) override { return DRAW_OK; }
  void Release() override {
    --owner_->live_clippers;
    delete this;
  }

 private:
  FakeDisplay* owner_;
};
}  // namespace

// ---- the display ----

FakeDisplay::FakeDisplay() {
  primary_format = FormatForDepth(32);
  rgb_surface_format = primary_format;
  // All three interfaces of the display system are this one object.
  system_ = {this, this, this};
}

FakeDisplay::~FakeDisplay() = default;

// Resets both the primary format and the format for new RGB surfaces to match the depth.
void FakeDisplay::SetDepth(uint32_t d) {
  depth = d;
  primary_format = FormatForDepth(d);
  rgb_surface_format = primary_format;
}

bool FakeDisplay::GetWindowRect(platform::Window*, platform::Rect* rect) {
  *rect = window_rect;
  return true;
}

bool FakeDisplay::GetClientRect(platform::Window*, platform::Rect* rect) {
  *rect = {0, 0, client_width, client_height};
  return true;
}

bool FakeDisplay::ClientToScreen(platform::Window*, int32_t* x, int32_t* y) {
  *x += client_left, *y += client_top;
  return true;
}

// Cursor size is fixed at 32, and any metric not listed gives 0.
int32_t FakeDisplay::SystemMetric(platform::Metric metric) {
  switch (metric) {
    case platform::Metric::SCREEN_WIDTH:
      return static_cast<int32_t>(screen_width);
    case platform::Metric::SCREEN_HEIGHT:
      return static_cast<int32_t>(screen_height);
    case platform::Metric::CURSOR_WIDTH:
    case platform::Metric::CURSOR_HEIGHT:
      return 32;
    case platform::Metric::MOUSE_PRESENT:
      return mouse_present ? 1 : 0;
  }
  return 0;
}

bool FakeDisplay::GetCursorPos(int32_t* x, int32_t* y) {
  *x = cursor_x, *y = cursor_y;
  return true;
}

platform::Cursor* FakeDisplay::SetCursor(platform::Cursor* cursor) {
  log.push_back("set cursor");
  return cursor;
}

// Returns the address of a member as an opaque, non-null handle; the fake's own methods ignore it.
// CreateProbeWindow does the same with cursor_y.
platform::Cursor* FakeDisplay::ClassCursor(platform::Window*) {
  return reinterpret_cast<platform::Cursor*>(&cursor_x);
}

platform::Window* FakeDisplay::CreateProbeWindow(const platform::Rect&, platform::Cursor*) {
  log.push_back("probe window");
  return reinterpret_cast<platform::Window*>(&cursor_y);
}

// Reads only the first byte of the primary's pixel under the cursor, and gives 0 when there is no
// primary or the offset is outside the memory. saved is static, so it is shared by every
// FakeDisplay and kept between tests.
uint32_t FakeDisplay::GetPixel(platform::Window*, int32_t, int32_t) {
  // The probe window sits centred on the cursor; its pixel (16, 16) is the screen's under it.
  static uint32_t saved = 0;
  if (!primary) return 0;
  const size_t at = static_cast<size_t>(cursor_y) * primary->pitch +
                    static_cast<size_t>(cursor_x) * (primary->format.bit_count / 8);
  const uint32_t value = at < primary->memory.size() ? primary->memory[at] : 0;
  if (!software_cursor || cursor_count >= 0) {
    saved = value;
    return value;
  }
  // A software cursor restores what it saved when it is hidden again.
  return saved;
}

bool FakeDisplay::ProbeScreenMasks(uint32_t* compression, uint32_t* red_mask) {
  *compression = probe_compression, *red_mask = probe_red_mask;
  return true;
}

// dcs_ owns the DC for the life of the display, and the handle is its address.
platform::MemoryDc* FakeDisplay::CreateMemoryDc(platform::Window*) {
  ++live_dcs;
  dcs_.push_back(std::make_unique<FakeDc>());
  return reinterpret_cast<platform::MemoryDc*>(dcs_.back().get());
}

// Rows are padded to a multiple of 4 bytes; for example, 3 pixels at 24 bits give 9 bytes, which
// becomes 12. A negative height means the rows run top-down. The zeroed bits stay owned by dibs_,
// and attaching them to the DC is what lets StretchToWindow read them.
platform::DibSection* FakeDisplay::CreateDibSection(platform::MemoryDc* dc,
                                                    const platform::DibInfo* info, uint8_t** bits) {
  if (!dib_ok) return nullptr;
  const int32_t rows = info->height < 0 ? -info->height : info->height;
  const uint32_t pitch = (static_cast<uint32_t>(info->width) * info->bit_count / 8 + 3) & ~3u;
  dibs_.push_back(std::make_unique<std::vector<uint8_t>>(size_t{pitch} * rows, 0));
  *bits = dibs_.back()->data();
  if (dc) {
    auto* fake_dc = reinterpret_cast<FakeDc*>(dc);
    fake_dc->info = *info;
    fake_dc->bits = *bits;
  }
  ++live_dibs;
  log.push_back("dib " + std::to_string(info->width) + "x" + std::to_string(info->height) + "x" +
                std::to_string(info->bit_count) + " compression " +
                std::to_string(info->compression) + " masks " + std::to_string(info->colours[0]) +
                "," + std::to_string(info->colours[1]) + "," + std::to_string(info->colours[2]));
  return reinterpret_cast<platform::DibSection*>(dibs_.back().get());
}

// Only the live count drops; the storage stays until the display is destroyed.
void FakeDisplay::DeleteDibSection(platform::MemoryDc*, platform::DibSection*) {
  --live_dibs;
}

namespace {

// A DIB pixel as 0x00RRGGBB: 32 bits with the masks of its header (or BGRX), 24 bits BGR, 16 bits
// with its masks (or 5-5-5).
uint32_t DibPixel(const platform::DibInfo& info, const uint8_t* bits, int32_t x, int32_t y) {
  const int32_t rows = info.height < 0 ? -info.height : info.height;
  // A positive height means the rows are stored bottom-up; with a height of 4, y 0 is stored row
  // 3.
  const int32_t row = info.height < 0 ? y : rows - 1 - y;
  const uint32_t pitch = (static_cast<uint32_t>(info.width) * info.bit_count / 8 + 3) & ~3u;
  const uint8_t* p = bits + size_t(row) * pitch + size_t(x) * (info.bit_count / 8);
  uint32_t value = 0, masks[3] = {0xFF0000, 0xFF00, 0xFF};
  // 24-bit pixels are always read as BGR, and their masks are ignored.
  if (info.bit_count == 24) return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  if (info.bit_count == 32) {
    value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  } else {
    value = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  }
  if (info.compression == platform::DIB_BI_BITFIELDS) {
    masks[0] = info.colours[0], masks[1] = info.colours[1], masks[2] = info.colours[2];
  }
  uint32_t rgb = 0;
  // For each mask in red, green, blue order, finds its lowest set bit and the length of its run of
  // set bits.
  for (const uint32_t mask : masks) {
    uint32_t shift = 0, bits_set = 0;
    while (mask && !(mask >> shift & 1)) ++shift;
    while (mask >> (shift + bits_set) & 1) ++bits_set;
    // Components of 4 to 7 bits are widened, and 8-bit ones pass through unchanged. With 565 green
    // (mask 0x07E0, shift 5, 6 bits), a value of 63 gives 252 | 3 = 255, and 5-bit 31 gives 248 |
    // 7 = 255. Wider components keep only their low 8 bits.
    uint32_t c = mask ? (value & mask) >> shift : 0;
    // Widen to 8 bits by repeating the top bits.
    if (bits_set >= 4 && bits_set < 8) c = c << (8 - bits_set) | c >> (2 * bits_set - 8);
    rgb = rgb << 8 | (c & 0xFF);
  }
  return rgb;
}

}  // namespace

// Reallocates only when the client size changes, and that discards all earlier painting in favour
// of UNPAINTED. Negative sizes give an empty canvas.
void FakeDisplay::SizeCanvas() {
  if (canvas.width == client_width && canvas.height == client_height) return;
  canvas.width = std::max(client_width, 0);
  canvas.height = std::max(client_height, 0);
  canvas.pixels.assign(size_t(canvas.width) * canvas.height, UNPAINTED);
}

// Keeps the frame borders around the client. For example, a window of 0,0,110,130 with a 100x100
// client at 5,25 has borders of 5, 25, 5 and 5. Placing the client at 50,60 with a size of 200x150
// gives a window of 50,60,260,240 and a client origin of 55,85.
void FakeDisplay::PlaceClient(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t left = client_left - window_rect.left, top = client_top - window_rect.top;
  const int32_t right = (window_rect.right - window_rect.left) - left - client_width;
  const int32_t bottom = (window_rect.bottom - window_rect.top) - top - client_height;
  window_rect = {x, y, x + left + width + right, y + top + height + bottom};
  client_left = x + left, client_top = y + top;
  client_width = width, client_height = height;
  SizeCanvas();
}

// The rect is clipped to the canvas before its pixels are set to 0.
bool FakeDisplay::FillBlack(platform::Window*, const platform::Rect& rect) {
  ++black_fills;
  SizeCanvas();
  for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, canvas.height); ++y) {
    for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, canvas.width); ++x) {
      canvas.pixels[size_t(y) * canvas.width + x] = 0;
    }
  }
  return true;
}

// Every rect is recorded, even when nothing can be painted. Scaling takes the nearest lower source
// pixel, computed in 64 bits; for example, 2 source rows stretched to 4 give rows 0, 0, 1 and 1.
// Pixels that fall outside the canvas or the DIB are skipped.
bool FakeDisplay::StretchToWindow(platform::Window*, platform::MemoryDc* dc,
                                  const platform::StretchRect* rects, uint32_t count) {
  stretches.insert(stretches.end(), rects, rects + count);
  SizeCanvas();
  const FakeDc* source = reinterpret_cast<const FakeDc*>(dc);
  // Without a DC or DIB bits, nothing is painted and no frame is captured.
  if (!source || !source->bits) return true;
  const platform::DibInfo& info = source->info;
  const int32_t rows = info.height < 0 ? -info.height : info.height;
  for (uint32_t i = 0; i < count; ++i) {
    const platform::StretchRect& r = rects[i];
    if (r.dest_width <= 0 || r.dest_height <= 0) continue;
    for (int32_t dy = 0; dy < r.dest_height; ++dy) {
      const int32_t y = r.dest_y + dy;
      const int32_t sy = r.source_y + int32_t(int64_t{dy} * r.source_height / r.dest_height);
      if (y < 0 || y >= canvas.height || sy < 0 || sy >= rows) continue;
      for (int32_t dx = 0; dx < r.dest_width; ++dx) {
        const int32_t x = r.dest_x + dx;
        const int32_t sx = r.source_x + int32_t(int64_t{dx} * r.source_width / r.dest_width);
        if (x < 0 || x >= canvas.width || sx < 0 || sx >= info.width) continue;
        canvas.pixels[size_t(y) * canvas.width + x] = DibPixel(info, source->bits, sx, sy);
      }
    }
  }
  // One copy of the whole canvas is taken per call, after all the rects have been drawn.
  if (capture_frames) captured.push_back(canvas);
  return true;
}

// Depth 0 matches only listed modes whose depth is also 0. On a match, actual_depth, when set,
// replaces the requested depth; for example, a request for 640x480x16 with actual_depth 32 leaves
// depth at 32.
bool FakeDisplay::AcceptMode(uint32_t width, uint32_t height, uint32_t d) {
  for (const FakeMode& m : modes) {
    if (m.width == width && m.height == height && (m.depth == d || (d == 0 && m.depth == 0))) {
      screen_width = width, screen_height = height;
      if (d) depth = d;
      if (actual_depth) depth = actual_depth;
      return true;
    }
  }
  return false;
}

// Without the depth field, the request becomes depth 0. The original mode is saved only on the
// first call before any restore, so later changes cannot overwrite it.
bool FakeDisplay::ChangeDisplayMode(platform::Window*, uint32_t width, uint32_t height, uint32_t d,
                                    uint32_t fields) {
  if (!(fields & platform::MODE_FIELD_DEPTH)) d = 0;
  settings_calls.push_back({width, height, d});
  if (restores == 0 && settings_calls.size() == 1) {
    original_depth_ = depth;
    original_width_ = screen_width, original_height_ = screen_height;
  }
  return AcceptMode(width, height, d);
}

// The screen size is put back only if a non-zero width was saved.
void FakeDisplay::RestoreDisplayMode() {
  ++restores;
  depth = original_depth_;
  if (original_width_) screen_width = original_width_, screen_height = original_height_;
}

bool FakeDisplay::Load() {
  ++loads;
  return load_ok;
}

// Hands out this same object as the DirectDraw interface; Release only lowers live_objects and
// never deletes it.
int32_t FakeDisplay::Create(platform::DirectDraw** direct_draw) {
  ++creates;
  if (!create_ok) return DRAW_ERR_GENERIC;
  ++live_objects;
  *direct_draw = this;
  return DRAW_OK;
}

int32_t FakeDisplay::GetFxCaps(uint32_t* caps) {
  *caps = fx_caps;
  return DRAW_OK;
}

// The flags are stored even when the call is made to fail.
int32_t FakeDisplay::SetCooperativeLevel(platform::Window*, uint32_t flags) {
  cooperative_flags = flags;
  return cooperative_ok ? DRAW_OK : DRAW_ERR_GENERIC;
}

// Shares its matching with ChangeDisplayMode but records its calls in the separate mode_calls
// list.
int32_t FakeDisplay::SetDisplayMode(uint32_t width, uint32_t height, uint32_t d) {
  mode_calls.push_back({width, height, d});
  return AcceptMode(width, height, d) ? DRAW_OK : DRAW_ERR_GENERIC;
}

// primary_lock_result is copied in at creation, so changing it later does not affect a surface
// that already exists.
int32_t FakeDisplay::CreatePrimarySurface(platform::DirectDrawSurface** surface) {
  if (!primary_ok) return DRAW_ERR_GENERIC;
  primary = new FakeSurface(this, true, primary_format, static_cast<int32_t>(screen_width),
                            static_cast<int32_t>(screen_height));
  primary->lock_result = primary_lock_result;
  ++live_surfaces;
  *surface = primary;
  return DRAW_OK;
}

// Logs before checking surfaces_ok, so failed attempts also appear in the log. FourCC surfaces get
// a zeroed format that has only the code set.
int32_t FakeDisplay::CreateSurface(platform::SurfaceKind kind, uint32_t width, uint32_t height,
                                   uint32_t fourcc, platform::DirectDrawSurface** surface) {
  log.push_back("create surface kind " + std::to_string(static_cast<uint32_t>(kind)) + " fourcc " +
                std::to_string(fourcc) + " " + std::to_string(width) + "x" +
                std::to_string(height));
  if (!surfaces_ok) return DRAW_ERR_GENERIC;
  platform::SurfaceFormat f = rgb_surface_format;
  if (fourcc) f = platform::SurfaceFormat{}, f.fourcc = fourcc;
  last_surface =
      new FakeSurface(this, false, f, static_cast<int32_t>(width), static_cast<int32_t>(height));
  ++surfaces_created, ++live_surfaces;
  *surface = last_surface;
  return DRAW_OK;
}

int32_t FakeDisplay::CreateClipper(platform::DirectDrawClipper** clipper) {
  ++live_clippers;
  *clipper = new FakeClipper(this);
  return DRAW_OK;
}

void FakeDisplay::Release() {
  --live_objects;
}

// Shared state is reset before the fake is installed. The system it replaces is kept so the
// destructor can put it back.
FakeDisplayScope::FakeDisplayScope() {
  ResetDirectDrawState();
  ResetDisplayModeState();
  previous_ = SetDisplaySystem(fake.System());
  SetBufferWindow(fake.window);
  SetBufferOpenOptions(0);
}

// Closes buffers for as long as CurrentBuffer reports one, before resetting the state and
// reinstalling the previous system.
FakeDisplayScope::~FakeDisplayScope() {
  while (VornBuffer* b = CurrentBuffer()) CloseBuffer(b);
  ResetDirectDrawState();
  ResetDisplayModeState();
  SetDisplaySystem(previous_);
  SetBufferOpenOptions(0);
}

}  // namespace vorn::test
