// The player's window through SDL2: SDL's events become the messages the player's loop handles,
// and message boxes go to the terminal (with SDL's own box as well where a display shows it). Asked
// to open inside a window of the system (a screen saver's preview, XScreenSaver's window or the
// root window), it adopts that window and draws into it, leaving its place, size and visibility to
// its owner. A screen saver's own window covers the screen without a cursor.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/sdl/sdl_video.h"
#include "platform/window.h"

namespace vorn::platform {

namespace {

SDL_Window* Sdl(Window* window) {
  return reinterpret_cast<SDL_Window*>(window);
}

// Video drivers that draw nowhere a person looks.
bool DriverWithoutScreen() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

class SdlWindowSystem final : public WindowSystem {
 public:
  Window* OpenWindow(const char* title, int32_t client_width, int32_t client_height,
                     const WindowStyle& style) override {
    if (!EnsureSdlVideo()) return nullptr;
    if (style.parent != 0) {
      SDL_Window* adopted =
          SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(style.parent)));
      if (adopted) {
        window_id_ = SDL_GetWindowID(adopted);
        foreign_ = true;
      }
      return reinterpret_cast<Window*>(adopted);
    }
    uint32_t flags = SDL_WINDOW_HIDDEN;
    screen_saver_ = style.screen_saver;
    if (style.screen_saver) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (style.screen_saver || style.hidden_cursor) SDL_ShowCursor(SDL_DISABLE);
    if (!style.frame || !style.caption) flags |= SDL_WINDOW_BORDERLESS;
    if (style.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          client_width, client_height, flags);
    if (window) window_id_ = SDL_GetWindowID(window);
    return reinterpret_cast<Window*>(window);
  }

  void DestroyWindow(Window* window) override {
    if (!window) return;
    SDL_DestroyWindow(Sdl(window));  // an adopted window stays; only SDL lets go of it
    window_id_ = 0;
    foreign_ = false;
  }

  void SetTitle(Window* window, const char* title) override {
    if (window && !foreign_) SDL_SetWindowTitle(Sdl(window), title);
  }

