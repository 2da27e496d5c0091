#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vorn {

struct VornMovie;
struct AudioTrackDecoder;
struct SoundTrack;

// The operations a sound driver installs into every track it opens. The movie core's feed
// routine is the only caller of the first three; all of them run under the movie's sound client
// mutex.
struct SoundDriver {
  // 1 if a device buffer can be filled now (the driver chooses it), 0 if not.
  int32_t (*SoundReady)(SoundTrack* track);
  // 1 and the chosen buffer's address and size in bytes, or 0 when no buffer was chosen.
  int32_t (*SoundGetBuffer)(SoundTrack* track, uint8_t** buffer, uint32_t* size);
  // Hands the chosen buffer, filled with `bytes` bytes, to the device; 1 if accepted.
  int32_t (*SoundSubmit)(SoundTrack* track, uint32_t bytes);
  // Volume 0 ... 65536 (65536 = full).
  void (*SoundSetVolume)(SoundTrack* track, uint32_t volume);
  // Pan 0 ... 65536 (32768 = centre, 0 = left only, 65536 = right only).
  void (*SoundSetPan)(SoundTrack* track, uint32_t pan);
  // Nonzero pauses the device, zero resumes it; returns the paused state.
  int32_t (*SoundPause)(SoundTrack* track, int32_t pause);
  // 1 reopens a closed device, 0 closes it but keeps the record, other values only report;
  // returns the device_on state.
  int32_t (*SoundSetOn)(SoundTrack* track, int32_t on);
  // Closes the device and frees the driver's memory.
  void (*SoundCloseTrack)(SoundTrack* track);
  // Optional (only some drivers fill them; no caller in the player uses them): a speaker
  // assignment and per-speaker volumes, up to eight entries each.
  int32_t (*SoundSetSpeakers)(SoundTrack* track, const uint32_t* speakers, uint32_t count);
  int32_t (*SoundSetSpeakerVolumes)(SoundTrack* track, const uint32_t* volumes, uint32_t count);
  // Optional: bytes of sound (at the device's format) handed to the device and not played yet, 0
  // once it has played everything; the player waits for it after a movie's last frame.
  uint32_t (*SoundHeldBytes)(SoundTrack* track);
};

// Bytes reserved inside every SoundTrack for the driver's private state.
inline constexpr size_t SOUND_DRIVER_STATE_BYTES = 256;

// One record per played track, inside the movie's track array. The driver's SoundOpenTrack
// clears the whole record, fills the driver part, and the movie core fills its own part after.
//
// The ring holds 16-bit PCM as decoded. The decoder (DecodeAudioPacket) advances `ring_write`
// and the feed routine advances `ring_read`, possibly on different threads: both pointers are
// published with std::atomic_ref (release on store, acquire on load). write == read means empty.
struct SoundTrack {
  // Ring fields (movie core).
  uint8_t* ring_write;       // next byte the decoder writes
  uint32_t block_allowance;  // movie core bookkeeping: the decoder's largest block output + 128
  uint32_t ring_size;        // ring_end - ring_start
  uint8_t* ring_start;
  uint8_t* ring_end;
  AudioTrackDecoder* decoder;
  uint8_t* ring_read;   // next byte the feed routine hands to the driver
  uint32_t track_rate;  // the track's own sample rate

  // Shared fields.
  uint32_t sample_rate;       // driver: device sample rate
  uint32_t bits_per_sample;   // driver: 8 or 16
  uint32_t channels;          // driver: 1 or 2
  uint32_t feed_unit;         // driver: bytes of 16-bit ring data that fill one device buffer
  uint32_t alignment_mask;    // driver may set; the core replaces 0 with all ones
  uint32_t device_on;         // driver: 1 while the device is open
  int32_t latency_ms;         // driver: its own delay in milliseconds
  uint32_t speed_factor;      // driver: 16.16 nominal rate / measured rate; 0x10000 = 1.0
  int32_t tail_frame;         // core: frame after which the track is in its last 3/4 second
  uint32_t core_word;         // core: its own use
  uint32_t lead_bytes;        // core: bytes of 16-bit audio for the sound lead
  uint32_t no_sound_service;  // driver: 1 = the movie needs no sound service thread
  uint32_t starved;           // driver sets, core reads and clears: the device ran out of data
  uint32_t eight_bit;         // core: 1 when the device runs at 8 bits per sample

  // The driver's private state (see DriverState).
  alignas(8) uint8_t driver_state[SOUND_DRIVER_STATE_BYTES];

  // The driver's operations.
  SoundDriver driver;
};

static_assert(std::is_trivially_copyable_v<SoundTrack> && std::is_standard_layout_v<SoundTrack>);

// The driver's private state record inside a track. A driver's state must be a plain record that
// fits the reserved area; a zeroed record is its initial state.
template <typename State>
State* DriverState(SoundTrack* track) {
  static_assert(sizeof(State) <= SOUND_DRIVER_STATE_BYTES, "driver state too large");
  static_assert(alignof(State) <= 8, "driver state over-aligned");
  static_assert(std::is_trivially_copyable_v<State> && std::is_standard_layout_v<State>);
  return reinterpret_cast<State*>(track->driver_state);
}

// What a driver reads of the movie it opens a track for: its frame count and played frame rate
// (0/0 when it has none), the movie record's leading words at these offsets. The movie record
// checks that its fields sit there.
struct MovieSoundLength {
  uint32_t frame_count;
  uint32_t rate_num, rate_den;
};
inline constexpr size_t MOVIE_FRAME_COUNT_OFFSET = 8;
inline constexpr size_t MOVIE_RATE_NUM_OFFSET = 20;
inline constexpr size_t MOVIE_RATE_DEN_OFFSET = 24;

// The movie's length for sound; all zero without a movie.
inline MovieSoundLength ReadMovieSoundLength(const VornMovie* movie) {
  MovieSoundLength length{};
  if (!movie) return length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(movie);
  std::memcpy(&length.frame_count, bytes + MOVIE_FRAME_COUNT_OFFSET, 4);
  std::memcpy(&length.rate_num, bytes + MOVIE_RATE_NUM_OFFSET, 4);
  std::memcpy(&length.rate_den, bytes + MOVIE_RATE_DEN_OFFSET, 4);
  return length;
}

// Bytes of the whole movie's sound at `bytes_per_second`, or `no_rate` when the movie has no frame
// rate.
inline uint64_t MovieSoundBytes(const VornMovie* movie, uint32_t bytes_per_second,
                                uint64_t no_rate) {
  const MovieSoundLength m = ReadMovieSoundLength(movie);
  if (m.rate_num == 0 || m.rate_den == 0) return no_rate;
  return uint64_t{bytes_per_second} * m.frame_count * m.rate_den / m.rate_num;
}

// A driver's track-open operation (SoundOpenTrack): clears the record, stores rate, bits and
// channels, opens the device and installs the driver's operations. Returns 1 if the device was
// opened, else 0. The movie flags are passed through; the movie gives frame count and frame rate.
using SoundOpenTrackFn = int32_t (*)(SoundTrack* track, uint32_t sample_rate,
                                     uint32_t bits_per_sample, uint32_t channels,
                                     uint32_t movie_flags, VornMovie* movie);

// A driver's entry: given an argument for the driver's own use (the movie core passes none),
// returns the driver's SoundOpenTrack, or none when the driver cannot be used.
using SoundSystemEntry = SoundOpenTrackFn (*)(void* argument);

}  // namespace vorn
