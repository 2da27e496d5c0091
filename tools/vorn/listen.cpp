// vorn listen: plays one sound track of a movie on a sound driver, in time, while the frames are
// decoded (no picture is shown), so that a person can hear it.
#include <cinttypes>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "platform/time.h"
#include "sound/sound_drivers.h"
#include "sound/wav_driver.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/decode_wav.h"
#include "core/decode_frame.h"

namespace vorn::tool {
namespace {

// Serves both as the prefix of every message and as the command's name in its table entry.
constexpr const char* kName = "listen";
// After the last frame the devices get this long to play what they hold.
constexpr uint32_t kDrainMs = 1500;

void ListenHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn listen MOVIE [--track ID] [--driver NAME] [--out FILE]\n"
               "Play one sound track of MOVIE on a sound driver in real time while its frames\n"
               "are decoded (no picture is shown), then report the device's measured rate.\n\n"
               "  --track ID     the track by its id, decimal or 0x-hex (default 0)\n"
               "  --driver NAME  the sound driver (default: the first):\n");
  // The help text lists the drivers from the driver registry, so it shows exactly the drivers this
  // build offers.
  for (const SoundDriverInfo& d : SoundDriverList()) {
    std::fprintf(out, "                   %-8s %s\n", d.name, d.description);
  }
  std::fprintf(out,
               "  --out FILE     the file the wav driver writes\n\n"
               "Exit status: 0 played, 1 the movie or track could not be played, 2 usage error.\n");
}

void Sleep(uint32_t ms) {
  platform::SleepMs(ms);
}

// Idles until the next frame is due; the stepping calls feed the devices meanwhile.
void WaitForFrame(VornMovie* movie) {
  while (ShouldWait(movie)) Sleep(1);
}

