/*
 * Wraps the null sound driver so tests can inspect every track it plays. Opening a track creates a
 * FakeDevice, points the null device's user field at it, saves the null driver's operations and
 * installs recording wrappers that forward to them. After each forwarded call, the record copies
 * the null device's underrun count. A hand clock swaps the library's clock sources for a global
 * millisecond value that tests move. Helpers build movies with random sound packets, decode their
 * expected PCM and step a movie frame by frame on that clock.
 */
#include "support/fake_sound.h"

#include <atomic>
#include <cstring>
#include <random>

#include "audio/audio_decoder.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "core/decode_frame.h"
#include "core/stepping.h"
#include "encode/sound_writer.h"
#include "sound/sound_track.h"

namespace vorn::test {
namespace {

// Options for devices opened from now on; ResetFakeDevices returns them to defaults.
FakeDeviceOptions g_options;
// Owns every device record, so records outlive their tracks until ResetFakeDevices clears them.
std::vector<std::unique_ptr<FakeDevice>> g_devices;

// The device's record keeps up with the null device under it after every call.
FakeDevice* Record(SoundTrack* track) {
  FakeDevice* d = DeviceOf(track);
  d->underruns = NullDeviceOf(track)->underruns;
  return d;
}

// The null driver's operations of the track, kept when it opened.
SoundDriver g_null;

int32_t Ready(SoundTrack* track) {
  const int32_t ready = g_null.SoundReady(track);
  Record(track);
  return ready;
}

// Records what is handed over before the device takes it.
int32_t Submit(SoundTrack* track, uint32_t bytes) {
  FakeDevice* d = DeviceOf(track);
  const ChosenBuffer& buffer = NullDeviceOf(track)->buffer;
  // Bytes are recorded only when the null device has a chosen buffer holding at least this many;
  // otherwise only the forwarded call happens. The frame is read through an atomic_ref because the
  // record holds a const movie pointer, and it is 0 when no movie was given.
  if (buffer.chosen && bytes <= buffer.size) {
    d->played.insert(d->played.end(), buffer.data, buffer.data + bytes);
    d->submits.push_back({bytes, d->movie ? std::atomic_ref<int32_t>(const_cast<int32_t&>(d->movie->current_frame)).load() : 0});
  }
  const int32_t accepted = g_null.SoundSubmit(track, bytes);
  Record(track);
  return accepted;
}

int32_t Pause(SoundTrack* track, int32_t pause) {
  FakeDevice* d = DeviceOf(track);
  d->pause_calls += 1;
  // paused follows the null driver's answer, not the request, so a refused pause leaves it false.
  d->paused = g_null.SoundPause(track, pause) != 0;
  Record(track);
  return d->paused ? 1 : 0;
}

int32_t SetOn(SoundTrack* track, int32_t on) {
  DeviceOf(track)->set_on_calls += 1;
  const int32_t state = g_null.SoundSetOn(track, on);
  Record(track);
  return state;
}

void CloseTrack(SoundTrack* track) {
  // The record is synced and fetched before the close, because DeviceOf reaches it through the
  // track's null device; closed is set only afterwards.
  FakeDevice* d = Record(track);
  g_null.SoundCloseTrack(track);
  d->closed = true;
}

int32_t OpenTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                  VornMovie* movie) {
  // If the null track fails to open, the device is freed on return and nothing is recorded.
  auto device = std::make_unique<FakeDevice>();
  FakeDevice* d = device.get();
  FakeDeviceOptions o = g_options;
  // user carries the record so DeviceOf can find it from the track; the stored options are the
  // caller's copy, without it.
  o.user = d;
  if (!OpenNullTrack(track, rate, bits, channels, o)) return 0;
  d->options = g_options;
  d->movie = movie;
  d->sample_rate = rate;
  // bits is taken from the track as the null open set it, not from the requested value.
  d->bits = track->bits_per_sample;
  d->channels = channels;
  d->buffer_bytes = NullDeviceOf(track)->buffer.size;
  g_devices.push_back(std::move(device));
  // The null operations are copied before being replaced; g_null is one global, so every wrapped
  // track forwards to the operations of the most recently opened track.
  g_null = track->driver;
  track->driver.SoundReady = Ready;
  track->driver.SoundSubmit = Submit;
  track->driver.SoundPause = Pause;
  track->driver.SoundSetOn = SetOn;
  track->driver.SoundCloseTrack = CloseTrack;
  return 1;
}

// The hand clock's time in milliseconds; HandClock and AdvanceHandClock move it.
std::atomic<uint32_t> g_hand_now{0};
uint32_t HandNow() {
  return g_hand_now.load();
}
uint64_t NoCounter() {
  return 0;
}
// The two uint64_t sources read 0 and the two uint32_t sources read the hand time.
const ClockSources kHandSources = {NoCounter, NoCounter, HandNow, HandNow};

// One block of random coefficients, loud enough to use the whole sample range now and then.
std::vector<uint8_t> RandomBlock(const AudioLayout& l, std::mt19937& rng) {
  std::vector<SoundChannelData> channels(l.transforms_per_block);
  for (SoundChannelData& c : channels) {
    // Each transform gets two fields with a random sign, 16 and a random value below 2^20, scale
    // indices 40 to 59 per band, and values of which about a third fall in -32..31 and the rest
    // are 0.
    c.first = Float29Field(rng() & 1, 16, rng() % (1u << 20));
    c.second = Float29Field(rng() & 1, 16, rng() % (1u << 20));
    for (uint32_t b = 0; b < l.band_count; ++b) c.scale_indices.push_back(uint8_t(40 + rng() % 20));
    std::vector<int32_t> values(l.transform_length - 2, 0);
    for (int32_t& v : values) {
      if (rng() % 3 == 0) v = int32_t(rng() % 64) - 32;
    }
    c.runs = MakeSoundRuns(values);
  }
  return SoundBlockBytes(l.kind, channels);
}

}  // namespace

