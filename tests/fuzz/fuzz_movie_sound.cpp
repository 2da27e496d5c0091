// Plays arbitrary bytes held in memory as a movie with sound: its tracks are opened on a sink
// driver whose buffers, sample size, alignment and readiness come from the input, and the frames
// are stepped with the sound fed, switched off and on, and paused between them. Nothing may crash,
// hang or touch memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/clock.h"
#include "base/memory.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "encode/movie_writer.h"
#include "encode/sound_writer.h"
#include "sound/chosen_buffer.h"

namespace {

using namespace vorn;

constexpr uint32_t kMaxFrames = 48;
constexpr uint64_t kMaxArea = 256 * 256;

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The sink device's behaviour for this input.
struct SinkConfig {
  uint32_t buffer_bytes;  // 0 ... 4095
  uint32_t eight_bit;
  uint32_t alignment_mask;
  uint32_t feed_unit;
  uint32_t ready_pattern;  // bit k: ready at the k-th readiness question (mod 32)
};
SinkConfig g_sink;

struct SinkState {
  ChosenBuffer buffer;
  uint32_t asked;
  uint32_t paused;
  uint32_t checksum;
};

SinkState* Sink(SoundTrack* track) {
  return DriverState<SinkState>(track);
}

int32_t SinkReady(SoundTrack* track) {
  SinkState* s = Sink(track);
  const uint32_t k = s->asked++ & 31;
  return ChooseBuffer(&s->buffer,
                      !s->paused && track->device_on && ((g_sink.ready_pattern >> k) & 1));
}

int32_t SinkGetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  return GetChosenBuffer(&Sink(track)->buffer, buffer, size);
}

// Reads every byte it is told was written, so that a count beyond the buffer is caught.
int32_t SinkSubmit(SoundTrack* track, uint32_t bytes) {
  SinkState* s = Sink(track);
  if (!EndChoice(&s->buffer)) return 0;
  for (uint32_t i = 0; i < bytes; ++i) s->checksum += s->buffer.data[i];
  if ((s->asked & 7) == 3) track->starved = 1;  // now and then the device runs dry
  return 1;
}

void SinkSetVolume(SoundTrack*, uint32_t) {}
void SinkSetPan(SoundTrack*, uint32_t) {}

int32_t SinkPause(SoundTrack* track, int32_t pause) {
  Sink(track)->paused = pause != 0;
  return pause != 0;
}

int32_t SinkSetOn(SoundTrack* track, int32_t on) {
  if (on == 0 || on == 1) track->device_on = uint32_t(on);
  return int32_t(track->device_on);
}

void SinkClose(SoundTrack* track) {
  FreeChosenBuffer(&Sink(track)->buffer);
  std::memset(Sink(track), 0, sizeof(SinkState));
}

int32_t SinkOpen(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                 VornMovie*) {
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  SinkState* s = Sink(track);
  if (!AllocateChosenBuffer(&s->buffer, g_sink.buffer_bytes)) return 0;
  track->sample_rate = rate;
  track->bits_per_sample = g_sink.eight_bit ? 8 : bits;
  track->channels = channels;
  track->feed_unit = g_sink.feed_unit;
  track->alignment_mask = g_sink.alignment_mask;
  track->device_on = 1;
  track->speed_factor = 0x10000;
  track->no_sound_service = 1;
  track->driver =
      SoundDriver{SinkReady, SinkGetBuffer, SinkSubmit, SinkSetVolume, SinkSetPan, SinkPause,
                  SinkSetOn, SinkClose,     nullptr,    nullptr,       nullptr};
  return 1;
}

SoundOpenTrackFn SinkEntry(void*) {
  return SinkOpen;
}

// A block of random coefficients for a track layout.
std::vector<uint8_t> RandomBlock(const AudioLayout& l, std::mt19937& rng) {
  std::vector<SoundChannelData> channels(l.transforms_per_block);
  for (SoundChannelData& c : channels) {
    c.first = Float29Field(rng() & 1, 16, rng() % (1u << 20));
    c.second = Float29Field(rng() & 1, 16, rng() % (1u << 20));
    for (uint32_t b = 0; b < l.band_count; ++b) c.scale_indices.push_back(uint8_t(rng() % 64));
    std::vector<int32_t> values(l.transform_length - 2, 0);
    for (int32_t& v : values) {
      if (rng() % 4 == 0) v = int32_t(rng() % 32) - 16;
    }
    c.runs = MakeSoundRuns(values);
  }
  return SoundBlockBytes(l.kind, channels);
}

