#pragma once
// vorn decode --wav OUT [--track ID]: the sound one track's packets decode to, written through the
// library's WAV sound driver while the frames are decoded.
#include <cstdint>
#include <string>

#include "core/movie.h"
#include "sound/wav_driver.h"

namespace vorn::tool {

struct WavOptions {
  const char* path = nullptr;   // --wav OUT
  const char* track = nullptr;  // --track ID as given
  uint32_t track_id = 0;
};

// Help lines of the two options.
extern const char* const kWavHelp;

// Takes argv[*i] when it is --wav or --track (moving *i past the value) and returns true; *status
// is then EXIT_OK or a usage error's status (the error reported). False for any other argument.
bool TakeWavOption(int argc, char** argv, int* i, WavOptions* options, int* status);
// After all arguments: --track needs --wav. Returns EXIT_OK or the usage error's status.
int CheckWavOptions(const WavOptions& options);

// The WAV output of one decode run.
class WavTrackOutput {
 public:
  WavTrackOutput() = default;
  WavTrackOutput(const WavTrackOutput&) = delete;  // the driver keeps the output's address
  WavTrackOutput& operator=(const WavTrackOutput&) = delete;
  // Before the movie is opened: the WAV driver writes to the file, and the open asks for the track
  // (OPEN_PENDING_TRACKS is added to the open flags).
  void Prepare(const WavOptions& options, uint32_t* open_flags);
  // After the open: empty when the track plays into the file, else why it does not.
  std::string Check(const VornMovie& movie) const;
  // After the last frame: hands the sound still queued to the file.
  void Flush(VornMovie* movie);
  // After the movie is closed (which completes the file): false with the reason when the file is
  // incomplete.
  bool Finish(std::string* error) const;

 private:
  WavOptions options_;
  WavOutput output_;
};

}  // namespace vorn::tool