  void PlaceWindow(Window* window, int32_t x, int32_t y, int32_t client_width,
                   int32_t client_height) override {
    if (!window || foreign_) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(Sdl(window), &top, &left, &bottom, &right) != 0) top = left = 0;
    SDL_SetWindowSize(Sdl(window), client_width, client_height);
    SDL_SetWindowPosition(Sdl(window), x + left, y + top);
  }

  void ShowWindow(Window* window, bool show) override {
    if (!window) return;
    if (foreign_) {
      // The owner shows its window; the player only starts drawing into it.
      if (show) Push(MessageKind::PAINT);
      return;
    }
    if (!show) {
      SDL_HideWindow(Sdl(window));
      return;
    }
    SDL_ShowWindow(Sdl(window));
    SDL_RaiseWindow(Sdl(window));
    if (screen_saver_) {
      // The screen black at once: SDL's window surface starts with whatever its memory held, and
      // the video covers only the middle of it.
      if (SDL_Surface* surface = SDL_GetWindowSurface(Sdl(window))) {
        SDL_FillRect(surface, nullptr, 0);
        SDL_UpdateWindowSurface(Sdl(window));
      }
    }
    // Without a screen there is no window manager to hand out the focus: the shown window has it.
    if (DriverWithoutScreen()) queue_.push_back(WindowMessage{MessageKind::SET_FOCUS, 0, 0, 0});
  }

  bool TakeMessage(WindowMessage* message) override {
    SDL_Event event;
    while (queue_.empty() && SDL_WasInit(SDL_INIT_VIDEO) && SDL_PollEvent(&event)) {
      Translate(event);
    }
    if (queue_.empty() && quit_posted_) {
      quit_posted_ = false;
      *message = WindowMessage{MessageKind::QUIT, 0, 0, 0};
      return true;
    }
    if (queue_.empty()) return false;
    *message = queue_.front();
    queue_.pop_front();
    return true;
  }

  void PostQuit() override { quit_posted_ = true; }

  void ShowBox(Window* owner, const char* text, const char* title, BoxIcon icon) override {
    // Information goes to the standard output, errors to the standard error.
    std::FILE* out = icon == BoxIcon::ERROR_ICON ? stderr : stdout;
    std::fprintf(out, "%s\n%s\n", title, text);
    std::fflush(out);
    if (!SDL_WasInit(SDL_INIT_VIDEO) || DriverWithoutScreen()) return;
    const uint32_t flags =
        icon == BoxIcon::ERROR_ICON ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, title, text, Sdl(owner)) != 0) {
      std::fprintf(stderr, "The message box could not be shown: %s\n", SDL_GetError());
    }
  }

  bool AskYesNo(Window* owner, const char* text, const char* title) override {
    std::printf("%s\n%s\n", title, text);
    std::fflush(stdout);
    if (!SDL_WasInit(SDL_INIT_VIDEO) || DriverWithoutScreen()) return false;
    const SDL_MessageBoxButtonData buttons[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
                                                {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"}};
    const SDL_MessageBoxData box = {
        SDL_MESSAGEBOX_INFORMATION, Sdl(owner), title, text, 2, buttons, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
      std::fprintf(stderr, "The message box could not be shown: %s\n", SDL_GetError());
      return false;
    }
    return pressed == 1;
  }

 private:
  void Push(MessageKind kind, uint32_t code = 0, int32_t x = 0, int32_t y = 0) {
    queue_.push_back(WindowMessage{kind, code, x, y});
  }

  void Translate(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        Push(MessageKind::CLOSE);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id_) break;
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            Push(MessageKind::CLOSE);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            Push(MessageKind::SET_FOCUS);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            Push(MessageKind::KILL_FOCUS);
            // SDL does not tell the program losing the activation from a window of its own
            // losing the focus; the player has only one window.
            Push(MessageKind::DEACTIVATED);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            Push(MessageKind::PAINT);
            break;
          case SDL_WINDOWEVENT_MOVED:
            Push(MessageKind::MOVED, 0, event.window.data1, event.window.data2);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            Push(MessageKind::SIZED, 0, event.window.data1, event.window.data2);
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        Push(MessageKind::KEY_DOWN, static_cast<uint32_t>(key));
        // Text input carries the printable characters; the control keys come as key presses.
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) Push(MessageKind::CHAR, CHAR_ENTER);
        if (key == SDLK_ESCAPE) Push(MessageKind::CHAR, CHAR_ESCAPE);
        if (key == SDLK_BACKSPACE) Push(MessageKind::CHAR, CHAR_BACKSPACE);
        break;
      }
      case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c; ++c) {
          Push(MessageKind::CHAR, static_cast<uint8_t>(*c));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const uint32_t button = event.button.button == SDL_BUTTON_LEFT    ? BUTTON_LEFT
                                : event.button.button == SDL_BUTTON_RIGHT ? BUTTON_RIGHT
                                                                          : BUTTON_MIDDLE;
        Push(event.type == SDL_MOUSEBUTTONDOWN ? MessageKind::BUTTON_DOWN : MessageKind::BUTTON_UP,
             button, event.button.x, event.button.y);
        break;
      }
      case SDL_MOUSEMOTION:
        Push(MessageKind::MOUSE_MOVE, 0, event.motion.x, event.motion.y);
        break;
      default:
        break;
    }
  }

  std::deque<WindowMessage> queue_;
  uint32_t window_id_ = 0;
  bool foreign_ = false;  // the window is another program's, adopted
  bool screen_saver_ = false;
  bool quit_posted_ = false;
};

}  // namespace

WindowSystem* SystemWindows() {
  static SdlWindowSystem system;
  return &system;
}

}  // namespace vorn::platform
