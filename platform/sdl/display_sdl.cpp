// The display devices over SDL2. The "primary surface" is the window's own surface (written in
// place), a DIB section is a memory surface blitted onto it, and overlay and off-screen surfaces
// are streaming textures of one renderer per window, drawn at the rectangle they are shown at.
// SDL's renderer scales freely, so every stretch capability is reported; nothing is colour-keyed,
// so the overlay key fill does nothing. A window shown through a renderer keeps what is drawn on
// it (blits, black fills, the statistics line) in a texture of its own, and every present shows
// that texture with a shown overlay over it, as a display composites an overlay over the screen.
#include <SDL.h>

#include <cstring>

#include "platform/display_system.h"
#include "platform/sdl/sdl_video.h"

namespace vorn::platform {

namespace {

SDL_Window* Sdl(Window* window) {
  return reinterpret_cast<SDL_Window*>(window);
}

// The display's format as SDL reports it: 24-bit colour is kept in 4 bytes (RGB888).
uint32_t DisplayFormat(SDL_Window* window) {
  if (window) {
    const uint32_t format = SDL_GetWindowPixelFormat(window);
    if (format != SDL_PIXELFORMAT_UNKNOWN) return format;
  }
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return SDL_PIXELFORMAT_UNKNOWN;
  return mode.format;
}

int32_t DepthOf(uint32_t format) {
  if (format == SDL_PIXELFORMAT_UNKNOWN) return 0;
  return SDL_BYTESPERPIXEL(format) * 8;
}

void RgbFormatOf(uint32_t sdl_format, SurfaceFormat* format) {
  int bpp = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  *format = SurfaceFormat{};
  if (!SDL_PixelFormatEnumToMasks(sdl_format, &bpp, &r, &g, &b, &a)) return;
  format->bit_count = SDL_BYTESPERPIXEL(sdl_format) * 8;
  format->red_mask = r, format->green_mask = g, format->blue_mask = b, format->alpha_mask = a;
}

SDL_Rect ToSdl(const Rect& r, int32_t dx = 0, int32_t dy = 0) {
  return SDL_Rect{r.left - dx, r.top - dy, r.right - r.left, r.bottom - r.top};
}

// Drawing on a window shown through a renderer (defined with the DirectDraw-like device, which owns
// the renderer): Begin makes the window's kept picture the target of the renderer's drawing, End
// shows it (with a shown overlay over it). Without a kept picture the drawing goes straight to the
// renderer's back buffer and End only presents it.
void BeginWindowDrawing(SDL_Window* window, SDL_Renderer* renderer);
void EndWindowDrawing(SDL_Window* window, SDL_Renderer* renderer);

// Finds a display mode of that size and depth (depth 0: any) for the window's display.
bool FindMode(SDL_Window* window, uint32_t width, uint32_t height, uint32_t depth,
              SDL_DisplayMode* found) {
  const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  const int count = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &mode) != 0) continue;
    if (static_cast<uint32_t>(mode.w) != width || static_cast<uint32_t>(mode.h) != height) continue;
    if (depth && static_cast<uint32_t>(DepthOf(mode.format)) != depth &&
        SDL_BITSPERPIXEL(mode.format) != depth) {
      continue;
    }
    *found = mode;
    return true;
  }
  return false;
}

bool EnterMode(SDL_Window* window, uint32_t width, uint32_t height, uint32_t depth) {
  SDL_DisplayMode mode;
  if (!window || !FindMode(window, width, height, depth, &mode)) return false;
  return SDL_SetWindowDisplayMode(window, &mode) == 0 &&
         SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
}

// ---- window facts ----

