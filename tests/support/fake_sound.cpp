#include "support/fake_sound.h"

#include <atomic>
#include <cstring>
#include <random>

#include "audio/audio_decoder.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "encode/sound_writer.h"
#include "sound/sound_track.h"

namespace vorn::test {
namespace {

FakeDeviceOptions g_options;
std::vector<std::unique_ptr<FakeDevice>> g_devices;

struct FakeState {
  FakeDevice* device;
};

// Plays the queued buffers up to now. A device that was playing and finds its queue empty has run
// dry: it reports the underrun and waits for a new prebuffer, as a real device does.
void Update(SoundTrack* track, FakeDevice* d) {
  if (!d->started || d->paused) return;
  const uint64_t due = uint64_t{Clock() - d->start_time} * d->BytesPerSecond() *
                       d->options.play_permille / 1000 / 1000;
  while (d->consumed < due && !d->queue.empty()) {
    const uint64_t take = std::min<uint64_t>(d->queue.front(), due - d->consumed);
    d->consumed += take;
    d->queued -= take;
    d->queue.front() -= static_cast<uint32_t>(take);
    if (d->queue.front() == 0) d->queue.pop_front();
  }
  if (d->queue.empty()) {
    std::atomic_ref<uint32_t>(track->starved).store(1);
    d->started = false;
    d->underruns += 1;
  }
}

void StartIfPrimed(FakeDevice* d) {
  if (d->started || d->queued < uint64_t{d->buffer_bytes} * d->options.start_buffers) return;
  d->started = true;
  d->start_time = Clock();
  d->consumed = 0;
}

int32_t Ready(SoundTrack* track) {
  FakeDevice* d = DeviceOf(track);
  Update(track, d);
  if (d->paused || !track->device_on || d->queue.size() >= d->options.buffer_count) return 0;
  d->chosen = true;
  return 1;
}

int32_t GetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  FakeDevice* d = DeviceOf(track);
  if (!d->chosen) return 0;
  *buffer = d->staging.data();
  *size = d->buffer_bytes;
  return 1;
}

int32_t Submit(SoundTrack* track, uint32_t bytes) {
  FakeDevice* d = DeviceOf(track);
  if (!d->chosen || bytes > d->buffer_bytes) return 0;
  d->chosen = false;
  d->played.insert(d->played.end(), d->staging.begin(), d->staging.begin() + bytes);
  // The sound service calls this while the application's thread steps the movie.
  const int32_t frame =
      d->movie ? std::atomic_ref<int32_t>(const_cast<int32_t&>(d->movie->current_frame)).load() : 0;
  d->submits.push_back({bytes, frame});
  d->queue.push_back(bytes);
  d->queued += bytes;
  StartIfPrimed(d);
  return 1;
}

void SetVolume(SoundTrack*, uint32_t) {}
void SetPan(SoundTrack*, uint32_t) {}

int32_t Pause(SoundTrack* track, int32_t pause) {
  FakeDevice* d = DeviceOf(track);
  Update(track, d);
  d->pause_calls += 1;
  // A paused device plays nothing: on resume its clock goes on from where it stopped.
  if (pause != 0 && !d->paused) d->pause_time = Clock();
  if (pause == 0 && d->paused) d->start_time += Clock() - d->pause_time;
  d->paused = pause != 0;
  return d->paused ? 1 : 0;
}

// Off closes the device: what it had queued is gone.
int32_t SetOn(SoundTrack* track, int32_t on) {
  FakeDevice* d = DeviceOf(track);
  d->set_on_calls += 1;
  if (on == 0 && track->device_on) {
    track->device_on = 0;
    d->queue.clear();
    d->queued = 0;
    d->started = false;
  } else if (on == 1) {
    track->device_on = 1;
  }
  return static_cast<int32_t>(track->device_on);
}

void CloseTrack(SoundTrack* track) {
  FakeDevice* d = DeviceOf(track);
  d->closed = true;
  track->device_on = 0;
}

int32_t OpenTrack(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                  VornMovie* movie) {
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  const FakeDeviceOptions& o = g_options;
  if (o.refuse) return 0;
  auto device = std::make_unique<FakeDevice>();
  FakeDevice* d = device.get();
  d->options = o;
  d->movie = movie;
  d->sample_rate = rate;
  d->bits = o.device_bits ? o.device_bits : bits;
  d->channels = channels;
  d->buffer_bytes = o.buffer_bytes ? o.buffer_bytes : (d->BytesPerSecond() / 20 + 31) & ~31u;
  d->staging.assign(d->buffer_bytes, 0);
  g_devices.push_back(std::move(device));

  DriverState<FakeState>(track)->device = d;
  track->sample_rate = rate;
  track->bits_per_sample = d->bits;
  track->channels = channels;
  track->feed_unit = d->bits == 16 ? d->buffer_bytes : 2 * d->buffer_bytes;
  track->alignment_mask = o.alignment_mask;
  track->device_on = 1;
  track->latency_ms = o.latency_ms;
  track->speed_factor = static_cast<uint32_t>(0x10000ull * 1000 / o.play_permille);
  track->no_sound_service = o.no_service;
  track->driver = SoundDriver{Ready, GetBuffer, Submit,     SetVolume, SetPan,
                              Pause, SetOn,     CloseTrack, nullptr,   nullptr};
  return 1;
}

std::atomic<uint32_t> g_hand_now{0};
uint32_t HandNow() {
  return g_hand_now.load();
}
uint64_t NoCounter() {
  return 0;
}
const ClockSources kHandSources = {NoCounter, NoCounter, HandNow, HandNow};

// One block of random coefficients, loud enough to use the whole sample range now and then.
std::vector<uint8_t> RandomBlock(const AudioLayout& l, std::mt19937& rng) {
  std::vector<SoundChannelData> channels(l.transforms_per_block);
  for (SoundChannelData& c : channels) {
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
  return DriverState<FakeState>(track)->device;
}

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
    const uint32_t frame_size = TrackChannels(format) * 2;
    uint32_t bytes = options.frame_bytes;
    if (bytes == 0) {
      const uint64_t per_frame =
          uint64_t{TrackRate(format)} * options.rate_den / options.rate_num * frame_size;
      bytes = static_cast<uint32_t>(per_frame);
    }
    if (track.buffer_hint == 0) track.buffer_hint = TrackRate(format) * frame_size / 2;
    const AudioLayout layout =
        ComputeAudioLayout(TrackRate(format), TrackChannels(format), TrackTransformKind(format));
    for (WriterFrame& frame : spec.frames) {
      // As many blocks as the frame's sound needs.
      std::vector<std::vector<uint8_t>> blocks;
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
  for (size_t i = 1; i < pcm16.size(); i += 2) out.push_back(uint8_t(pcm16[i] + 128));
  return out;
}

}  // namespace vorn::test
