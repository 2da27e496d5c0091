// The GDI-like device and the window facts over gdi32 and user32.
#include <windows.h>

#include <cstddef>

#include "platform/display_system.h"
#include "platform/win32/display_win32.h"

namespace vorn::platform {

namespace {

// DibInfo is reinterpreted as a BITMAPINFO below, so its header must match BITMAPINFOHEADER byte
// for byte, with the colour entries right after it.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the bitmap header");
static_assert(offsetof(DibInfo, colours) == sizeof(BITMAPINFOHEADER),
              "DibInfo is a bitmap header followed by its colour entries");
// ChangeDisplayMode sets dmSize from this record, so its size fixes the layout the system reads.
static_assert(sizeof(DEVMODEA) == 156, "the display settings record");

HWND Hwnd(Window* window) {
  return reinterpret_cast<HWND>(window);
}

// A DIB section selected into a memory DC, with the bitmap it replaced there.
struct Win32Dib {
  HBITMAP bitmap;
  HGDIOBJ previous;
};

// The probe window draws nothing. BeginPaint and EndPaint validate the dirty region, so WM_PAINT
// is not sent again. Returning 1 for WM_ERASEBKGND claims the background as erased. WM_DESTROY
// returns 0 and posts no quit message, so destroying the window does not end a message loop.
LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// Registered by CreateProbeWindow and unregistered again by DestroyProbeWindow, or right away when
// the window cannot be made.
constexpr const char* kProbeClass = "MouseTypeWind";

class Win32WindowFacts final : public WindowFacts {
 public:
  bool GetWindowRect(Window* window, Rect* rect) override {
    RECT r;
    if (!::GetWindowRect(Hwnd(window), &r)) return false;
    *rect = Rect{r.left, r.top, r.right, r.bottom};
    return true;
  }
  bool GetClientRect(Window* window, Rect* rect) override {
    RECT r;
    if (!::GetClientRect(Hwnd(window), &r)) return false;
    *rect = Rect{r.left, r.top, r.right, r.bottom};
    return true;
  }
  // x and y go in as client coordinates and come back as screen coordinates; on failure they are
  // left unchanged.
  bool ClientToScreen(Window* window, int32_t* x, int32_t* y) override {
    POINT p = {*x, *y};
    if (!::ClientToScreen(Hwnd(window), &p)) return false;
    *x = p.x, *y = p.y;
    return true;
  }
  bool IsIconic(Window* window) override { return ::IsIconic(Hwnd(window)) != 0; }
  bool IsVisible(Window* window) override { return ::IsWindowVisible(Hwnd(window)) != 0; }
  // A metric outside the switch gives 0.
  int32_t SystemMetric(Metric metric) override {
    switch (metric) {
      case Metric::SCREEN_WIDTH:
        return GetSystemMetrics(SM_CXSCREEN);
      case Metric::SCREEN_HEIGHT:
        return GetSystemMetrics(SM_CYSCREEN);
      case Metric::CURSOR_WIDTH:
        return GetSystemMetrics(SM_CXCURSOR);
      case Metric::CURSOR_HEIGHT:
        return GetSystemMetrics(SM_CYCURSOR);
      case Metric::MOUSE_PRESENT:
        return GetSystemMetrics(SM_MOUSEPRESENT);
    }
    return 0;
  }
  bool GetCursorPos(int32_t* x, int32_t* y) override {
    POINT p;
    if (!::GetCursorPos(&p)) return false;
    *x = p.x, *y = p.y;
    return true;
  }
  // ShowCursor returns the system's display counter after the change, and the cursor shows while
  // that counter is 0 or more; calls must be balanced to bring it back.
  int32_t ShowCursor(bool show) override { return ::ShowCursor(show ? TRUE : FALSE); }
  // Returns the cursor that was set before, which can be given back later to restore it.
  Cursor* SetCursor(Cursor* cursor) override {
    return reinterpret_cast<Cursor*>(::SetCursor(reinterpret_cast<HCURSOR>(cursor)));
  }
  Cursor* ClassCursor(Window* window) override {
    return reinterpret_cast<Cursor*>(GetClassLongPtrA(Hwnd(window), GCLP_HCURSOR));
  }
  // Makes a visible, topmost popup over rect whose class cursor is the given one. The result of
  // RegisterClassA is not checked; if the class is missing, CreateWindowExA fails.
  Window* CreateProbeWindow(const Rect& rect, Cursor* cursor) override {
    WNDCLASSA wc = {};
    wc.style = 0x200;  // CS_NOCLOSE
    wc.lpfnWndProc = ProbeWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = reinterpret_cast<HCURSOR>(cursor);
    wc.lpszClassName = kProbeClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, kProbeClass, "", WS_POPUP | WS_VISIBLE, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    if (!window) {
      // The class is unregistered again so the next call can register it with another cursor.
      UnregisterClassA(kProbeClass, wc.hInstance);
      return nullptr;
    }
    MSG message;
    // PeekMessage with PM_NOREMOVE lets the thread handle messages sent to the new window without
    // taking any posted message off the queue.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    return reinterpret_cast<Window*>(window);
  }
  // The window must go first, because a class cannot be unregistered while a window of it exists.
  void DestroyProbeWindow(Window* window) override {
    DestroyWindow(Hwnd(window));
    UnregisterClassA(kProbeClass, GetModuleHandleA(nullptr));
  }
};

class Win32Gdi final : public GdiDevice {
 public:
  // The depth is planes times bits per pixel; for example, 1 × 32 gives 32. It is 0 when no DC can
  // be had.
  int32_t DisplayDepth(Window* window) override {
    HDC dc = GetDC(Hwnd(window));
    if (!dc) return 0;
    const int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(Hwnd(window), dc);
    return depth;
  }
  // Fills a 1×1 bitmap compatible with the screen. The first GetDIBits, with null bits, fills the
  // header; the second, now seeing that header, fills the three colour masks after it, the red one
  // in colours[0].
  bool ProbeScreenMasks(uint32_t* compression, uint32_t* red_mask) override {
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
    DibInfo info;
    info.size = 40;
    bool ok = false;
    if (bitmap) {
      auto* header = reinterpret_cast<BITMAPINFO*>(&info);
      // The first call fills the header, the second the colour masks.
      ok = GetDIBits(screen, bitmap, 0, 1, nullptr, header, DIB_RGB_COLORS) != 0 &&
           GetDIBits(screen, bitmap, 0, 1, nullptr, header, DIB_RGB_COLORS) != 0;
      DeleteObject(bitmap);
    }
    ReleaseDC(nullptr, screen);
    *compression = info.compression;
    *red_mask = info.colours[0];
    return ok;
  }
  // The window DC is only the pattern for the memory DC and is released at once; the caller owns
  // the memory DC until DeleteMemoryDc.
  MemoryDc* CreateMemoryDc(Window* window) override {
    HDC window_dc = GetDC(Hwnd(window));
    if (!window_dc) return nullptr;
    HDC memory = CreateCompatibleDC(window_dc);
    ReleaseDC(Hwnd(window), window_dc);
    return reinterpret_cast<MemoryDc*>(memory);
  }
  void DeleteMemoryDc(MemoryDc* dc) override { DeleteDC(reinterpret_cast<HDC>(dc)); }
  // The new section is selected into dc at once; *bits points at its pixels and stays valid until
  // DeleteDibSection. On failure nothing is selected and null is returned.
  DibSection* CreateDibSection(MemoryDc* dc, const DibInfo* info, uint8_t** bits) override {
    void* memory = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(reinterpret_cast<HDC>(dc), reinterpret_cast<const BITMAPINFO*>(info),
                         DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!bitmap) return nullptr;
    auto* dib = new Win32Dib{bitmap, SelectObject(reinterpret_cast<HDC>(dc), bitmap)};
    *bits = static_cast<uint8_t*>(memory);
    return reinterpret_cast<DibSection*>(dib);
  }
  void DeleteDibSection(MemoryDc* dc, DibSection* section) override {
    auto* dib = reinterpret_cast<Win32Dib*>(section);
    SelectObject(reinterpret_cast<HDC>(dc), dib->previous);
    DeleteObject(dib->bitmap);
    delete dib;
  }
  // COLORONCOLOR drops rows and columns when shrinking rather than blending them. Every rectangle
  // is blitted even after a failure, and the result is false if any blit failed; a count of 0
  // gives true.
  bool StretchToWindow(Window* window, MemoryDc* dc, const StretchRect* rects,
                       uint32_t count) override {
    HDC window_dc = GetDC(Hwnd(window));
    if (!window_dc) return false;
    SetStretchBltMode(window_dc, COLORONCOLOR);
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
      const StretchRect& s = rects[i];
      ok &= StretchBlt(window_dc, s.dest_x, s.dest_y, s.dest_width, s.dest_height,
                       reinterpret_cast<HDC>(dc), s.source_x, s.source_y, s.source_width,
                       s.source_height, SRCCOPY) != 0;
    }
    ReleaseDC(Hwnd(window), window_dc);
    return ok;
  }
  // BLACKNESS paints the rectangle black without using the DC's brush.
  bool FillBlack(Window* window, const Rect& rect) override {
    HDC dc = GetDC(Hwnd(window));
    if (!dc) return false;
    const bool ok = PatBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           BLACKNESS) != 0;
    ReleaseDC(Hwnd(window), dc);
    return ok;
  }
  // CLR_INVALID comes back both when no DC is available and when GetPixel fails, for example
  // outside the clip region.
  uint32_t GetPixel(Window* window, int32_t x, int32_t y) override {
    HDC dc = GetDC(Hwnd(window));
    if (!dc) return CLR_INVALID;
    const COLORREF colour = ::GetPixel(dc, x, y);
    ReleaseDC(Hwnd(window), dc);
    return colour;
  }
  void SetPixel(Window* window, int32_t x, int32_t y, uint32_t colour) override {
    HDC dc = GetDC(Hwnd(window));
    if (!dc) return;
    ::SetPixel(dc, x, y, colour);
    ReleaseDC(Hwnd(window), dc);
  }
  // fields names which DEVMODE members count; for example, DM_PELSWIDTH | DM_PELSHEIGHT alone
  // keeps the current depth. CDS_FULLSCREEN makes the change temporary: it is not saved as the
  // user's setting.
  bool ChangeDisplayMode(Window*, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t fields) override {
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmFields = fields;
    mode.dmBitsPerPel = depth;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
  }
  // A null mode puts back the display mode stored in the registry.
  void RestoreDisplayMode() override { ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN); }
};

}  // namespace

WindowFacts* Win32WindowFactsInstance() {
  static Win32WindowFacts facts;
  return &facts;
}

GdiDevice* Win32GdiInstance() {
  static Win32Gdi gdi;
  return &gdi;
}

// Bundles the three device objects into one record, built on the first call and shared by every
// later one.
DisplaySystem* SystemDisplay() {
  static DisplaySystem system = {Win32WindowFactsInstance(), Win32GdiInstance(),
                                 Win32DirectDrawLibraryInstance()};
  return &system;
}

}  // namespace vorn::platform
