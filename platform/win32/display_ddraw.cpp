// The DirectDraw-like device over DirectDraw itself: DDRAW.DLL loaded at run time, the
// IDirectDraw and IDirectDrawSurface interfaces of the DirectX 3 level.
#include <windows.h>
// windows.h first: ddraw.h builds on its types.
#include <ddraw.h>

#include "platform/direct_draw.h"
#include "platform/win32/display_win32.h"

namespace vorn::platform {

namespace {

// GetFxCaps passes this record with dwSize set to its size, so DirectDraw fills it in the DirectX
// 3 layout.
static_assert(sizeof(DDCAPS_DX3) == 316, "the DirectX 3 capabilities record");
// 56 bytes in the 32-bit program; its pointer fields make it larger in the 64-bit one.
static_assert(sizeof(void*) != 4 || sizeof(DDOVERLAYFX) == 56, "the overlay effects record");

// A Window* here is the HWND itself, only cast back.
HWND Hwnd(Window* window) {
  return reinterpret_cast<HWND>(window);
}

// Rect and RECT share the field order left, top, right, bottom.
RECT ToRect(const Rect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// Holds one reference to the clipper; Release drops it and deletes the wrapper, so the wrapper
// must not be touched afterwards.
class Win32Clipper final : public DirectDrawClipper {
 public:
  explicit Win32Clipper(IDirectDrawClipper* clipper) : clipper_(clipper) {}
  int32_t SetWindow(Window* window) override { return clipper_->SetHWnd(0, Hwnd(window)); }
  void Release() override {
    clipper_->Release();
    delete this;
  }
  // Lets Win32Surface::SetClipper reach the interface behind the wrapper.
  IDirectDrawClipper* get() const { return clipper_; }

 private:
  IDirectDrawClipper* clipper_;
};

// Holds one reference to the surface; Release drops it and deletes the wrapper.
class Win32Surface final : public DirectDrawSurface {
 public:
  explicit Win32Surface(IDirectDrawSurface* surface) : surface_(surface) {}
  // Locks the whole surface (null rectangle); DDLOCK_WAIT waits while the blitter is busy instead
  // of failing. The pointer and pitch stay valid only until Unlock.
  int32_t Lock(SurfaceLock* lock) override {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    const HRESULT result = surface_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
    // The HRESULT goes back unchanged as an int32_t, so callers test it against the DirectDraw
    // codes.
    if (FAILED(result)) return result;
    // The primary surface is the whole screen, so every surface starts at the screen's origin.
    *lock = SurfaceLock{static_cast<uint8_t*>(desc.lpSurface),
                        static_cast<int32_t>(desc.lPitch),
                        static_cast<int32_t>(desc.dwWidth),
                        static_cast<int32_t>(desc.dwHeight),
                        0,
                        0};
    return DD_OK;
  }
  int32_t Unlock() override { return surface_->Unlock(nullptr); }
  int32_t Restore() override { return surface_->Restore(); }
  // A FOURCC surface reports only its code; an RGB surface reports its bit count and masks. Every
  // other field stays 0 from the SurfaceFormat{} reset.
  int32_t GetPixelFormat(SurfaceFormat* format) override {
    DDPIXELFORMAT pf = {};
    pf.dwSize = sizeof pf;
    const HRESULT result = surface_->GetPixelFormat(&pf);
    if (FAILED(result)) return result;
    *format = SurfaceFormat{};
    if (pf.dwFlags & DDPF_FOURCC) {
      format->fourcc = pf.dwFourCC;
    } else {
      format->bit_count = pf.dwRGBBitCount;
      format->red_mask = pf.dwRBitMask;
      format->green_mask = pf.dwGBitMask;
      format->blue_mask = pf.dwBBitMask;
      // The alpha mask counts only when DDPF_ALPHAPIXELS is set; otherwise alpha_mask stays 0.
      if (pf.dwFlags & DDPF_ALPHAPIXELS) format->alpha_mask = pf.dwRGBAlphaBitMask;
    }
    return DD_OK;
  }
  int32_t SetClipper(DirectDrawClipper* clipper) override {
    // Every clipper passed in must be a Win32Clipper made by CreateClipper; null detaches the
    // surface's clipper.
    return surface_->SetClipper(clipper ? static_cast<Win32Clipper*>(clipper)->get() : nullptr);
  }
  // The source must be a Win32Surface. Rectangles of different sizes make DirectDraw stretch, and
  // DDBLT_WAIT waits while the blitter is busy.
  int32_t Blt(const Rect& dest, DirectDrawSurface* source, const Rect& source_rect) override {
    RECT to = ToRect(dest), from = ToRect(source_rect);
    return surface_->Blt(&to, static_cast<Win32Surface*>(source)->surface_, &from, DDBLT_WAIT,
                         nullptr);
  }
  // The colour is a raw pixel value in the surface's own format, written as is.
  int32_t ColorFill(const Rect& dest, uint32_t colour) override {
    RECT to = ToRect(dest);
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    return surface_->Blt(&to, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  // A null rectangle passes null, meaning the whole surface. The key colour is used only with
  // DDOVER_KEYDESTOVERRIDE; its equal low and high bounds make the key one exact colour.
  int32_t UpdateOverlay(const Rect* source, DirectDrawSurface* dest_surface, const Rect* dest,
                        uint32_t flags, uint32_t key_colour) override {
    RECT from = source ? ToRect(*source) : RECT{};
    RECT to = dest ? ToRect(*dest) : RECT{};
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dckDestColorkey.dwColorSpaceLowValue = key_colour;
    fx.dckDestColorkey.dwColorSpaceHighValue = key_colour;
    return surface_->UpdateOverlay(
        source ? &from : nullptr, static_cast<Win32Surface*>(dest_surface)->surface_,
        dest ? &to : nullptr, flags, (flags & DDOVER_KEYDESTOVERRIDE) ? &fx : nullptr);
  }
  void Release() override {
    surface_->Release();
    delete this;
  }

 private:
  IDirectDrawSurface* surface_;
};

// Holds one reference to the IDirectDraw object; Release drops it and deletes the wrapper.
class Win32DirectDraw final : public DirectDraw {
 public:
  explicit Win32DirectDraw(IDirectDraw* dd) : dd_(dd) {}
  int32_t GetFxCaps(uint32_t* fx_caps) override {
    DDCAPS_DX3 caps = {};
    caps.dwSize = sizeof caps;
    // The DX3 record is passed as a DDCAPS with its own dwSize. The null second argument skips the
    // emulation layer's capabilities.
    const HRESULT result = dd_->GetCaps(reinterpret_cast<DDCAPS*>(&caps), nullptr);
    if (FAILED(result)) return result;
    *fx_caps = caps.dwFXCaps;
    return DD_OK;
  }
  int32_t SetCooperativeLevel(Window* window, uint32_t flags) override {
    return dd_->SetCooperativeLevel(Hwnd(window), flags);
  }
  int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t depth) override {
    return dd_->SetDisplayMode(width, height, depth);
  }
  // The primary surface takes only its caps; its size and format come from the current display
  // mode.
  int32_t CreatePrimarySurface(DirectDrawSurface** surface) override {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return Make(&desc, surface);
  }
  int32_t CreateSurface(SurfaceKind kind, uint32_t width, uint32_t height, uint32_t fourcc,
                        DirectDrawSurface** surface) override {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = width;
    desc.dwHeight = height;
    // Overlays and video offscreen surfaces ask for video memory, so creating them fails when the
    // card has no room; OFFSCREEN_SYSTEM stays in system memory.
    switch (kind) {
      case SurfaceKind::OVERLAY:
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        break;
      case SurfaceKind::OFFSCREEN_VIDEO:
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        break;
      case SurfaceKind::OFFSCREEN_SYSTEM:
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        break;
    }
    // A fourcc of 0 leaves the pixel format unset, so the surface takes the display's format; a
    // non-zero one asks for that FOURCC format.
    if (fourcc) {
      desc.dwFlags |= DDSD_PIXELFORMAT;
      desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
      desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
      desc.ddpfPixelFormat.dwFourCC = fourcc;
    }
    return Make(&desc, surface);
  }
  int32_t CreateClipper(DirectDrawClipper** clipper) override {
    IDirectDrawClipper* made = nullptr;
    const HRESULT result = dd_->CreateClipper(0, &made, nullptr);
    if (FAILED(result)) return result;
    *clipper = new Win32Clipper(made);
    return DD_OK;
  }
  void Release() override {
    dd_->Release();
    delete this;
  }

 private:
  // On failure *surface is left untouched and the HRESULT goes back to the caller.
  int32_t Make(DDSURFACEDESC* desc, DirectDrawSurface** surface) {
    IDirectDrawSurface* made = nullptr;
    const HRESULT result = dd_->CreateSurface(desc, &made, nullptr);
    if (FAILED(result)) return result;
    *surface = new Win32Surface(made);
    return DD_OK;
  }
  IDirectDraw* dd_;
};

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// Load keeps DDRAW.DLL loaded for the life of the process (the module is never freed), so create_
// stays callable.
class Win32DirectDrawLibrary final : public DirectDrawLibrary {
 public:
  bool Load() override {
    // This error mode keeps Windows from showing a dialog box when the DLL cannot be found or
    // opened; the previous mode is restored right after.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA("DDRAW.DLL");
    SetErrorMode(previous);
    if (!module) return false;
    create_ = reinterpret_cast<DirectDrawCreateFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreate")));
    return create_ != nullptr;
  }
  // Calling Create before a successful Load gives DDERR_GENERIC.
  int32_t Create(DirectDraw** direct_draw) override {
    if (!create_) return DDERR_GENERIC;
    IDirectDraw* dd = nullptr;
    const HRESULT result = create_(nullptr, &dd, nullptr);
    if (FAILED(result)) return result;
    *direct_draw = new Win32DirectDraw(dd);
    return DD_OK;
  }

 private:
  DirectDrawCreateFn create_ = nullptr;
};

}  // namespace

// One library object for the process, shared by every caller.
DirectDrawLibrary* Win32DirectDrawLibraryInstance() {
  static Win32DirectDrawLibrary library;
  return &library;
}

}  // namespace vorn::platform
