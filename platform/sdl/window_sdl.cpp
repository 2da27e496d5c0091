// Plain top-level windows through SDL2.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/sdl/sdl_video.h"
#include "platform/window.h"

namespace vorn::platform {

bool EnsureSdlVideo() {
  // Once video is up, later calls return true without initialising it again.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

Window* CreateTopWindow(int32_t client_width, int32_t client_height, const char* title) {
  if (!EnsureSdlVideo()) return nullptr;
  // The window is centred with the given client size. A failed create returns null.
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        client_width, client_height, SDL_WINDOW_SHOWN);
  return reinterpret_cast<Window*>(window);
}

bool PumpWindowEvents(Window* window) {
  // The ID limits close events to this window.
  const uint32_t id = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(window));
  bool open = true;
  SDL_Event event;
  // Each call drains the whole event queue. Quit, a close of this window, or Escape each report
  // false, but draining continues.
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) open = false;
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
        event.window.event == SDL_WINDOWEVENT_CLOSE) {
      open = false;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) open = false;
  }
  return open;
}

void DestroyTopWindow(Window* window) {
  if (window) SDL_DestroyWindow(reinterpret_cast<SDL_Window*>(window));
}

uint64_t TopWindowHandle(Window* window) {
  SDL_SysWMinfo info;
  // The version must be filled in before SDL_GetWindowWMInfo will answer.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(reinterpret_cast<SDL_Window*>(window), &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  // Only an X11 window yields a handle. Other subsystems, and failures, return 0.
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
  return 0;
}

}  // namespace vorn::platform
