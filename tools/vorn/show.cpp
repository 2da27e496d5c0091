// vorn show: decodes frames and shows them in a window through the display buffer, in any of
// its blitting styles.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "core/decode_frame.h"
#include "core/frame_copy.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "display/convert.h"
#include "display/copy.h"
#include "display/display_buffer.h"
#include "display/display_mode.h"
#include "platform/time.h"
#include "platform/window.h"
#include "tools/vorn/command.h"

namespace vorn::tool {

namespace {

constexpr const char* kName = "show";

void Help(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn show MOVIE [--style N] [--frames A-B] [--zoom Z] [--delay MS]\n"
               "                 [--hold] [--title TEXT] [--changed-only]\n"
               "Show the frames of MOVIE in a window through the display buffer.\n\n"
               "  --style N      blitting style 0-10 (0: automatic, a DIB section); default 0\n"
               "  --frames A-B   show frames A to B only (also A- and A); the frames before are\n"
               "                 decoded but not shown\n"
               "  --zoom Z       show the picture Z times its size (1-4); default 1\n"
               "  --delay MS     wait between shown frames; default 40\n"
               "  --hold         keep the window open after the last frame until it is closed\n"
               "  --title TEXT   the window's title; default 'MOVIE - vorn show'\n"
               "  --changed-only after the first shown frame, copy and blit only the parts of\n"
               "                 each frame that changed, as the player does\n\n"
               "Prints 'frame N shown' after each shown frame. Escape or closing the window\n"
               "stops. Exit status: 0 done, 1 the movie or the style failed, 2 usage error.\n");
}

// The value is accepted only when strtoul consumes the whole text and the result fits 32 bits. A
// null or empty text fails, which makes an option given last without a value a usage error.
bool ParseCount(const char* text, uint32_t* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  // The leading-minus test is needed because strtoul would otherwise accept "-1" and wrap it to a
  // large value.
  if (*end != '\0' || parsed > 0xFFFFFFFFul || text[0] == '-') return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

// "5" gives 5 to 5 and "3-9" gives 3 to 9. "5-" gives 5 to 0xFFFFFFFF, which Show clamps to the
// frame count. "-9" fails because the text before the dash is empty.
bool ParseRange(const char* text, uint32_t* first, uint32_t* last) {
  const char* dash = std::strchr(text, '-');
  if (!dash) {
    if (!ParseCount(text, first)) return false;
    *last = *first;
  } else {
    // The part before the dash is copied into a std::string so that it ends where ParseCount
    // expects it to.
    if (!ParseCount(std::string(text, dash).c_str(), first)) return false;
    if (dash[1] == '\0') {
      *last = 0xFFFFFFFFu;
    } else if (!ParseCount(dash + 1, last)) {
      return false;
    }
  }
  // This rejects frame 0 and reversed ranges such as "9-3".
  return *first >= 1 && *last >= *first;
}

int Fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "vorn show: %s: %s\n", what, message.c_str());
  return EXIT_FAILED;
}

struct Options {
  const char* movie = nullptr;
  // The defaults match Help, and a last of 0xFFFFFFFF means up to the movie's final frame.
  uint32_t style = 0, first = 1, last = 0xFFFFFFFFu, zoom = 1, delay = 40;
  bool hold = false;
  bool changed_only = false;
  std::string title;
};