class SdlWindowFacts final : public WindowFacts {
 public:
  bool GetWindowRect(Window* window, Rect* rect) override {
    if (!window) return false;
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(Sdl(window), &x, &y);
    SDL_GetWindowSize(Sdl(window), &w, &h);
    if (SDL_GetWindowBordersSize(Sdl(window), &top, &left, &bottom, &right) != 0) {
      top = left = bottom = right = 0;
    }
    *rect = Rect{x - left, y - top, x + w + right, y + h + bottom};
    return true;
  }
  bool GetClientRect(Window* window, Rect* rect) override {
    if (!window) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(Sdl(window), &w, &h);
    *rect = Rect{0, 0, w, h};
    return true;
  }
  bool ClientToScreen(Window* window, int32_t* x, int32_t* y) override {
    if (!window) return false;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(Sdl(window), &wx, &wy);
    *x += wx, *y += wy;
    return true;
  }
  bool IsIconic(Window* window) override {
    return window && (SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_MINIMIZED) != 0;
  }
  bool IsVisible(Window* window) override {
    if (!window) return false;
    const uint32_t flags = SDL_GetWindowFlags(Sdl(window));
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
  }
  int32_t SystemMetric(Metric metric) override {
    switch (metric) {
      case Metric::SCREEN_WIDTH:
      case Metric::SCREEN_HEIGHT: {
        SDL_DisplayMode mode;
        if (!EnsureSdlVideo() || SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
        return metric == Metric::SCREEN_WIDTH ? mode.w : mode.h;
      }
      case Metric::CURSOR_WIDTH:
      case Metric::CURSOR_HEIGHT:
        return 32;
      case Metric::MOUSE_PRESENT:
        return 1;
    }
    return 0;
  }
  bool GetCursorPos(int32_t* x, int32_t* y) override {
    int cx = 0, cy = 0;
    SDL_GetGlobalMouseState(&cx, &cy);
    *x = cx, *y = cy;
    return true;
  }
  int32_t ShowCursor(bool show) override {
    count_ += show ? 1 : -1;
    SDL_ShowCursor(count_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count_;
  }
  Cursor* SetCursor(Cursor* cursor) override {
    SDL_Cursor* previous = SDL_GetCursor();
    if (cursor) SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(cursor));
    return reinterpret_cast<Cursor*>(previous);
  }
  Cursor* ClassCursor(Window*) override {
    return reinterpret_cast<Cursor*>(SDL_GetDefaultCursor());
  }
  // The window system draws the cursor itself, never into a window's memory, and SDL cannot read
  // back the screen: there is no probe window.
  Window* CreateProbeWindow(const Rect&, Cursor*) override { return nullptr; }
  void DestroyProbeWindow(Window*) override {}

 private:
  int32_t count_ = 0;
};

// ---- GDI-like device ----

// A memory DC: the window it is compatible with and the DIB section selected into it.
struct SdlMemoryDc {
  SDL_Window* window;
  SDL_Surface* selected;
};

class SdlGdi final : public GdiDevice {
 public:
  int32_t DisplayDepth(Window* window) override {
    if (!EnsureSdlVideo()) return 0;
    return DepthOf(DisplayFormat(Sdl(window)));
  }
  bool ProbeScreenMasks(uint32_t* compression, uint32_t* red_mask) override {
    SurfaceFormat format;
    if (!EnsureSdlVideo()) return false;
    RgbFormatOf(DisplayFormat(nullptr), &format);
    *compression = DIB_BI_BITFIELDS;
    *red_mask = format.red_mask;
    return format.bit_count != 0;
  }
  MemoryDc* CreateMemoryDc(Window* window) override {
    if (!window) return nullptr;
    return reinterpret_cast<MemoryDc*>(new SdlMemoryDc{Sdl(window), nullptr});
  }
  void DeleteMemoryDc(MemoryDc* dc) override { delete reinterpret_cast<SdlMemoryDc*>(dc); }
  DibSection* CreateDibSection(MemoryDc* dc, const DibInfo* info, uint8_t** bits) override {
    Uint32 r = 0xFF0000, g = 0xFF00, b = 0xFF;
    if (info->compression == DIB_BI_BITFIELDS)
      r = info->colours[0], g = info->colours[1], b = info->colours[2];
    else if (info->bit_count == 16)
      r = 0x7C00, g = 0x03E0, b = 0x001F;
    const int height = info->height < 0 ? -info->height : info->height;
    SDL_Surface* surface =
        SDL_CreateRGBSurface(0, info->width, height, info->bit_count, r, g, b, 0);
    if (!surface) return nullptr;
    *bits = static_cast<uint8_t*>(surface->pixels);
    reinterpret_cast<SdlMemoryDc*>(dc)->selected = surface;
    return reinterpret_cast<DibSection*>(surface);
  }
  void DeleteDibSection(MemoryDc* dc, DibSection* dib) override {
    auto* memory = reinterpret_cast<SdlMemoryDc*>(dc);
    if (memory && memory->selected == reinterpret_cast<SDL_Surface*>(dib))
      memory->selected = nullptr;
    SDL_FreeSurface(reinterpret_cast<SDL_Surface*>(dib));
  }
  bool StretchToWindow(Window* window, MemoryDc* dc, const StretchRect* rects,
                       uint32_t count) override;
  bool FillBlack(Window* window, const Rect& rect) override {
    if (SDL_Renderer* renderer = SDL_GetRenderer(Sdl(window))) {
      // A window shown through a renderer (overlay and off-screen styles) must not get a surface
      // as well: that would hide what the renderer draws.
      const SDL_Rect r = ToSdl(rect);
      BeginWindowDrawing(Sdl(window), renderer);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderFillRect(renderer, &r);
      EndWindowDrawing(Sdl(window), renderer);
      return true;
    }
    SDL_Surface* target = SDL_GetWindowSurface(Sdl(window));
    if (!target) return false;
    const SDL_Rect r = ToSdl(rect);
    SDL_FillRect(target, &r, 0);
    return SDL_UpdateWindowSurfaceRects(Sdl(window), &r, 1) == 0;
  }
  uint32_t GetPixel(Window* window, int32_t x, int32_t y) override {
    SDL_Surface* s = window ? SDL_GetWindowSurface(Sdl(window)) : nullptr;
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xFFFFFFFF;
    Uint32 pixel = 0;
    std::memcpy(&pixel,
                static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    return r | g << 8 | b << 16;
  }
  void SetPixel(Window* window, int32_t x, int32_t y, uint32_t colour) override {
    SDL_Surface* s = window ? SDL_GetWindowSurface(Sdl(window)) : nullptr;
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return;
    const SDL_Rect r = {x, y, 1, 1};
    SDL_FillRect(s, &r,
                 SDL_MapRGB(s->format, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF));
  }
  bool ChangeDisplayMode(Window* window, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t fields) override {
    if (!(fields & MODE_FIELD_DEPTH)) depth = 0;
    if (!EnterMode(Sdl(window), width, height, depth)) return false;
    changed_ = Sdl(window);
    return true;
  }
  void RestoreDisplayMode() override {
    if (changed_) SDL_SetWindowFullscreen(changed_, 0);
    changed_ = nullptr;
  }

 private:
  SDL_Window* changed_ = nullptr;
};

bool SdlGdi::StretchToWindow(Window* window, MemoryDc* dc, const StretchRect* rects,
                             uint32_t count) {
  auto* memory = reinterpret_cast<SdlMemoryDc*>(dc);
  SDL_Surface* source = memory ? memory->selected : nullptr;
  if (!source) return false;
  if (SDL_Renderer* renderer = SDL_GetRenderer(Sdl(window))) {
    // A window shown through a renderer: the DIB goes through a texture of the same renderer.
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, source);
    if (!texture) return false;
    BeginWindowDrawing(Sdl(window), renderer);
    for (uint32_t i = 0; i < count; ++i) {
      const StretchRect& s = rects[i];
      const SDL_Rect from = {s.source_x, s.source_y, s.source_width, s.source_height};
      const SDL_Rect to = {s.dest_x, s.dest_y, s.dest_width, s.dest_height};
      SDL_RenderCopy(renderer, texture, &from, &to);
    }
    SDL_DestroyTexture(texture);
    EndWindowDrawing(Sdl(window), renderer);
    return true;
  }
  SDL_Surface* target = SDL_GetWindowSurface(Sdl(window));
  if (!target) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const StretchRect& s = rects[i];
    SDL_Rect from = {s.source_x, s.source_y, s.source_width, s.source_height};
    SDL_Rect to = {s.dest_x, s.dest_y, s.dest_width, s.dest_height};
    if (from.w == to.w && from.h == to.h) {
      SDL_BlitSurface(source, &from, target, &to);
    } else {
      SDL_BlitScaled(source, &from, target, &to);
    }
  }
  return SDL_UpdateWindowSurface(Sdl(window)) == 0;
}

