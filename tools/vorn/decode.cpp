// vorn decode: decodes every frame of a movie in order through the library's frame stepping
// (DecodeBegin, DecodeFrame, DecodeEnd, AdvanceFrame) and writes the planes, a YUV4MPEG2 stream
// or PNG pictures.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/format.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "platform/terminal.h"
#include "tools/vorn/command.h"
#include "tools/vorn/decode_output.h"
#include "video/decode_frame.h"

namespace vorn::tool {

namespace {

constexpr const char* kName = "decode";
// Every frame is decoded whole (luma, chroma, alpha and sound).
constexpr uint32_t kAllParts = DECODE_PART_LUMA | DECODE_PART_OTHER;

void DecodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn decode MOVIE [OPTIONS]\n"
               "Decode the frames of MOVIE one after the other, none skipped, and write them.\n\n"
               "Outputs (any combination; '-' writes to standard output):\n"
               "  --planes OUT          after each frame, the decoded planes of the buffer set\n"
               "                        holding it, rows without padding: luma (plane width x\n"
               "                        height), first chroma, second chroma (chroma width x\n"
               "                        height each), then alpha when it is decoded\n"
               "  --y4m OUT             YUV4MPEG2 4:2:0 of the picture as shown, at the\n"
               "                        picture's size and the file's frame rate\n"
               "  --png PATTERN         one PNG per frame (RGB, RGBA with --alpha), named by\n"
               "                        PATTERN with one %%d, %%Nd or %%0Nd for the frame number\n"
               "                        (e.g. frame%%04d.png); %%%% stands for '%%'\n\n"
               "Options:\n"
               "  --alpha               decode the alpha plane (when the movie has one)\n"
               "  --grayscale           show the picture in grayscale (chroma 128)\n"
               "  --display-option N    display option 0-7, as the player's /A switch\n"
               "  --frames A-B          write frames A to B only (also A- and A); the frames\n"
               "                        before A are decoded but not written\n"
               "  --progress            show a progress bar on standard error\n"
               "  --no-progress         do not (default: only when it is a terminal)\n\n"
               "Exit status: 0 done, 1 the movie or an output failed, 2 usage error.\n");
}

// Decimal number of at most 9 digits, the whole text.
bool ParseNumber(const char* text, uint32_t* value) {
  if (!text || !*text) return false;
  uint32_t result = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || ++digits > 9) return false;
    result = result * 10 + static_cast<uint32_t>(*p - '0');
  }
  *value = result;
  return true;
}

// "A-B", "A-" (to the end) or "A", frames counted from 1.
bool ParseFrames(const char* text, uint32_t* first, uint32_t* last) {
  const char* dash = std::strchr(text, '-');
  if (!dash) {
    if (!ParseNumber(text, first)) return false;
    *last = *first;
  } else {
    const std::string head(text, dash);
    if (!ParseNumber(head.c_str(), first)) return false;
    if (dash[1] == '\0') {
      *last = 0xFFFFFFFFu;
    } else if (!ParseNumber(dash + 1, last)) {
      return false;
    }
  }
  return *first >= 1 && *last >= *first;
}

struct Options {
  const char* movie = nullptr;
  const char* planes = nullptr;
  const char* y4m = nullptr;
  const char* png = nullptr;
  NamePattern png_pattern;
  bool alpha = false;
  bool grayscale = false;
  uint32_t display_option = 0;
  uint32_t first = 1, last = 0xFFFFFFFFu;
  int progress = -1;  // -1: when standard error is a terminal
};

// Returns EXIT_OK when the options are usable, else the usage error's status.
int ParseOptions(int argc, char** argv, Options* o, bool* help) {
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (IsHelp(arg)) {
      *help = true;
      return EXIT_OK;
    } else if (std::strcmp(arg, "--planes") == 0) {
      if (!value(&o->planes)) return UsageError(kName, "--planes needs an output file");
    } else if (std::strcmp(arg, "--y4m") == 0) {
      if (!value(&o->y4m)) return UsageError(kName, "--y4m needs an output file");
    } else if (std::strcmp(arg, "--png") == 0) {
      if (!value(&o->png)) return UsageError(kName, "--png needs a file-name pattern");
      if (!ParseNamePattern(o->png, &o->png_pattern)) {
        return UsageError(kName, "--png needs a pattern with exactly one %d, %Nd or %0Nd", o->png);
      }
    } else if (std::strcmp(arg, "--alpha") == 0) {
      o->alpha = true;
    } else if (std::strcmp(arg, "--grayscale") == 0) {
      o->grayscale = true;
    } else if (std::strcmp(arg, "--display-option") == 0) {
      const char* text = nullptr;
      if (!value(&text) || !ParseNumber(text, &o->display_option) || o->display_option > 7) {
        return UsageError(kName, "--display-option needs a number from 0 to 7", text);
      }
    } else if (std::strcmp(arg, "--frames") == 0) {
      const char* text = nullptr;
      if (!value(&text) || !ParseFrames(text, &o->first, &o->last)) {
        return UsageError(kName, "--frames needs A-B with 1 <= A <= B", text);
      }
    } else if (std::strcmp(arg, "--progress") == 0) {
      o->progress = 1;
    } else if (std::strcmp(arg, "--no-progress") == 0) {
      o->progress = 0;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unknown option", arg);
    } else if (o->movie) {
      return UsageError(kName, "only one movie at a time", arg);
    } else {
      o->movie = arg;
    }
  }
  if (!o->movie) return UsageError(kName, "no movie named");
  if (!o->planes && !o->y4m && !o->png) {
    return UsageError(kName, "nothing to write (use --planes, --y4m or --png)");
  }
  if (o->planes && o->y4m && std::strcmp(o->planes, "-") == 0 && std::strcmp(o->y4m, "-") == 0) {
    return UsageError(kName, "only one output can go to standard output");
  }
  return EXIT_OK;
}

