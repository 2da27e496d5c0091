// vorn decode --wav: one track's decoded sound, through the WAV sound driver.
#include "tools/vorn/decode_wav.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "base/format.h"
#include "core/sound_feed.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"

namespace vorn::tool {

namespace {

// Command name passed to every UsageError call in this file.
constexpr const char* kName = "decode";

std::string IdText(uint32_t id) {
  char text[32];
  // PRIu32 keeps the format right whatever type uint32_t is; 32 bytes hold any 32-bit value.
  std::snprintf(text, sizeof text, "%" PRIu32, id);
  return text;
}

}  // namespace

const char* const kWavHelp =
    "  --wav OUT             the sound of one track as a 16-bit PCM WAV file at the\n"
    "                        track's sample rate and channels (an 8-bit track too):\n"
    "                        what the decoder made of every decoded frame's packet\n"
    "                        (the frames before --frames A included), in order\n"
    "  --track ID            the track for --wav by its id, decimal or 0x-hex\n"
    "                        (default 0)\n";

bool TakeWavOption(int argc, char** argv, int* i, WavOptions* options, int* status) {
  const char* arg = argv[*i];
  *status = EXIT_OK;
  if (std::strcmp(arg, "--wav") == 0) {
    if (*i + 1 >= argc) {
      *status = UsageError(kName, "--wav needs an output file");
    } else {
      options->path = argv[++*i];
      if (std::strcmp(options->path, "-") == 0) {
        *status = UsageError(kName, "--wav needs a file (its header is completed at the end)");
      }
    }
    return true;
  }
  if (std::strcmp(arg, "--track") == 0) {
    const char* text = *i + 1 < argc ? argv[++*i] : nullptr;
    // The raw text is kept so CheckWavOptions can tell whether --track was given at all, whatever
    // its value.
    options->track = text;
    if (!ParseId(text, &options->track_id)) {
      *status = UsageError(kName, "--track needs a 32-bit id, decimal or 0x-hex", text);
    }
    return true;
  }
  return false;
}

int CheckWavOptions(const WavOptions& options) {
  // A --wav without --track is fine: track_id stays 0.
  if (options.track && !options.path) return UsageError(kName, "--track goes with --wav");
  return EXIT_OK;
}

void WavTrackOutput::Prepare(const WavOptions& options, uint32_t* open_flags) {
  options_ = options;
  output_ = WavOutput{};
  output_.path = options_.path;
  // Hands the driver the address of output_, which is why the class cannot be copied; output_ is
  // reset first so a previous run's failure does not carry over.
  WavSoundEntry(&output_);
  SelectSoundDriver(WavSoundEntry);
  SetOpenTracks(1, &options_.track_id);
  *open_flags |= OPEN_PENDING_TRACKS;
}

std::string WavTrackOutput::Check(const VornMovie& movie) const {
  // One open track means the asked track plays; every other result is diagnosed below.
  if (movie.open_track_count == 1) return "";
  const std::string id = IdText(options_.track_id);
  uint32_t slot = 0;
  while (slot < movie.track_count && movie.track_tables[TABLE_ID][slot] != options_.track_id) {
    ++slot;
  }
  if (slot == movie.track_count) {
    if (movie.track_count == 0) return "no sound track with id " + id + " (the movie has none)";
    std::string ids;
    // At most 16 ids are listed, with ", ..." after them when there are more.
    for (uint32_t t = 0; t < movie.track_count && t < 16; ++t) {
      ids += (t ? ", " : "") + IdText(movie.track_tables[TABLE_ID][t]);
    }
    if (movie.track_count > 16) ids += ", ...";
    return "no sound track with id " + id + " (the movie's track ids: " + ids + ")";
  }
  const uint32_t format = movie.track_tables[TABLE_FORMAT][slot];
  if (!TrackHasSound(format)) return "sound track " + id + " carries no sound";
  // The file failure is checked after the track's own faults, so a missing or silent track is
  // reported even when the file could not be made.
  if (output_.failed) {
    return std::string("cannot create ") + options_.path + ": " +
           (output_.error ? std::strerror(output_.error) : "unknown error");
  }
  // The rate that the buffer check and the zero test below use, derived from the track's format
  // and from the movie's and the file's rates.
  const uint32_t rate = SoundPlaybackRate(TrackRate(format), movie.rate_num, movie.rate_den,
                                          movie.file_rate_num, movie.file_rate_den);
  if (!TrackBufferFits(TrackBufferBytes(movie.track_tables[TABLE_BUFFER_HINT][slot]), format,
                       rate)) {
    return "sound track " + id + " cannot be played: its sound buffer holds more than two seconds";
  }
  if (rate == 0) return "sound track " + id + " cannot be played: its sample rate is 0";
  // Reached only when the track exists, carries sound, the file opened, the buffer fits and the
  // rate is nonzero.
  return "sound track " + id + " cannot be played (out of memory)";
}

void WavTrackOutput::Flush(VornMovie* movie) {
  FeedSound(movie);
}

bool WavTrackOutput::Finish(std::string* error) const {
  if (!output_.failed) return true;
  // EFBIG is told apart from other errors; an error of 0 reads as unknown.
  if (output_.error == EFBIG) {
    *error = "the sound is too long for a WAV file";
  } else {
    *error = std::string("cannot write: ") +
             (output_.error ? std::strerror(output_.error) : "unknown error");
  }
  return false;
}

}  // namespace vorn::tool