// ---- DirectDraw-like device ----

class SdlDirectDraw;

class SdlClipper final : public DirectDrawClipper {
 public:
  int32_t SetWindow(Window*) override { return DRAW_OK; }  // the renderer clips to its window
  void Release() override { delete this; }
};

// A streaming texture: overlay or off-screen surface.
class SdlTexture final : public DirectDrawSurface {
 public:
  SdlTexture(SdlDirectDraw* owner, SDL_Texture* texture, uint32_t sdl_format, uint32_t fourcc,
             int32_t width, int32_t height)
      : owner_(owner),
        texture_(texture),
        sdl_format_(sdl_format),
        fourcc_(fourcc),
        width_(width),
        height_(height) {}
  int32_t Lock(SurfaceLock* lock) override {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return DRAW_ERR_GENERIC;
    *lock = SurfaceLock{static_cast<uint8_t*>(pixels), pitch, width_, height_, 0, 0};
    return DRAW_OK;
  }
  int32_t Unlock() override {
    SDL_UnlockTexture(texture_);
    return DRAW_OK;
  }
  int32_t Restore() override { return DRAW_OK; }
  int32_t GetPixelFormat(SurfaceFormat* format) override {
    if (fourcc_) {
      *format = SurfaceFormat{};
      format->fourcc = fourcc_;
    } else {
      RgbFormatOf(sdl_format_, format);
    }
    return DRAW_OK;
  }
  int32_t SetClipper(DirectDrawClipper*) override { return DRAW_OK; }
  int32_t Blt(const Rect&, DirectDrawSurface*, const Rect&) override { return DRAW_ERR_GENERIC; }
  int32_t ColorFill(const Rect&, uint32_t) override { return DRAW_ERR_GENERIC; }
  int32_t UpdateOverlay(const Rect* source, DirectDrawSurface*, const Rect* dest, uint32_t flags,
                        uint32_t) override;
  void Release() override;
  SDL_Texture* texture() const { return texture_; }