void SetFakeDeviceOptions(const FakeDeviceOptions& options) {
  g_options = options;
}

SoundOpenTrackFn FakeSoundEntry(void*) {
  return OpenTrack;
}

const std::vector<std::unique_ptr<FakeDevice>>& FakeDevices() {
  return g_devices;
}

void ResetFakeDevices() {
  g_devices.clear();
  g_options = FakeDeviceOptions{};
}

FakeDevice* DeviceOf(SoundTrack* track) {
  return static_cast<FakeDevice*>(NullDeviceOf(track)->user);
}

// The time is set before the sources are installed, so the first reading is already start.
HandClock::HandClock(uint32_t start) {
  g_hand_now = start;
  SetClockSources(&kHandSources);
}

HandClock::~HandClock() {
  SetClockSources(nullptr);
}

void HandClock::Advance(uint32_t ms) {
  g_hand_now += ms;
}

void AdvanceHandClock(uint32_t ms) {
  g_hand_now += ms;
}

uint32_t HandClock::Now() const {
  return g_hand_now.load();
}

MovieSpec SoundMovieSpec(const SoundMovieOptions& options) {
  MovieSpec spec = SampleMovieSpec(64, 48, options.frames, false);
  spec.rate_num = options.rate_num;
  spec.rate_den = options.rate_den;
  spec.tracks = options.tracks;
  std::mt19937 rng(options.seed);
  for (WriterTrack& track : spec.tracks) {
    const uint32_t format = track.format;
    // Packets carry 16-bit samples, so a sample frame is 2 bytes per channel.
    const uint32_t frame_size = TrackChannels(format) * 2;
    uint32_t bytes = options.frame_bytes;
    if (bytes == 0) {
      // Dividing before multiplying by frame_size keeps whole sample frames: 22050 Hz mono at 25/1
      // gives 22050 * 1 / 25 = 882 frames, so 1764 bytes.
      const uint64_t per_frame =
          uint64_t{TrackRate(format)} * options.rate_den / options.rate_num * frame_size;
      bytes = static_cast<uint32_t>(per_frame);
    }
    // Half a second of 16-bit sound: 22050 * 2 / 2 = 22050 bytes for mono at 22050 Hz.
    if (track.buffer_hint == 0) track.buffer_hint = TrackRate(format) * frame_size / 2;
    const AudioLayout layout =
        ComputeAudioLayout(TrackRate(format), TrackChannels(format), TrackTransformKind(format));
    for (WriterFrame& frame : spec.frames) {
      // As many blocks as the frame's sound needs.
      std::vector<std::vector<uint8_t>> blocks;
      // Each block adds block_bytes minus overlap_bytes of new sound, so the loop makes ceil(bytes
      // / per_block) blocks, and none when bytes is 0.
      const uint32_t per_block = layout.block_bytes - layout.overlap_bytes;
      for (uint32_t done = 0; done < bytes; done += per_block) {
        blocks.push_back(RandomBlock(layout, rng));
      }
      frame.sound.push_back(SoundPacket(bytes, blocks));
    }
  }
  return spec;
}