int Show(const Options& o) {
  SetOpenFrameRate(0, 0);
  VornMovie* movie = OpenMovie(o.movie, OPEN_PENDING_RATE);
  if (!movie) return Fail(o.movie, LastError());
  // The destructor releases the buffer, the window and the movie on every return. The window and
  // buffer are stored only once each has been made.
  struct Closer {
    VornMovie* movie;
    platform::Window* window = nullptr;
    VornBuffer* buffer = nullptr;
    ~Closer() {
      CloseBuffer(buffer);
      platform::DestroyTopWindow(window);
      CloseMovie(movie);
    }
  } closer{movie};
  if (!movie->planes) return Fail(o.movie, "the picture is too large to decode");
  if (o.first > movie->frame_count) {
    return Fail(o.movie, "has only " + std::to_string(movie->frame_count) + " frames");
  }
  // For example, --frames 5- on a 120-frame movie shows frames 5 to 120.
  const uint32_t last = o.last < movie->frame_count ? o.last : movie->frame_count;

  const uint32_t width = movie->width, height = movie->height;
  // The window is zoom times the picture size, for example 640 x 480 for a 320 x 240 movie at zoom
  // 2.
  platform::Window* window = platform::CreateTopWindow(
      static_cast<int32_t>(width * o.zoom), static_cast<int32_t>(height * o.zoom), o.title.c_str());
  if (!window) return Fail(o.movie, "no window can be opened here");
  closer.window = window;
  SetBufferWindow(window);
  uint32_t options = o.style;
  // For zoom, the integer stretch flags are ORed in with the chosen style number.
  if (o.zoom > 1) options |= STRETCH_X_ENLARGE_INTEGER | STRETCH_Y_ENLARGE_INTEGER;
  SetBufferOpenOptions(options);
  VornBuffer* buffer = OpenBuffer(width, height);
  if (!buffer) return Fail(o.movie, LastError());
  closer.buffer = buffer;
  if (!SetDisplaySize(width * o.zoom, buffer, height * o.zoom)) {
    return Fail(o.movie, "the style cannot show the picture at that size");
  }
  std::printf("style %u: %s\n", buffer->style, GetStyleName());
  std::fflush(stdout);

  bool open = true;
  // Every frame from 1 onward is decoded, because the frames before --frames A are decoded too. A
  // closed window ends the loop after the current frame.
  for (uint32_t frame = 1; frame <= last && open; ++frame) {
    if (!DecodeBegin(movie, Clock())) {
      return Fail(o.movie, "the movie's data ends before frame " + std::to_string(frame));
    }
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
    DecodeEnd(Clock(), movie);
    if (frame >= o.first) {
      // Events are pumped only for shown frames, so Escape or closing the window cannot stop the
      // skipped frames before A.
      open = platform::PumpWindowEvents(window);
      UpdatePosition(buffer, 0, 0);
      // The first shown frame is copied and blitted whole; with --changed-only the later ones
      // only where they changed.
      const bool whole = !o.changed_only || frame == o.first;
      // A frame is printed as shown only when the buffer could be locked.
      if (LockBuffer(buffer)) {
        CopyToBuffer(movie, buffer->bits, buffer->pitch, height, width, height,
                     buffer->flags | (whole ? COPY_NO_SKIP | COPY_ALL : 0));
        UnlockBuffer(buffer);
        if (whole) {
          BlitBuffer(nullptr, 0);
        } else {
          // At most 8 dirty rectangles are read from the movie, and a negative count is passed to
          // BlitBuffer as 0.
          BufferRect rects[8];
          const int32_t n = DirtyRects(movie, buffer->flags);
          for (int32_t i = 0; i < n && i < 8; ++i) {
            const DirtyRect& d = movie->dirty_rect[i];
            rects[i] = BufferRect{d.x, d.y, d.width, d.height};
          }
          BlitBuffer(rects, static_cast<uint32_t>(n > 0 ? n : 0));
        }
        std::printf("frame %u shown\n", frame);
        std::fflush(stdout);
      }
      // There is no wait after the last frame and no advance past it.
      if (frame < last) platform::SleepMs(o.delay);
    }
    if (frame < last) AdvanceFrame(movie);
  }
  // With --hold the window is polled every 50 ms until it is closed.
  while (o.hold && open) {
    platform::SleepMs(50);
    open = platform::PumpWindowEvents(window);
    // Only the blits of the frames show the picture with --changed-only.
    if (!o.changed_only) BlitBuffer(nullptr, 0);
  }
  return EXIT_OK;
}

int Run(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // The value option reads next and then skips it with ++i.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (IsHelp(arg)) {
      Help(stdout);
      return EXIT_OK;
    } else if (std::strcmp(arg, "--style") == 0) {
      if (!ParseCount(next, &o.style) || o.style > 31)
        return UsageError(kName, "--style needs 0-31", next);
      ++i;
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (!next || !ParseRange(next, &o.first, &o.last)) {
        return UsageError(kName, "--frames needs A-B with 1 <= A <= B", next);
      }
      ++i;
    } else if (std::strcmp(arg, "--zoom") == 0) {
      if (!ParseCount(next, &o.zoom) || o.zoom < 1 || o.zoom > 4) {
        return UsageError(kName, "--zoom needs 1-4", next);
      }
      ++i;
    } else if (std::strcmp(arg, "--delay") == 0) {
      if (!ParseCount(next, &o.delay) || o.delay > 10000) {
        return UsageError(kName, "--delay needs 0-10000", next);
      }
      ++i;
    } else if (std::strcmp(arg, "--title") == 0) {
      if (!next) return UsageError(kName, "--title needs a text");
      o.title = next;
      ++i;
    } else if (std::strcmp(arg, "--hold") == 0) {
      o.hold = true;
    } else if (std::strcmp(arg, "--changed-only") == 0) {
      o.changed_only = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unknown option", arg);
    } else if (!o.movie) {
      o.movie = arg;
    } else {
      return UsageError(kName, "only one movie can be shown", arg);
    }
  }
  if (!o.movie) return UsageError(kName, "no movie named");
  // The default title is set only after parsing, so --title anywhere on the line overrides it.
  if (o.title.empty()) o.title = std::string(o.movie) + " - vorn show";
  return Show(o);
}

}  // namespace

const Command kShowCommand = {kName, "show frames of a movie in a window", Run, Help};

}  // namespace vorn::tool