 private:
  SdlDirectDraw* owner_;
  SDL_Texture* texture_;
  uint32_t sdl_format_, fourcc_;
  int32_t width_, height_;
};

// The window's own surface, written in place; the target of blits and overlays.
class SdlPrimary final : public DirectDrawSurface {
 public:
  explicit SdlPrimary(SdlDirectDraw* owner) : owner_(owner) {}
  int32_t Lock(SurfaceLock* lock) override;
  int32_t Unlock() override;
  int32_t Restore() override { return DRAW_OK; }
  int32_t GetPixelFormat(SurfaceFormat* format) override;
  int32_t SetClipper(DirectDrawClipper* clipper) override;
  int32_t Blt(const Rect& dest, DirectDrawSurface* source, const Rect& source_rect) override;
  int32_t ColorFill(const Rect&, uint32_t) override { return DRAW_OK; }
  int32_t UpdateOverlay(const Rect*, DirectDrawSurface*, const Rect*, uint32_t, uint32_t) override {
    return DRAW_ERR_GENERIC;
  }
  void Release() override { delete this; }

 private:
  SdlDirectDraw* owner_;
  SDL_Surface* locked_ = nullptr;
  bool clipping_ = false;  // a clipper is attached: blits are presented when it is detached
  bool drawn_ = false;
};