std::vector<uint8_t> DecodedTrackPcm(const MovieSpec& spec, uint32_t t) {
  const uint32_t format = spec.tracks[t].format;
  uint64_t total = 0;
  for (const WriterFrame& frame : spec.frames) {
    // Each packet starts with its byte count in native order; packets shorter than 4 bytes add
    // nothing to the ring size.
    if (t < frame.sound.size() && frame.sound[t].size() >= 4) {
      uint32_t count;
      std::memcpy(&count, frame.sound[t].data(), 4);
      total += count;
    }
  }
  // A ring that never fills: the room rule keeps 16 bytes free and rounds down to 16.
  std::vector<uint8_t> ring(total + 64);
  SoundTrack track{};
  track.decoder =
      OpenAudioDecoder(TrackRate(format), TrackChannels(format), TrackTransformKind(format));
  track.ring_start = track.ring_read = track.ring_write = ring.data();
  track.ring_size = static_cast<uint32_t>(ring.size());
  track.ring_end = ring.data() + ring.size();
  for (const WriterFrame& frame : spec.frames) {
    // Frames without this track are skipped; the write pointer advances as each packet decodes, so
    // the result is everything written, in frame order.
    if (t < frame.sound.size() && !frame.sound[t].empty()) {
      DecodeAudioPacket(frame.sound[t].data(), static_cast<uint32_t>(frame.sound[t].size()),
                        &track);
    }
  }
  Free(track.decoder);
  return std::vector<uint8_t>(ring.data(), track.ring_write);
}

std::vector<uint8_t> EightBitPcm(const std::vector<uint8_t>& pcm16) {
  std::vector<uint8_t> out;
  // Odd bytes are the high bytes of little-endian samples; adding 128 wraps, so 0x8000 becomes
  // 0x00 and 0x7FFF becomes 0xFF.
  for (size_t i = 1; i < pcm16.size(); i += 2) out.push_back(uint8_t(pcm16[i] + 128));
  return out;
}

void PlayFrameOnHandClock(VornMovie* movie, HandClock& clock, bool copy) {
  // Moves the clock one millisecond at a time while the movie says to wait, giving up after 100000
  // ms so a stalled movie cannot hang the test.
  for (int guard = 0; ShouldWait(movie) && guard < 100000; ++guard) clock.Advance(1);
  DecodeEnd(clock.Now(), movie);
  // After the last frame, only the pending decode is completed.
  if (movie->decoded_count >= movie->frame_count) return;
  AdvanceFrame(movie);
  if (DecodeBegin(movie, clock.Now())) DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
  if (copy && !CopyBegin(movie, 0).skip) CopyEnd(movie);
}

void IdleOnHandClock(VornMovie* movie, HandClock& clock, uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) {
    // The wait answer is ignored; the call is made for its effects once per simulated millisecond.
    ShouldWait(movie);
    clock.Advance(1);
  }
}

}  // namespace vorn::test
