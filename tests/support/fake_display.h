#pragma once
// A display back end for tests: a screen, window, cursor, GDI-like and DirectDraw-like devices
// whose capabilities, depth, lost surfaces and window state the test chooses, and which record
// what the display code asked of them.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display_system.h"

namespace vorn::test {

struct FakeMode {
  uint32_t width, height, depth;
  bool operator==(const FakeMode&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const FakeMode& m) {
  return out << m.width << "x" << m.height << "x" << m.depth;
}

class FakeDisplay;

// The window's client area as painted: 0x00RRGGBB pixels, rows of `width`.
struct CapturedFrame {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

class FakeSurface final : public platform::DirectDrawSurface {
 public:
  FakeSurface(FakeDisplay* owner, bool primary, platform::SurfaceFormat format, int32_t width,
              int32_t height);
  int32_t Lock(platform::SurfaceLock* lock) override;
  int32_t Unlock() override;
  int32_t Restore() override;
  int32_t GetPixelFormat(platform::SurfaceFormat* format) override;
  int32_t SetClipper(platform::DirectDrawClipper* clipper) override;
  int32_t Blt(const platform::Rect& dest, platform::DirectDrawSurface* source,
              const platform::Rect& source_rect) override;
  int32_t ColorFill(const platform::Rect& dest, uint32_t colour) override;
  int32_t UpdateOverlay(const platform::Rect* source, platform::DirectDrawSurface* dest_surface,
                        const platform::Rect* dest, uint32_t flags, uint32_t key) override;
  void Release() override;

  FakeDisplay* owner;
  bool primary;
  platform::SurfaceFormat format;
  int32_t width, height, pitch;
  std::vector<uint8_t> memory;
  uint32_t lost_locks = 0;  // how many of the next locks report a lost surface
  bool restore_ok = true;
  int32_t lock_result = platform::DRAW_OK;  // forced result of every lock
  bool locked = false;
  uint32_t locks = 0, restores = 0;
  platform::DirectDrawClipper* clipper = nullptr;
};

class FakeDisplay final : public platform::WindowFacts,
                          public platform::GdiDevice,
                          public platform::DirectDrawLibrary,
                          public platform::DirectDraw {
 public:
  FakeDisplay();
  ~FakeDisplay() override;

  // The display: its size and depth and the primary surface's format.
  void SetDepth(uint32_t depth);  // 8, 16 (565), 24, 32 (BGRX)
  uint32_t screen_width = 1024, screen_height = 768, depth = 32;
  platform::SurfaceFormat primary_format;
  int32_t primary_lock_result = platform::DRAW_OK;
  // DirectDraw availability and capabilities.
  bool load_ok = true, create_ok = true, cooperative_ok = true, primary_ok = true;
  uint32_t fx_caps = 0;
  bool surfaces_ok = true;
  platform::SurfaceFormat rgb_surface_format;  // format of RGB off-screen surfaces
  // Display modes the settings change and SetDisplayMode accept; a mode of depth 0 accepts the
  // size alone. `actual_depth` (when nonzero) is what the display reports after any change.
  std::vector<FakeMode> modes;
  uint32_t actual_depth = 0;
  // GDI.
  bool dib_ok = true;
  uint32_t probe_compression = platform::DIB_BI_BITFIELDS, probe_red_mask = 0xF800;
  // The window: outer rectangle and client origin on the screen, client size.
  platform::Window* window = reinterpret_cast<platform::Window*>(this);
  platform::Rect window_rect = {100, 50, 428, 318};
  int32_t client_left = 104, client_top = 74;
  int32_t client_width = 320, client_height = 240;
  bool iconic = false, visible = true;
  // Cursor.
  int32_t cursor_x = 2000, cursor_y = 2000, cursor_count = 0;
  bool mouse_present = true;

  // What happened.
  std::vector<std::string> log;
  std::vector<FakeMode> settings_calls;  // ChangeDisplayMode requests (depth 0: size only)
  std::vector<FakeMode> mode_calls;      // SetDisplayMode requests
  uint32_t restores = 0;                 // RestoreDisplayMode calls
  uint32_t loads = 0, creates = 0, surfaces_created = 0, live_surfaces = 0, live_clippers = 0;
  uint32_t live_dibs = 0, live_dcs = 0, live_objects = 0;
  uint32_t cooperative_flags = 0;
  std::vector<platform::StretchRect> stretches;
  FakeSurface* primary = nullptr;
  FakeSurface* last_surface = nullptr;

  platform::DisplaySystem* System() { return &system_; }

  // WindowFacts
  bool GetWindowRect(platform::Window* w, platform::Rect* rect) override;
  bool GetClientRect(platform::Window* w, platform::Rect* rect) override;
  bool ClientToScreen(platform::Window* w, int32_t* x, int32_t* y) override;
  bool IsIconic(platform::Window*) override { return iconic; }
  bool IsVisible(platform::Window*) override { return visible; }
  int32_t SystemMetric(platform::Metric metric) override;
  bool GetCursorPos(int32_t* x, int32_t* y) override;
  int32_t ShowCursor(bool show) override { return cursor_count += show ? 1 : -1; }
  platform::Cursor* SetCursor(platform::Cursor* cursor) override;
  platform::Cursor* ClassCursor(platform::Window*) override;
  platform::Window* CreateProbeWindow(const platform::Rect&, platform::Cursor*) override;
  void DestroyProbeWindow(platform::Window*) override {}
  // GdiDevice
  int32_t DisplayDepth(platform::Window*) override { return static_cast<int32_t>(depth); }
  bool ProbeScreenMasks(uint32_t* compression, uint32_t* red_mask) override;
  platform::MemoryDc* CreateMemoryDc(platform::Window* w) override;
  void DeleteMemoryDc(platform::MemoryDc*) override { --live_dcs; }
  platform::DibSection* CreateDibSection(platform::MemoryDc*, const platform::DibInfo* info,
                                         uint8_t** bits) override;
  void DeleteDibSection(platform::MemoryDc*, platform::DibSection*) override;
  bool StretchToWindow(platform::Window*, platform::MemoryDc*, const platform::StretchRect* rects,
                       uint32_t count) override;
  bool FillBlack(platform::Window*, const platform::Rect& rect) override;
  uint32_t GetPixel(platform::Window*, int32_t, int32_t) override;
  void SetPixel(platform::Window*, int32_t, int32_t, uint32_t) override {}
  bool ChangeDisplayMode(platform::Window*, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t fields) override;
  void RestoreDisplayMode() override;
  // DirectDrawLibrary
  bool Load() override;
  int32_t Create(platform::DirectDraw** direct_draw) override;
  // DirectDraw
  int32_t GetFxCaps(uint32_t* fx_caps) override;
  int32_t SetCooperativeLevel(platform::Window*, uint32_t flags) override;
  int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t depth) override;
  int32_t CreatePrimarySurface(platform::DirectDrawSurface** surface) override;
  int32_t CreateSurface(platform::SurfaceKind kind, uint32_t width, uint32_t height,
                        uint32_t fourcc, platform::DirectDrawSurface** surface) override;
  int32_t CreateClipper(platform::DirectDrawClipper** clipper) override;
  void Release() override;