class SdlDirectDraw final : public DirectDraw {
 public:
  int32_t GetFxCaps(uint32_t* fx_caps) override {
    *fx_caps = FXCAPS_BLTSHRINKX | FXCAPS_BLTSHRINKXN | FXCAPS_BLTSHRINKY | FXCAPS_BLTSHRINKYN |
               FXCAPS_BLTSTRETCHX | FXCAPS_BLTSTRETCHXN | FXCAPS_BLTSTRETCHY | FXCAPS_BLTSTRETCHYN |
               FXCAPS_OVERLAYSHRINKX | FXCAPS_OVERLAYSHRINKXN | FXCAPS_OVERLAYSHRINKY |
               FXCAPS_OVERLAYSHRINKYN | FXCAPS_OVERLAYSTRETCHX | FXCAPS_OVERLAYSTRETCHXN |
               FXCAPS_OVERLAYSTRETCHY | FXCAPS_OVERLAYSTRETCHYN;
    return DRAW_OK;
  }
  int32_t SetCooperativeLevel(Window* window, uint32_t) override {
    window_ = Sdl(window);
    return DRAW_OK;
  }
  int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t depth) override {
    if (!EnterMode(window_, width, height, depth)) return DRAW_ERR_GENERIC;
    fullscreen_ = true;
    return DRAW_OK;
  }
  int32_t CreatePrimarySurface(DirectDrawSurface** surface) override {
    *surface = new SdlPrimary(this);
    return DRAW_OK;
  }
  int32_t CreateSurface(SurfaceKind, uint32_t width, uint32_t height, uint32_t fourcc,
                        DirectDrawSurface** surface) override {
    SDL_Renderer* renderer = Renderer();
    if (!renderer) return DRAW_ERR_GENERIC;
    uint32_t format = DisplayFormat(window_);
    if (fourcc == FOURCC_YV12) format = SDL_PIXELFORMAT_YV12;
    if (fourcc == FOURCC_YUY2) format = SDL_PIXELFORMAT_YUY2;
    if (fourcc == FOURCC_UYVY) format = SDL_PIXELFORMAT_UYVY;
    // The display's RGB format without an alpha channel, so nothing is blended away.
    if (!fourcc && SDL_BYTESPERPIXEL(format) == 4) format = SDL_PIXELFORMAT_RGB888;
    if (fourcc == 0 && format != SDL_PIXELFORMAT_RGB888 && SDL_ISPIXELFORMAT_ALPHA(format)) {
      return DRAW_ERR_GENERIC;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                             static_cast<int>(width), static_cast<int>(height));
    if (!texture) return DRAW_ERR_GENERIC;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    *surface = new SdlTexture(this, texture, format, fourcc, static_cast<int32_t>(width),
                              static_cast<int32_t>(height));
    return DRAW_OK;
  }
  int32_t CreateClipper(DirectDrawClipper** clipper) override {
    *clipper = new SdlClipper;
    return DRAW_OK;
  }
  void Release() override {
    if (g_renderer_owner == this) g_renderer_owner = nullptr;
    if (screen_) SDL_DestroyTexture(screen_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (fullscreen_ && window_) SDL_SetWindowFullscreen(window_, 0);
    delete this;
  }

  // The device whose renderer draws on a window, for the GDI-like device's drawing.
  static SdlDirectDraw* RendererOwner(SDL_Window* window, SDL_Renderer* renderer) {
    SdlDirectDraw* owner = g_renderer_owner;
    return owner && owner->window_ == window && owner->renderer_ == renderer ? owner : nullptr;
  }

  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  bool kept() const { return screen_ != nullptr; }  // the window's picture is kept
  SDL_Renderer* Renderer() {
    if (!renderer_ && window_) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (renderer_) g_renderer_owner = this;
    }
    return renderer_;
  }
  // The overlay shown over the kept picture from now on (or hidden: `shown` false).
  void PlaceOverlay(SDL_Texture* texture, const SDL_Rect& from, const SDL_Rect& to, bool shown) {
    overlay_ = texture;
    overlay_from_ = from, overlay_to_ = to;
    overlay_shown_ = shown;
  }
  // An overlay that goes away is no longer shown.
  void ForgetOverlay(SDL_Texture* texture) {
    if (overlay_ == texture) overlay_ = nullptr;
  }
  // What the window shows, kept between presents. A renderer's back buffer holds nothing
  // defined after a present, while blits to a primary surface change only their own rectangles
  // (the player blits just the changed parts of a picture): blits therefore draw into this
  // texture, and each present shows the whole of it. Null where the renderer cannot draw into
  // textures; blits then draw straight to the back buffer.
  SDL_Texture* Screen() {
    SDL_Renderer* renderer = Renderer();
    if (!renderer || !SDL_RenderTargetSupported(renderer)) return nullptr;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    if (screen_ && (w != screen_width_ || h != screen_height_)) {
      SDL_DestroyTexture(screen_);
      screen_ = nullptr;
    }
    if (!screen_) {
      screen_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
      if (!screen_) return nullptr;
      SDL_SetTextureBlendMode(screen_, SDL_BLENDMODE_NONE);
      screen_width_ = w, screen_height_ = h;
      SDL_SetRenderTarget(renderer, screen_);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      SDL_SetRenderTarget(renderer, nullptr);
    }
    return screen_;
  }
  // Shows the kept picture in the window, a shown overlay over it. Without a kept picture a shown
  // overlay is drawn on black.
  void Present() {
    SDL_Renderer* renderer = Renderer();
    if (!renderer) return;
    const bool overlay = overlay_ && overlay_shown_;
    if (screen_) {
      SDL_RenderCopy(renderer, screen_, nullptr, nullptr);
    } else if (overlay_) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
    }
    if (overlay) SDL_RenderCopy(renderer, overlay_, &overlay_from_, &overlay_to_);
    SDL_RenderPresent(renderer);
  }
  // Where the window's client area lies on the screen.
  void Origin(int32_t* x, int32_t* y) const {
    int wx = 0, wy = 0;
    if (window_) SDL_GetWindowPosition(window_, &wx, &wy);
    *x = wx, *y = wy;
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;
  int screen_width_ = 0, screen_height_ = 0;
  bool fullscreen_ = false;
  SDL_Texture* overlay_ = nullptr;  // an overlay surface's texture, placed by UpdateOverlay
  SDL_Rect overlay_from_ = {}, overlay_to_ = {};
  bool overlay_shown_ = false;
  static SdlDirectDraw* g_renderer_owner;  // the device whose renderer was made last
};