// Parses the arguments, selects the sound driver and opens the movie with the chosen track. It
// then steps through every frame in real time, drains the device and prints the timing and the
// measured rate.
int Listen(int argc, char** argv) {
  const char* path = nullptr;
  const char* driver_name = nullptr;
  const char* out = nullptr;
  uint32_t track_id = 0;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelp(arg)) {
      ListenHelp(stdout);
      return EXIT_OK;
    }
    if (std::strcmp(arg, "--track") == 0) {
      // A missing value and an id ParseId refuses give the same error; the value is consumed only
      // when it parses.
      if (i + 1 >= argc || !ParseId(argv[i + 1], &track_id)) {
        return UsageError(kName, "--track needs a 32-bit id, decimal or 0x-hex");
      }
      ++i;
    } else if (std::strcmp(arg, "--driver") == 0) {
      if (i + 1 >= argc) return UsageError(kName, "--driver needs a name");
      driver_name = argv[++i];
    } else if (std::strcmp(arg, "--out") == 0) {
      if (i + 1 >= argc) return UsageError(kName, "--out needs a file");
      out = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unknown option", arg);
    } else if (!path) {
      path = arg;
    } else {
      return UsageError(kName, "only one movie", arg);
    }
  }
  if (!path) return UsageError(kName, "no movie named");
  // Without --driver the first driver in the list is used.
  const SoundDriverInfo* driver =
      driver_name ? FindSoundDriver(driver_name) : &SoundDriverList().front();
  if (!driver) return UsageError(kName, "no such sound driver", driver_name);
  // The wav driver is recognised by its entry point, and --out must be given exactly when that
  // driver is chosen.
  const bool wav = driver->entry == WavSoundEntry;
  if (wav != (out != nullptr)) {
    return UsageError(kName,
                      wav ? "the wav driver needs --out FILE" : "--out goes with the wav driver");
  }

  WavOutput output{};
  output.path = out;
  // The output description reaches the wav driver before selection; output stays in scope past
  // CloseMovie, where its failed and error fields are read.
  if (wav) WavSoundEntry(&output);
  if (!SelectSoundDriver(driver->entry)) {
    std::fprintf(stderr, "vorn %s: the %s sound driver cannot play here (no sound device)\n", kName,
                 driver->name);
    return EXIT_FAILED;
  }
  // The chosen track id is set before OpenMovie; open_track_count tells afterwards whether that
  // track could be opened.
  SetOpenTracks(1, &track_id);
  // Taken before opening, so device_ms covers the whole time the movie is open, drain included.
  const uint32_t open_time = Clock();
  VornMovie* movie = OpenMovie(path, OPEN_PENDING_TRACKS);
  if (!movie) {
    std::fprintf(stderr, "vorn %s: %s: %s\n", kName, path, LastError());
    return EXIT_FAILED;
  }
  // Any count other than one means the track is not in the movie or cannot play on this driver.
  if (movie->open_track_count != 1) {
    std::fprintf(stderr, "vorn %s: %s: sound track %" PRIu32 " cannot be played on the %s driver\n",
                 kName, path, track_id, driver->name);
    CloseMovie(movie);
    return EXIT_FAILED;
  }

  // The rate measured while the device plays steadily: before the movie's last three quarters of
  // a second, where the rest of the sound is handed over as fast as the device takes it.
  uint32_t steady_speed = SPEED_FACTOR_ONE;
  const uint32_t start = Clock();
  // The first frame is started before the loop; when DecodeBegin returns false nothing is decoded,
  // but the loop still waits for the frame and ends it.
  if (DecodeBegin(movie, start)) DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
  for (;;) {
    WaitForFrame(movie);
    DecodeEnd(Clock(), movie);
    // The loop stops after the last frame or when input ends early.
    if (movie->decoded_count >= movie->frame_count || movie->end_of_input) break;
    // Values after tail_frame are not sampled, so steady_speed keeps the last one from before it.
    if (movie->current_frame <= movie->tracks[0].tail_frame) {
      steady_speed = movie->tracks[0].speed_factor;
    }
    AdvanceFrame(movie);
    if (DecodeBegin(movie, Clock())) DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
  }
  const SoundTrack& track = movie->tracks[0];
  // ShouldWait is called for its side effect of feeding the devices, and its result is ignored;
  // the drain runs a fixed 1500 rounds of a 1 ms sleep.
  for (uint32_t waited = 0; waited < kDrainMs; ++waited) {
    ShouldWait(movie);
    Sleep(1);
  }
  // These are read while the movie is still open; after CloseMovie neither movie nor track is
  // used.
  const uint32_t sample_rate = track.sample_rate;
  const uint32_t speed = steady_speed;
  const uint32_t skips = movie->sound_skips;
  const uint32_t frames = movie->decoded_count;
  CloseMovie(movie);
  const uint32_t device_ms = Clock() - open_time;

  std::printf("played %" PRIu32 " frames in %" PRIu32 " ms on the %s driver, %" PRIu32
              " sound skips\n",
              frames, Clock() - start - kDrainMs, driver->name, skips);
  std::printf("devices open for %" PRIu32 " ms\n", device_ms);
  // An unchanged speed means nothing was measured, and a zero speed is skipped because it is the
  // divisor below.
  if (speed != SPEED_FACTOR_ONE && speed != 0) {
    // Measured rate is nominal * 65536 / speed, e.g. 48000 * 65536 / 65600 is about 47953.2 Hz,
    // printed as -0.098 %.
    const double measured = static_cast<double>(sample_rate) * 65536.0 / speed;
    std::printf("device rate %.1f Hz measured, %" PRIu32 " Hz nominal (%+.3f %%)\n", measured,
                sample_rate, (measured / sample_rate - 1.0) * 100.0);
  } else {
    std::printf("device rate not measured (%" PRIu32 " Hz nominal)\n", sample_rate);
  }
  // A wav write failure gives exit status 1 even though the report has been printed; an error code
  // of 0 prints "unknown error".
  if (wav && output.failed) {
    std::fprintf(stderr, "vorn %s: cannot write %s: %s\n", kName, out,
                 output.error ? std::strerror(output.error) : "unknown error");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

// extern gives this const object external linkage, so it can be referred to from other files.
extern const Command kListenCommand = {kName, "play a movie's sound track on a sound driver",
                                       Listen, ListenHelp};

}  // namespace vorn::tool