  // The cursor probe: the software cursor undoes writes under it.
  bool software_cursor = false;

  // The client area as FillBlack and StretchToWindow painted it (DIB sections of 16, 24 and 32
  // bits are copied, stretched to the nearest pixel); it takes the client size whenever that
  // changes, every pixel UNPAINTED again. With `capture_frames` a copy is kept after every stretch.
  static constexpr uint32_t UNPAINTED = 0xEE00EE;
  CapturedFrame canvas;
  bool capture_frames = false;
  std::vector<CapturedFrame> captured;
  uint32_t black_fills = 0;
  // Moves the window's client area to screen position (x, y) + the borders (the outer position is
  // x, y) with the given client size, keeping the border sizes.
  void PlaceClient(int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  bool AcceptMode(uint32_t width, uint32_t height, uint32_t depth);
  platform::DisplaySystem system_;
  uint32_t original_depth_ = 32;
  uint32_t original_width_ = 0, original_height_ = 0;  // the screen before the first change
  std::vector<std::unique_ptr<std::vector<uint8_t>>> dibs_;
  // Each memory DC and the DIB section selected into it.
  struct FakeDc {
    platform::DibInfo info;
    uint8_t* bits = nullptr;
  };
  std::vector<std::unique_ptr<FakeDc>> dcs_;
  void SizeCanvas();
};

// Installs a fake as the display system and puts every display state and the devices installed
// before back after (scopes nest).
class FakeDisplayScope {
 public:
  FakeDisplayScope();
  ~FakeDisplayScope();
  FakeDisplay fake;

 private:
  platform::DisplaySystem* previous_ = nullptr;
};

}  // namespace vorn::test