SdlDirectDraw* SdlDirectDraw::g_renderer_owner = nullptr;

void BeginWindowDrawing(SDL_Window* window, SDL_Renderer* renderer) {
  SdlDirectDraw* owner = SdlDirectDraw::RendererOwner(window, renderer);
  if (SDL_Texture* screen = owner ? owner->Screen() : nullptr)
    SDL_SetRenderTarget(renderer, screen);
}

void EndWindowDrawing(SDL_Window* window, SDL_Renderer* renderer) {
  SdlDirectDraw* owner = SdlDirectDraw::RendererOwner(window, renderer);
  if (!owner || !owner->kept()) {
    SDL_RenderPresent(renderer);
    return;
  }
  SDL_SetRenderTarget(renderer, nullptr);
  owner->Present();
}

void SdlTexture::Release() {
  owner_->ForgetOverlay(texture_);
  SDL_DestroyTexture(texture_);
  delete this;
}

int32_t SdlTexture::UpdateOverlay(const Rect* source, DirectDrawSurface*, const Rect* dest,
                                  uint32_t flags, uint32_t) {
  SDL_Renderer* renderer = owner_->renderer();
  if (!renderer) return DRAW_ERR_GENERIC;
  const bool shown = (flags & OVER_SHOW) && source && dest;
  SDL_Rect from = {}, to = {};
  if (shown) {
    int32_t ox = 0, oy = 0;
    owner_->Origin(&ox, &oy);
    from = ToSdl(*source);
    to = ToSdl(*dest, ox, oy);
  }
  // Over the window's kept picture (black where nothing was drawn), so that what is drawn beside
  // the overlay (black around it, the statistics line) stays on the screen.
  owner_->Screen();
  owner_->PlaceOverlay(texture_, from, to, shown);
  owner_->Present();
  return DRAW_OK;
}

