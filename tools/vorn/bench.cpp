// vorn bench: decodes frames of a movie held in memory, again and again for at least a second,
// writes nothing, and reports the decoding speed; optionally the speed of the frame copy into a
// pixel format and of the sound decoding.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sound/wav_driver.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/decode_rgb.h"

namespace vorn::tool {

namespace {

// Names the command in usage errors and in Fail's messages.
constexpr const char* kName = "bench";
// Each measurement repeats the frames until it has run this long.
constexpr double kMinimumSeconds = 1.0;

void BenchHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn bench MOVIE [OPTIONS]\n"
               "Decode the frames of MOVIE from memory, writing nothing, repeated for at least\n"
               "a second, and print the speed:\n"
               "  N frames, X ms per frame, Y frames per second, Z ns per pixel\n"
               "(pixels of the picture, chroma and alpha not counted).\n\n"
               "Options:\n"
               "  --frames A-B          time frames A to B only (also A- and A); the frames\n"
               "                        before A are decoded untimed before each round\n"
               "  --threads 1|2         decode on one thread (default), or split each frame\n"
               "                        the player's way: luma on this thread, chroma, alpha\n"
               "                        and sound on a second thread that lives for the run\n"
               "  --convert FORMAT      also copy each frame whole into pixel format FORMAT (as\n"
               "                        for vorn decode --format) and print the copy's speed\n"
               "  --sound               also decode the first sound track and print how many\n"
               "                        times faster than real time its sound decodes\n\n"
               "Exit status: 0 done, 1 the movie failed, 2 usage error.\n");
}

// first..last default to the whole movie; a `last` of 0xFFFFFFFF is clamped to the frame count in
// Bench.
struct Options {
  const char* movie = nullptr;
  uint32_t first = 1, last = 0xFFFFFFFFu;
  uint32_t threads = 1;
  const char* convert_name = nullptr;
  uint32_t convert_format = 0;
  bool sound = false;
};

int ParseOptions(int argc, char** argv, Options* o, bool* help) {
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    const char* text = nullptr;
    // Takes the next argument as the option's value and advances `i` past it; a missing value
    // leaves `text` null, which UsageError gets as is.
    auto value = [&] {
      text = i + 1 < argc ? argv[++i] : nullptr;
      return text != nullptr;
    };
    if (IsHelp(arg)) {
      *help = true;
      return EXIT_OK;
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (!value() || !ParseRange(text, RANGE_OPEN_END | RANGE_SINGLE, &o->first, &o->last)) {
        return UsageError(kName, "--frames needs A-B with 1 <= A <= B", text);
      }
    } else if (std::strcmp(arg, "--threads") == 0) {
      if (!value() || !ParseNumber(text, 1, 2, &o->threads)) {
        return UsageError(kName, "--threads needs 1 or 2", text);
      }
    } else if (std::strcmp(arg, "--convert") == 0) {
      if (!value()) return UsageError(kName, "--convert needs a pixel format name");
      if (!ParsePixelFormat(text, &o->convert_format)) {
        const std::string message =
            std::string("unknown pixel format (use ") + kPixelFormatNames + ")";
        return UsageError(kName, message.c_str(), text);
      }
      o->convert_name = text;
    } else if (std::strcmp(arg, "--sound") == 0) {
      o->sound = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unknown option", arg);
    } else if (o->movie) {
      return UsageError(kName, "only one movie at a time", arg);
    } else {
      o->movie = arg;
    }
  }
  if (!o->movie) return UsageError(kName, "no movie named");
  return EXIT_OK;
}

using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

// The second decode thread of --threads 2: decodes DECODE_PART_OTHER of each frame it is handed
// while the caller decodes the luma.
class OtherPartWorker {
 public:
  // The thread is created suspended and started only in the body, after both events exist and
  // every member is set, so Run never sees an unset event.
  OtherPartWorker()
      : wake_(platform::MakeEvent()),
        done_(platform::MakeEvent()),
        thread_(platform::MakeSuspendedThread(&OtherPartWorker::Main, this, 0)) {
    platform::StartThread(thread_);
  }
  ~OtherPartWorker() {
    // `stop_` is set before the wake, so the woken Run returns instead of decoding a null movie;
    // the thread is joined before the events it waits on are destroyed.
    stop_.store(true);
    platform::SignalEvent(wake_);
    platform::WaitThread(thread_, platform::WAIT_FOREVER);
    platform::CloseThread(thread_);
    platform::DestroyEvent(wake_);
    platform::DestroyEvent(done_);
  }
  void Start(VornMovie* movie) {
    // The movie is stored before the signal, so the worker reads it only after it wakes.
    movie_.store(movie);
    platform::SignalEvent(wake_);
  }
  // Each Start must be matched by one Wait before the movie is touched again.
  void Wait() { platform::WaitEvent(done_, platform::WAIT_FOREVER); }