// A file written by the tool: standard output for "-".
class Output {
 public:
  bool Open(const char* path) {
    path_ = path;
    if (std::strcmp(path, "-") == 0) {
      file_ = stdout;
      return true;
    }
    file_ = std::fopen(path, "wb");
    owned_ = file_ != nullptr;
    return owned_;
  }
  // Flushes and closes; false when anything written did not reach the file.
  bool Close() {
    if (!file_) return true;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (owned_ && std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
  }
  ~Output() { Close(); }
  std::FILE* file() const { return file_; }
  const char* path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  const char* path_ = "";
  bool owned_ = false;
};

// A one-line progress bar on standard error, redrawn when the percentage changes.
class Progress {
 public:
  Progress(bool shown, uint32_t total) : shown_(shown), total_(total ? total : 1) {}
  void Update(uint32_t done) {
    if (!shown_) return;
    const uint32_t percent = static_cast<uint32_t>(uint64_t{done} * 100 / total_);
    if (percent == percent_ && done != total_) return;
    percent_ = percent;
    char bar[41];
    const uint32_t filled = percent * 40 / 100;
    for (uint32_t i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    std::fprintf(stderr, "\rvorn decode: frame %" PRIu32 "/%" PRIu32 " [%s] %3" PRIu32 "%%", done,
                 total_, bar, percent);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  uint32_t total_;
  uint32_t percent_ = 0xFFFFFFFFu;
  bool drawn_ = false;
};

int Fail(const char* movie, const std::string& message) {
  std::fprintf(stderr, "vorn %s: %s: %s\n", kName, movie, message.c_str());
  return EXIT_FAILED;
}

int Decode(int argc, char** argv) {
  Options o;
  bool help = false;
  if (const int status = ParseOptions(argc, argv, &o, &help); status != EXIT_OK) return status;
  if (help) {
    DecodeHelp(stdout);
    return EXIT_OK;
  }
  if (o.png && !PngAvailable()) return Fail(o.movie, "this build cannot write PNG pictures");

  // As fast as possible: the frame clock never finds a frame late, so no frame is ever skipped.
  SetOpenFrameRate(0, 0);
  uint32_t flags = OPEN_PENDING_RATE | (o.display_option << DISPLAY_OPTION_SHIFT);
  if (o.alpha) flags |= OPEN_ALPHA;
  if (o.grayscale) flags |= OPEN_GRAYSCALE;
  VornMovie* movie = OpenMovie(o.movie, flags);
  if (!movie) return Fail(o.movie, LastError());
  struct Closer {
    VornMovie* movie;
    ~Closer() { CloseMovie(movie); }
  } closer{movie};
  if (!movie->planes) return Fail(o.movie, "the picture is too large to decode");

  if (o.first > movie->frame_count) {
    return Fail(o.movie, "has only " + std::to_string(movie->frame_count) + " frames");
  }
  const uint32_t last = o.last < movie->frame_count ? o.last : movie->frame_count;

  Output planes_out, y4m_out;
  if (o.planes && !planes_out.Open(o.planes)) {
    return Fail(o.planes, std::string("cannot create: ") + std::strerror(errno));
  }
  if (o.y4m && !y4m_out.Open(o.y4m)) {
    return Fail(o.y4m, std::string("cannot create: ") + std::strerror(errno));
  }
  if (o.y4m && !WriteY4mHeader(y4m_out.file(), *movie)) return Fail(o.y4m, "cannot write");

  Progress progress(o.progress == 1 || (o.progress == -1 && platform::StandardErrorIsTerminal()),
                    last);
  for (uint32_t frame = 1; frame <= last; ++frame) {
    if (!DecodeBegin(movie, Clock())) {
      progress.Finish();
      return Fail(o.movie, "the movie's data ends before frame " + std::to_string(frame));
    }
    DecodeFrame(movie, kAllParts);
    DecodeEnd(Clock(), movie);
    if (frame >= o.first) {
      if (o.planes && !WritePlanes(planes_out.file(), *movie->planes)) {
        progress.Finish();
        return Fail(o.planes, "cannot write");
      }
      const ShownPicture picture = ShownPictureOf(*movie);
      if (o.y4m && !WriteY4mFrame(y4m_out.file(), picture)) {
        progress.Finish();
        return Fail(o.y4m, "cannot write");
      }
      std::string error;
      if (o.png && !WritePng(FormatName(o.png_pattern, frame), picture, &error)) {
        progress.Finish();
        return Fail(o.movie, error);
      }
    }
    progress.Update(frame);
    if (frame < last) AdvanceFrame(movie);
  }
  progress.Finish();
  if (!planes_out.Close()) return Fail(planes_out.path(), "cannot write");
  if (!y4m_out.Close()) return Fail(y4m_out.path(), "cannot write");
  return EXIT_OK;
}

}  // namespace

const Command kDecodeCommand = {"decode", "decode frames to planes, YUV4MPEG2 or PNG pictures",
                                Decode, DecodeHelp};

}  // namespace vorn::tool