int32_t SdlPrimary::Lock(SurfaceLock* lock) {
  // A window with a renderer has no surface of its own to write into.
  if (owner_->renderer() || !owner_->window()) return DRAW_ERR_CANTLOCKSURFACE;
  SDL_Surface* surface = SDL_GetWindowSurface(owner_->window());
  if (!surface) return DRAW_ERR_CANTLOCKSURFACE;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return DRAW_ERR_GENERIC;
  locked_ = surface;
  int32_t ox = 0, oy = 0;
  owner_->Origin(&ox, &oy);
  *lock = SurfaceLock{
      static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h, ox, oy};
  return DRAW_OK;
}

int32_t SdlPrimary::Unlock() {
  if (!locked_) return DRAW_ERR_GENERIC;
  if (SDL_MUSTLOCK(locked_)) SDL_UnlockSurface(locked_);
  locked_ = nullptr;
  return SDL_UpdateWindowSurface(owner_->window()) == 0 ? DRAW_OK : DRAW_ERR_GENERIC;
}

int32_t SdlPrimary::GetPixelFormat(SurfaceFormat* format) {
  RgbFormatOf(DisplayFormat(owner_->window()), format);
  return format->bit_count ? DRAW_OK : DRAW_ERR_GENERIC;
}

int32_t SdlPrimary::SetClipper(DirectDrawClipper* clipper) {
  clipping_ = clipper != nullptr;
  if (!clipping_ && drawn_ && owner_->renderer()) owner_->Present();
  if (!clipping_) drawn_ = false;
  return DRAW_OK;
}

int32_t SdlPrimary::Blt(const Rect& dest, DirectDrawSurface* source, const Rect& source_rect) {
  SDL_Renderer* renderer = owner_->renderer();
  auto* texture = dynamic_cast<SdlTexture*>(source);
  if (!renderer || !texture) return DRAW_ERR_GENERIC;
  int32_t ox = 0, oy = 0;
  owner_->Origin(&ox, &oy);
  const SDL_Rect from = ToSdl(source_rect);
  const SDL_Rect to = ToSdl(dest, ox, oy);
  SDL_Texture* screen = owner_->Screen();
  if (screen) SDL_SetRenderTarget(renderer, screen);
  const bool copied = SDL_RenderCopy(renderer, texture->texture(), &from, &to) == 0;
  if (screen) SDL_SetRenderTarget(renderer, nullptr);
  if (!copied) return DRAW_ERR_GENERIC;
  drawn_ = true;
  if (!clipping_) {
    owner_->Present();
    drawn_ = false;
  }
  return DRAW_OK;
}

class SdlDirectDrawLibrary final : public DirectDrawLibrary {
 public:
  bool Load() override { return EnsureSdlVideo(); }
  int32_t Create(DirectDraw** direct_draw) override {
    *direct_draw = new SdlDirectDraw;
    return DRAW_OK;
  }
};

}  // namespace

DisplaySystem* SystemDisplay() {
  static SdlWindowFacts facts;
  static SdlGdi gdi;
  static SdlDirectDrawLibrary library;
  static DisplaySystem system = {&facts, &gdi, &library};
  return &system;
}

}  // namespace vorn::platform
