// vorn decode: decodes every frame of a movie in order through the library's frame stepping
// (DecodeBegin, DecodeFrame, DecodeEnd, AdvanceFrame) and writes the planes, a YUV4MPEG2 stream,
// frames copied into a pixel format by the library's CopyToBuffer, or PNG pictures.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "display/convert.h"
#include "platform/terminal.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/decode_output.h"
#include "tools/vorn/decode_rgb.h"
#include "tools/vorn/decode_wav.h"
#include "tools/vorn/progress.h"

namespace vorn::tool {

namespace {

// The subcommand's name, used in usage errors, failure messages and the progress display.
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
               "  --rgb OUT             each frame as the library copies it for display, in\n"
               "                        the pixel format of --format, at the displayed size\n"
               "                        (display option applied): rows of width x bytes per\n"
               "                        pixel; yv12 rounds width and height up to even and\n"
               "                        writes Y, then V and U at half the size. One raw\n"
               "                        frame after the other; the memory is zeroed once,\n"
               "                        before the first frame\n"
               "  --format NAME         pixel format for --rgb: p8 bgr24 rgb24 bgrx32 rgbx32\n"
               "                        bgra32 rgba32 argb4444 argb1555 xrgb1555 rgb565 rgb655\n"
               "                        rgb664 yuy2 uyvy yv12 (the library's formats)\n"
               "  --changed-only        with --rgb: copy only the blocks the frame changed\n"
               "                        (as the player does); the rest carries over\n"
               "  --png PATTERN         one PNG per frame at the displayed size, converted by\n"
               "                        the library's copy (RGB; RGBA from the alpha plane\n"
               "                        with --alpha), named by PATTERN with one %%d, %%Nd or\n"
               "                        %%0Nd for the frame number (e.g. frame%%04d.png); %%%%\n"
               "                        stands for '%%'\n"
               "%s\n"
               "Options:\n"
               "  --alpha               decode the alpha plane (when the movie has one); --rgb\n"
               "                        then shows the alpha plane in place of luma, as the\n"
               "                        player's /A1000 does\n"
               "  --grayscale           show the picture in grayscale (chroma 128)\n"
               "  --display-option N    display option 0-7, as the player's /A switch\n"
               "  --frames A-B          write frames A to B only (also A- and A); the frames\n"
               "                        before A are decoded but not written\n"
               "  --progress            show a progress bar on standard error\n"
               "  --no-progress         do not (default: only when it is a terminal)\n\n"
               "Exit status: 0 done, 1 the movie or an output failed, 2 usage error.\n",
               kWavHelp);
}

// Parsed options. Paths point into argv and are not copied. `first` and `last` are 1-based and
// inclusive. The default `last` is the largest 32-bit value, which Decode clamps to the movie's
// frame count.
struct Options {
  const char* movie = nullptr;
  const char* planes = nullptr;
  const char* y4m = nullptr;
  const char* png = nullptr;
  NamePattern png_pattern;
  const char* rgb = nullptr;
  const char* format_name = nullptr;
  uint32_t format = 0;
  bool changed_only = false;
  bool alpha = false;
  bool grayscale = false;
  uint32_t display_option = 0;
  uint32_t first = 1, last = 0xFFFFFFFFu;
  int progress = -1;  // -1: when standard error is a terminal
  WavOptions wav;
};