// With VORN_FUZZ_WRITE_SEEDS=DIR, writes small movies with one or two sounding tracks into DIR,
// each followed by a configuration byte pattern.
void WriteSeeds(const char* dir) {
  const uint32_t formats[] = {TRACK_TRANSFORM_DCT | TRACK_16BIT | 8000,
                              TRACK_TRANSFORM_REAL | TRACK_STEREO | 11025,
                              TRACK_TRANSFORM_REAL | TRACK_16BIT | 22050};
  std::mt19937 rng(7);
  for (uint32_t seed = 0; seed < 6; ++seed) {
    MovieSpec spec = SampleMovieSpec(16, 16, 3 + seed, false);
    spec.rate_num = 25;
    const uint32_t tracks = 1 + seed % 2;
    for (uint32_t t = 0; t < tracks; ++t) {
      const uint32_t format = formats[(seed + t) % 3];
      spec.tracks.push_back({TrackRate(format), format, t});
      const AudioLayout l =
          ComputeAudioLayout(TrackRate(format), TrackChannels(format), TrackTransformKind(format));
      for (WriterFrame& frame : spec.frames) {
        const uint32_t bytes = TrackRate(format) / 25 * TrackChannels(format) * 2;
        frame.sound.push_back(SoundPacket(bytes, {RandomBlock(l, rng)}));
      }
    }
    std::vector<uint8_t> bytes = BuildMovie(spec);
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(rng()));
    std::ofstream(std::string(dir) + "/sound" + std::to_string(seed) + ".vrn", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("VORN_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
  vorn::SelectSoundDriver(SinkEntry);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 52 || size > (1u << 24)) return 0;
  if (uint64_t(Word(data + 20)) * Word(data + 24) > kMaxArea) return 0;

  // The last eight bytes configure the device and the stepping.
  const uint8_t* c = data + size - 8;
  g_sink.buffer_bytes = (c[0] | uint32_t(c[1]) << 8) & 0xFFF;
  g_sink.eight_bit = c[2] & 1;
  g_sink.alignment_mask = (c[2] & 2) ? ~((1u << (c[3] & 15)) - 1) : 0;
  g_sink.feed_unit = (c[2] & 4) ? g_sink.buffer_bytes << (g_sink.eight_bit ? 1 : 0) : c[3] * 16u;
  g_sink.ready_pattern = Word(c + 4) | 1;
  const uint8_t steps = c[2];

  std::vector<uint8_t> movie_bytes(data, data + size);
  if (uint64_t(Word(data + 4)) + 8 > size) PutWord(movie_bytes.data() + 4, uint32_t(size - 8));
  movie_bytes.resize(size + 8, 0);

  // Ask for the first four tracks by their ids (and one id no track may have).
  std::vector<uint32_t> ids;
  const uint32_t track_count = Word(data + 40);
  if (track_count <= 256 && 44 + 12ull * track_count <= size) {
    for (uint32_t t = 0; t < track_count && t < 4; ++t) {
      ids.push_back(Word(data + 44 + 8 * track_count + 4 * t));
    }
  }
  ids.push_back(0x7FFFFFFF);
  vorn::SetOpenTracks(uint32_t(ids.size()), ids.data());
  if (steps & 8) vorn::SetOpenFrameRate(50 + (steps >> 4), 1);

  VornMovie* movie = OpenMovie(movie_bytes.data(), 0x4000000 | 0x4000 | ((steps & 8) ? 0x1000 : 0));
  if (!movie) return 0;
  const uint32_t frames = movie->frame_count < kMaxFrames ? movie->frame_count : kMaxFrames;
  for (uint32_t i = 0; i < frames; ++i) {
    if (DecodeBegin(movie, Clock())) {
      DecodeFrame(movie, 3);
      DecodeEnd(Clock(), movie);
    }
    ShouldWait(movie);
    if ((steps & 0x30) == 0x30 && i % 5 == 2) {
      SoundOnOff(movie, 0);
      SoundOnOff(movie, 1);
    }
    if ((steps & 0x40) && i % 7 == 3) {
      Pause(movie, 1);
      FeedSound(movie);
      Pause(movie, 0);
    }
    AdvanceFrame(movie);
  }
  for (uint32_t t = 0; t < movie->open_track_count; ++t) PadSilence(&movie->tracks[t]);
  FeedSound(movie);
  CloseMovie(movie);
  vorn::SetOpenFrameRate(0xFFFFFFFF, 0);
  return 0;
}