 private:
  static uint32_t Main(void* self) {
    static_cast<OtherPartWorker*>(self)->Run();
    return 0;
  }
  void Run() {
    for (;;) {
      platform::WaitEvent(wake_, platform::WAIT_FOREVER);
      if (stop_.load()) return;
      // exchange hands over the movie and clears the slot for the next Start.
      DecodeFrame(movie_.exchange(nullptr), DECODE_PART_OTHER);
      platform::SignalEvent(done_);
    }
  }

  platform::Event* wake_;  // auto-reset: each Start wakes the worker once
  platform::Event* done_;
  std::atomic<VornMovie*> movie_{nullptr};
  std::atomic<bool> stop_{false};
  platform::Thread* thread_;
};

// `frames` counts the timed frames of all rounds; `copy_seconds` grows only when a copy is made.
struct Timing {
  uint64_t frames = 0;
  double decode_seconds = 0;
  double copy_seconds = 0;
};

// Decodes frame `frame` (its packet loaded) on one or two threads.
bool DecodeOne(VornMovie* movie, OtherPartWorker* worker) {
  // The stepping refuses to decode the frame it decoded last (the player never needs that); a
  // round of one frame decodes it again on purpose.
  if (movie->last_decoded_frame == movie->current_frame) movie->last_decoded_frame = 0;
  // False when the frame's data cannot be had. DecodeEnd runs only after Wait, so both halves of
  // the frame are done before it.
  if (!DecodeBegin(movie, 0)) return false;
  if (worker) {
    worker->Start(movie);
    DecodeFrame(movie, DECODE_PART_LUMA);
    worker->Wait();
  } else {
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
  }
  DecodeEnd(0, movie);
  return true;
}

// Rounds of frames first..last (the frames before first decoded untimed) until the decoding has
// taken kMinimumSeconds. False when a frame's data cannot be had.
bool Measure(VornMovie* movie, uint32_t first, uint32_t last, OtherPartWorker* worker,
             FrameCopy* copy, bool feed_sound, Timing* timing) {
  // Always at least one round, each over the whole range, so `frames` is a multiple of its length:
  // ten frames at 30 ms each take 0.3 s per round, so four rounds run and 40 frames are counted.
  while (timing->decode_seconds < kMinimumSeconds) {
    // Each round restarts at frame 1; the frames before `first` are decoded, but their time is not
    // counted.
    for (uint32_t frame = 1; frame < first; ++frame) {
      GoToFrame(movie, frame);
      if (!DecodeOne(movie, worker)) return false;
    }
    for (uint32_t frame = first; frame <= last; ++frame) {
      // The decode time covers GoToFrame and the decode. The copy is timed from `decoded` on its
      // own, and sound feeding falls outside both clocks.
      const Steady::time_point start = Steady::now();
      GoToFrame(movie, frame);
      if (!DecodeOne(movie, worker)) return false;
      const Steady::time_point decoded = Steady::now();
      timing->decode_seconds += Seconds(decoded - start).count();
      if (copy) {
        if (!copy->Copy(movie)) return false;
        timing->copy_seconds += Seconds(Steady::now() - decoded).count();
      }
      if (feed_sound) FeedSound(movie);
    }
    timing->frames += last - first + 1;
  }
  return true;
}

// For example, 300 frames in 1.5 s give 5.000 ms per frame and 200.0 frames per second, and at
// 320x240 (76800 pixels) 65.10 ns per pixel.
void PrintSpeed(const char* label, uint64_t frames, double seconds, uint64_t pixels) {
  const double per_frame = seconds / static_cast<double>(frames);
  std::printf(
      "%s%" PRIu64 " frames, %.3f ms per frame, %.1f frames per second, %.2f ns per pixel\n", label,
      frames, per_frame * 1e3, 1.0 / per_frame, per_frame * 1e9 / static_cast<double>(pixels));
}

// Prints the message to standard error and gives EXIT_FAILED, the status 1 that the help names.
int Fail(const char* movie, const std::string& message) {
  std::fprintf(stderr, "vorn %s: %s: %s\n", kName, movie, message.c_str());
  return EXIT_FAILED;
}

// Opens the movie preloaded, with the sound track `track_id` playing into `wav` when given.
VornMovie* OpenPreloaded(const char* name, WavOutput* wav, uint32_t track_id) {
  SetOpenFrameRate(0, 0);
  // OPEN_PRELOAD holds the movie in memory, as the help promises, so no file reads fall inside the
  // timings.
  uint32_t flags = OPEN_PENDING_RATE | OPEN_PRELOAD | OPEN_NO_READ_THREAD;
  if (wav) {
    // With a WAV output, its driver is selected and only `track_id` is asked for, so that track's
    // sound is decoded.
    WavSoundEntry(wav);
    SelectSoundDriver(WavSoundEntry);
    SetOpenTracks(1, &track_id);
    flags |= OPEN_PENDING_TRACKS;
  }
  return OpenMovie(name, flags);
}

// Closes the movie on every early return; `movie` is set to null when the movie is closed by hand
// for the sound run.
struct MovieCloser {
  VornMovie* movie;
  ~MovieCloser() {
    if (movie) CloseMovie(movie);
  }
};