// Returns EXIT_OK when the options are usable, else the usage error's status.
int ParseOptions(int argc, char** argv, Options* o, bool* help) {
  // Arguments are taken in order. The value lambda consumes the next argument and advances i, so a
  // value is never seen again as an option or a movie. The first help argument ends parsing at
  // once, and later errors go unreported.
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
    } else if (std::strcmp(arg, "--rgb") == 0) {
      if (!value(&o->rgb)) return UsageError(kName, "--rgb needs an output file");
    } else if (std::strcmp(arg, "--format") == 0) {
      if (!value(&o->format_name)) return UsageError(kName, "--format needs a pixel format name");
      if (!ParsePixelFormat(o->format_name, &o->format)) {
        const std::string message =
            std::string("unknown pixel format (use ") + kPixelFormatNames + ")";
        return UsageError(kName, message.c_str(), o->format_name);
      }
    } else if (std::strcmp(arg, "--changed-only") == 0) {
      o->changed_only = true;
    } else if (std::strcmp(arg, "--alpha") == 0) {
      o->alpha = true;
    } else if (std::strcmp(arg, "--grayscale") == 0) {
      o->grayscale = true;
    } else if (std::strcmp(arg, "--display-option") == 0) {
      const char* text = nullptr;
      if (!value(&text) || !ParseNumber(text, 0, 7, &o->display_option)) {
        return UsageError(kName, "--display-option needs a number from 0 to 7", text);
      }
    } else if (std::strcmp(arg, "--frames") == 0) {
      const char* text = nullptr;
      if (!value(&text) || !ParseRange(text, RANGE_OPEN_END | RANGE_SINGLE, &o->first, &o->last)) {
        return UsageError(kName, "--frames needs A-B with 1 <= A <= B", text);
      }
    } else if (std::strcmp(arg, "--progress") == 0) {
      o->progress = 1;
    } else if (std::strcmp(arg, "--no-progress") == 0) {
      o->progress = 0;
    } else if (int status; TakeWavOption(argc, argv, &i, &o->wav, &status)) {
      if (status != EXIT_OK) return status;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unknown option", arg);
    } else if (o->movie) {
      return UsageError(kName, "only one movie at a time", arg);
    } else {
      o->movie = arg;
    }
  }
  if (!o->movie) return UsageError(kName, "no movie named");
  // At least one output is required. The WAV path counts as one, so a run with only --wav decodes
  // every frame for its sound.
  if (!o->planes && !o->y4m && !o->rgb && !o->png && !o->wav.path) {
    return UsageError(kName, "nothing to write (use --planes, --y4m, --rgb, --png or --wav)");
  }
  if (const int status = CheckWavOptions(o->wav); status != EXIT_OK) return status;
  if (o->rgb && !o->format_name) return UsageError(kName, "--rgb needs --format NAME");
  if (!o->rgb && o->format_name) return UsageError(kName, "--format goes with --rgb");
  if (!o->rgb && o->changed_only) return UsageError(kName, "--changed-only goes with --rgb");
  int to_standard_output = 0;
  // Only these three outputs can be "-". The PNG pattern and the WAV path are not counted here.
  for (const char* out : {o->planes, o->y4m, o->rgb}) {
    if (out && std::strcmp(out, "-") == 0) ++to_standard_output;
  }
  if (to_standard_output > 1) return UsageError(kName, "only one output can go to standard output");
  return EXIT_OK;
}

// A file written by the tool: standard output for "-".
class Output {
 public:
  // The path is kept even when opening fails, so Close and path() still name the file. Standard
  // output is flushed by Close but never closed, because owned_ stays false.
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
    // Returns true when nothing was opened. Nulling file_ makes later calls, including the
    // destructor's, do nothing.
    if (!file_) return true;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (owned_ && std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
  }
  // The destructor ignores the result. Decode calls Close itself on the success path so that write
  // errors are reported.
  ~Output() { Close(); }
  std::FILE* file() const { return file_; }
  const char* path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  const char* path_ = "";
  bool owned_ = false;
};

int Fail(const char* movie, const std::string& message) {
  std::fprintf(stderr, "vorn %s: %s: %s\n", kName, movie, message.c_str());
  return EXIT_FAILED;
}

