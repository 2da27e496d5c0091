#pragma once
// A simulated sound driver for tests: the null driver's devices, which play the submitted buffers
// in library-clock time at a chosen speed and run dry when they are not fed, recording every byte
// they were handed and every call. Together with a hand-driven clock and a movie whose tracks carry
// real sound packets it lets tests play a movie with sound.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "core/movie.h"
#include "encode/movie_writer.h"
#include "sound/null_driver.h"

namespace vorn::test {

// How the next devices behave (process-wide, like a real sound system).
using FakeDeviceOptions = NullDeviceOptions;

// What one device was asked and did. Kept after the track is closed, until ResetFakeDevices.
struct FakeDevice {
  FakeDeviceOptions options;
  const VornMovie* movie = nullptr;
  uint32_t sample_rate = 0, bits = 0, channels = 0, buffer_bytes = 0;
  std::vector<uint8_t> played;  // every submitted byte, in order
  struct Submit {
    uint32_t bytes;
    int32_t frame;  // the movie's current frame at the time
  };
  std::vector<Submit> submits;
  uint32_t pause_calls = 0, set_on_calls = 0, underruns = 0;
  bool paused = false, closed = false;

  uint32_t BytesPerSecond() const { return sample_rate * channels * bits / 8; }
};

void SetFakeDeviceOptions(const FakeDeviceOptions& options);
// The driver's entry.
SoundOpenTrackFn FakeSoundEntry(void* argument);
// Devices opened since the last reset, in open order.
const std::vector<std::unique_ptr<FakeDevice>>& FakeDevices();
void ResetFakeDevices();
// The device behind an open track.
FakeDevice* DeviceOf(SoundTrack* track);

// The library clock driven by hand while the object lives (starting at `start` ms).
class HandClock {
 public:
  explicit HandClock(uint32_t start = 100000);
  ~HandClock();
  HandClock(const HandClock&) = delete;
  HandClock& operator=(const HandClock&) = delete;
  void Advance(uint32_t ms);
  uint32_t Now() const;
};

// The application's routine for one frame on a hand-moved clock: idles until the frame is due,
// completes its decode, advances and decodes the next one; with `copy` it also copies the
// completed frame. After the last frame it only completes.
void PlayFrameOnHandClock(VornMovie* movie, HandClock& clock, bool copy);

// Idles `ms` milliseconds on the hand-moved clock: the devices keep being fed, nothing is decoded.
void IdleOnHandClock(VornMovie* movie, HandClock& clock, uint32_t ms);
// Moves the hand clock of the living HandClock.
void AdvanceHandClock(uint32_t ms);

// A movie whose tracks carry real sound: every frame holds one block of random coefficients per
// track, of which the packet hands out `frame_bytes` bytes (default: the track's sound for one
// frame period, in whole sample frames). Picture packets are empty planes.
struct SoundMovieOptions {
  uint32_t frames = 50;
  uint32_t rate_num = 25, rate_den = 1;
  std::vector<WriterTrack> tracks = {{0, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0}};
  uint32_t frame_bytes = 0;
  uint32_t seed = 1;
};
// buffer_hint 0 in a track becomes half a second of its 16-bit sound.
MovieSpec SoundMovieSpec(const SoundMovieOptions& options);
// The 16-bit PCM that DecodeAudioPacket makes of track `t`'s packets, frame after frame.
std::vector<uint8_t> DecodedTrackPcm(const MovieSpec& spec, uint32_t t);
// The 16-bit PCM as an 8-bit device gets it: each sample's high byte + 128.
std::vector<uint8_t> EightBitPcm(const std::vector<uint8_t>& pcm16);

}  // namespace vorn::test