int Bench(int argc, char** argv) {
  Options o;
  bool help = false;
  if (const int status = ParseOptions(argc, argv, &o, &help); status != EXIT_OK) return status;
  if (help) {
    BenchHelp(stdout);
    return EXIT_OK;
  }
  VornMovie* movie = OpenPreloaded(o.movie, nullptr, 0);
  if (!movie) return Fail(o.movie, LastError());
  MovieCloser closer{movie};
  // A null `planes` means the picture was too large to decode, so there is nothing to time.
  if (!movie->planes) return Fail(o.movie, "the picture is too large to decode");
  // Only `first` can be past the end; `last` is clamped instead: "--frames 5-" on a 20-frame movie
  // times frames 5 to 20.
  if (o.first > movie->frame_count) {
    return Fail(o.movie, "has only " + std::to_string(movie->frame_count) + " frames");
  }
  const uint32_t last = o.last < movie->frame_count ? o.last : movie->frame_count;
  // Counts the decoded picture's pixels; the copy's speed uses its own layout's size instead.
  const uint64_t pixels = uint64_t{movie->decode_width} * movie->decode_height;
  uint32_t slot = 0;
  // Finds the first track whose format says it has sound; `slot == track_count` means there is
  // none, which fails only when --sound was asked for.
  while (slot < movie->track_count && !TrackHasSound(movie->track_tables[TABLE_FORMAT][slot])) {
    ++slot;
  }
  if (o.sound && slot == movie->track_count) return Fail(o.movie, "has no sound track");

  std::unique_ptr<OtherPartWorker> worker;
  // One worker serves both measurements, and it is joined when `worker` goes out of scope.
  if (o.threads == 2) worker = std::make_unique<OtherPartWorker>();
  FrameCopy copy;
  if (o.convert_name && !copy.Open(*movie, o.convert_format, COPY_ALL)) {
    return Fail(o.movie, "not enough memory for the --convert frame");
  }
  Timing picture;
  if (!Measure(movie, o.first, last, worker.get(), o.convert_name ? &copy : nullptr, false,
               &picture)) {
    return Fail(o.movie, "the movie's data ends early");
  }
  PrintSpeed("", picture.frames, picture.decode_seconds, pixels);
  if (o.convert_name) {
    const CopyLayout& layout = copy.layout();
    char label[64];
    std::snprintf(label, sizeof label, "copy to %s: ", o.convert_name);
    PrintSpeed(label, picture.frames, picture.copy_seconds, uint64_t{layout.width} * layout.height);
  }
  if (!o.sound) return EXIT_OK;

  // The sound: the same frames again with the first sound track decoded (and fed to a WAV driver
  // writing to the null device); the sound's share is the difference of the two decoding times.
  const uint32_t rate_num = movie->file_rate_num, rate_den = movie->file_rate_den;
  const uint32_t track_id = movie->track_tables[TABLE_ID][slot];
  // The picture timing was taken without sound; reopening with the track gives a run whose only
  // difference is the sound decoding.
  CloseMovie(movie);
  closer.movie = nullptr;
  WavOutput wav;
#ifdef _WIN32
  wav.path = "NUL";
#else
  wav.path = "/dev/null";
#endif
  movie = OpenPreloaded(o.movie, &wav, track_id);
  if (!movie) return Fail(o.movie, LastError());
  closer.movie = movie;
  // Any count other than 1 means the track asked for was not opened for decoding.
  if (movie->open_track_count != 1) return Fail(o.movie, "its sound track cannot be decoded");
  Timing with_sound;
  if (!Measure(movie, o.first, last, worker.get(), nullptr, true, &with_sound)) {
    return Fail(o.movie, "the movie's data ends early");
  }
  const double frames = static_cast<double>(with_sound.frames);
  // For example, 150 frames at 25/1 give 6 s; a rate of 0 gives 0 s.
  const double sound_seconds =
      rate_num ? frames * rate_den / rate_num : 0.0;  // the sound's playing time
  // The picture-only time per frame, times this run's frame count, is taken away: 2.0 s over 400
  // frames is 5 ms per frame, so 300 frames taking 1.8 s leave 0.3 s for the sound, and 12 s of
  // sound at 25 frames per second give "40 times real time". A difference of 0 or less prints 0.
  const double decode_seconds =
      with_sound.decode_seconds -
      picture.decode_seconds / static_cast<double>(picture.frames) * frames;
  std::printf("sound: %.1f s of sound, %.3f ms per frame, %.0f times real time\n", sound_seconds,
              decode_seconds / frames * 1e3,
              decode_seconds > 0 ? sound_seconds / decode_seconds : 0.0);
  return EXIT_OK;
}

}  // namespace

// Registers the command under the name "bench", with its one-line summary, its entry point and its
// help printer.
const Command kBenchCommand = {"bench", "measure decoding speed (frames, copies, sound)", Bench,
                               BenchHelp};

}  // namespace vorn::tool