// Runs in this order: parse the options, open the movie, check it, open the copies and outputs,
// then step through frames 1 to last. Frames before `first` are decoded but not written, because
// each frame builds on the ones before it. Every failure returns EXIT_FAILED after ending the
// progress display. Outputs already written are left as they are.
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
  // The display option goes into the open flags at DISPLAY_OPTION_SHIFT. ParseOptions keeps it
  // within 0 to 7.
  uint32_t flags = OPEN_PENDING_RATE | (o.display_option << DISPLAY_OPTION_SHIFT);
  if (o.alpha) flags |= OPEN_ALPHA;
  if (o.grayscale) flags |= OPEN_GRAYSCALE;
  WavTrackOutput wav;
  // Prepare may add open flags for the sound track, so it must run before OpenMovie.
  if (o.wav.path) wav.Prepare(o.wav, &flags);
  VornMovie* movie = OpenMovie(o.movie, flags);
  if (!movie) return Fail(o.movie, LastError());
  // Closes the movie on every return below. The WAV path closes it early and nulls the pointer so
  // it is not closed twice.
  struct Closer {
    VornMovie* movie;
    ~Closer() { CloseMovie(movie); }
  } closer{movie};
  if (o.wav.path) {
    if (const std::string error = wav.Check(*movie); !error.empty()) return Fail(o.movie, error);
  }
  if (!movie->planes) return Fail(o.movie, "the picture is too large to decode");

  if (o.first > movie->frame_count) {
    return Fail(o.movie, "has only " + std::to_string(movie->frame_count) + " frames");
  }
  // Example: a 100-frame movie with --frames 90- decodes to frame 100. With --frames 120 it fails
  // above, as it does for any range on a movie without frames.
  const uint32_t last = o.last < movie->frame_count ? o.last : movie->frame_count;

  // The frame copies: --rgb in the chosen format (with --alpha the alpha plane takes the luma
  // role); PNG pictures in RGB order, with the alpha plane in their fourth byte when it is decoded.
  FrameCopy rgb_copy, png_copy;
  if (o.rgb &&
      !rgb_copy.Open(*movie, o.format,
                     (o.changed_only ? 0 : COPY_ALL) | (o.alpha ? COPY_ALPHA_AS_LUMA : 0))) {
    return Fail(o.movie, "not enough memory for the --rgb frame");
  }
  // The alpha plane has pixels only when it is decoded, so PNGs get a fourth byte only with
  // --alpha on a movie that has one.
  const bool png_alpha = movie->planes->buffers[0][PLANE_ALPHA].pixels != nullptr;
  if (o.png && !png_copy.Open(*movie, png_alpha ? PF_RGBA32 : PF_RGB24, COPY_ALL)) {
    return Fail(o.movie, "not enough memory for the PNG pictures");
  }

  Output planes_out, y4m_out, rgb_out;
  if (o.planes && !planes_out.Open(o.planes)) {
    return Fail(o.planes, std::string("cannot create: ") + std::strerror(errno));
  }
  if (o.y4m && !y4m_out.Open(o.y4m)) {
    return Fail(o.y4m, std::string("cannot create: ") + std::strerror(errno));
  }
  if (o.rgb && !rgb_out.Open(o.rgb)) {
    return Fail(o.rgb, std::string("cannot create: ") + std::strerror(errno));
  }
  if (o.y4m && !WriteY4mHeader(y4m_out.file(), *movie)) return Fail(o.y4m, "cannot write");

  Progress progress(
      kName, o.progress == 1 || (o.progress == -1 && platform::StandardErrorIsTerminal()), last);
  // Each frame goes through DecodeBegin, DecodeFrame and DecodeEnd, then its outputs are written,
  // then the next frame is advanced to. AdvanceFrame is skipped after the last frame, so the movie
  // is never stepped past it.
  for (uint32_t frame = 1; frame <= last; ++frame) {
    if (!DecodeBegin(movie, Clock())) {
      progress.Finish();
      return Fail(o.movie, "the movie's data ends before frame " + std::to_string(frame));
    }
    DecodeFrame(movie, kAllParts);
    DecodeEnd(Clock(), movie);
    // Copies of changed blocks build on the frames before, written or not.
    if (o.rgb && (o.changed_only || frame >= o.first) && !rgb_copy.Copy(movie)) {
      progress.Finish();
      return Fail(o.movie, "frame " + std::to_string(frame) + " was not copied");
    }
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
      if (o.rgb && std::fwrite(rgb_copy.data(), 1, rgb_copy.layout().bytes, rgb_out.file()) !=
                       rgb_copy.layout().bytes) {
        progress.Finish();
        return Fail(o.rgb, "cannot write");
      }
      if (o.png) {
        const CopyLayout& layout = png_copy.layout();
        std::string error;
        // The PNG copy is always complete, so it is made only for frames that are written.
        if (!png_copy.Copy(movie)) {
          progress.Finish();
          return Fail(o.movie, "frame " + std::to_string(frame) + " was not copied");
        }
        if (!WritePng(FormatName(o.png_pattern, frame), layout.width, layout.height, png_alpha,
                      png_copy.data(), &error)) {
          progress.Finish();
          return Fail(o.movie, error);
        }
      }
    }
    progress.Update(frame);
    if (frame < last) AdvanceFrame(movie);
  }
  progress.Finish();
  // Outputs are closed in order, and the first one that fails stops the run.
  if (!planes_out.Close()) return Fail(planes_out.path(), "cannot write");
  if (!y4m_out.Close()) return Fail(y4m_out.path(), "cannot write");
  if (!rgb_out.Close()) return Fail(rgb_out.path(), "cannot write");
  if (o.wav.path) {
    // Closing the movie completes the WAV file.
    wav.Flush(movie);
    CloseMovie(movie);
    closer.movie = nullptr;
    if (std::string error; !wav.Finish(&error)) return Fail(o.wav.path, error);
  }
  return EXIT_OK;
}

}  // namespace

// Registers the subcommand with its one-line summary, its entry point and its help text.
const Command kDecodeCommand = {"decode",
                                "decode frames to planes, YUV4MPEG2, pixel formats or PNG pictures",
                                Decode, DecodeHelp};

}  // namespace vorn::tool
