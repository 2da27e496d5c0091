// Sound decoding speed, as a multiple of real time ("realtime" counter: seconds of sound decoded
// per second), for 44.1 kHz stereo tracks of both transform kinds.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "encode/sound_writer.h"
#include "sound/sound_track.h"

namespace vorn {
namespace {

// A block of music-like density: loud low bands, quieter and sparser high bands, zero stretches.
std::vector<uint8_t> MakeBlock(const AudioLayout& l, std::mt19937& rng) {
  std::vector<SoundChannelData> channels(l.transforms_per_block);
  for (SoundChannelData& c : channels) {
    c.first = Float29Field(rng() & 1, 14, rng() % (1u << 20));
    c.second = Float29Field(rng() & 1, 14, rng() % (1u << 20));
    for (uint32_t b = 0; b < l.band_count; ++b) c.scale_indices.push_back(uint8_t(50 - b));
    std::vector<int32_t> values(l.transform_length - 2, 0);
    for (size_t j = 0; j < values.size(); ++j) {
      const uint32_t limit = j < values.size() / 8 ? 32 : j < values.size() / 2 ? 8 : 2;
      if (rng() % 4 != 0 || j < values.size() / 8)
        values[j] = int32_t(rng() % (2 * limit)) - int32_t(limit);
    }
    c.runs = MakeSoundRuns(values);
  }
  return SoundBlockBytes(l.kind, channels);
}

void DecodeTrack(benchmark::State& state, uint32_t kind) {
  const uint32_t rate = 44100, channels = 2;
  const AudioLayout layout = ComputeAudioLayout(rate, channels, kind);
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 16; ++i) {
    const uint32_t bytes = layout.block_bytes - layout.overlap_bytes;
    packets.push_back(SoundPacket(bytes, {MakeBlock(layout, rng)}));
  }
  std::vector<uint8_t> ring(1 << 16);
  SoundTrack track{};
  track.decoder = OpenAudioDecoder(rate, channels, kind);
  track.ring_start = track.ring_read = track.ring_write = ring.data();
  track.ring_end = ring.data() + ring.size();
  track.ring_size = static_cast<uint32_t>(ring.size());
  size_t next = 0;
  for (auto _ : state) {
    const auto& packet = packets[next++ % packets.size()];
    DecodeAudioPacket(packet.data(), static_cast<uint32_t>(packet.size()), &track);
    track.ring_read = track.ring_write;  // the device took everything
    benchmark::ClobberMemory();
  }
  const double seconds_per_block =
      double(layout.block_length) * 15 / 16 / double(rate);  // sample frames handed out per block
  state.counters["realtime"] =
      benchmark::Counter(seconds_per_block, benchmark::Counter::kIsIterationInvariantRate);
  Free(track.decoder);
}

void BM_DecodeRealStereo44k(benchmark::State& state) {
  DecodeTrack(state, AUDIO_KIND_REAL);
}
void BM_DecodeCosineStereo44k(benchmark::State& state) {
  DecodeTrack(state, AUDIO_KIND_COSINE);
}

BENCHMARK(BM_DecodeRealStereo44k);
BENCHMARK(BM_DecodeCosineStereo44k);

}  // namespace
}  // namespace vorn
