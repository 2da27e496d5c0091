/*
 * Tests the audio decoder against ModelTrack, a double-precision model written from the format's
 * definitions. RandomBlock makes the values for each transform, WriteBlock turns them into block
 * bytes through the encoder, and SoundPacket wraps blocks with a byte count. RingTrack feeds
 * packets to DecodeAudioPacket and drains the ring of 16-bit samples the decoder writes. The
 * model's Block must be called once per block, in the order the decoder sees them, because each
 * block's kept tail crossfades into the next. Decoded samples may differ from the model's by at
 * most 2.
 */
#include "audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/memory.h"
#include "core/sound_feed.h"
#include "encode/sound_writer.h"
#include "sound/sound_track.h"

namespace vorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// An independent double-precision model of a track: band edges from the critical frequencies,
// dequantisation, the transforms by their definitions, rounding, clipping, crossfade, hand-out.

struct ChannelValues {
  // The two leading coefficients as sign, exponent and mantissa; the defaults (exponent 23,
  // mantissa 0) give the value 0.
  bool negative[2] = {false, false};
  uint32_t exponent[2] = {23, 23};
  uint32_t mantissa[2] = {0, 0};
  std::vector<uint8_t> scales;  // one per band
  std::vector<int32_t> values;  // coefficients 2 ... N-1
};

// d is the length per channel chosen by rate, n the transform length, and transforms the number of
// transforms in a block; saved holds the tail kept back for the next block's crossfade, and first
// stays true until the first Block call.
struct ModelTrack {
  uint32_t kind, channels, d, n, transforms, bands;
  std::vector<uint32_t> edges;  // first coefficient of each band
  std::vector<int> saved;
  bool first = true;

  ModelTrack(uint32_t rate, uint32_t channel_count, uint32_t track_kind)
      : kind(track_kind), channels(channel_count) {
    static const uint32_t kCritical[] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                         1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                         4400, 5300, 6400, 7700, 9500, 12000, 15500};
    // Below 22050 Hz 512, below 44100 Hz 1024, else 2048; so 22049 Hz gets 512 and 44099 Hz gets
    // 1024.
    d = rate < 22050 ? 512 : rate < 44100 ? 1024 : 2048;
    // Kind 0 runs one transform over all channels together (n = d * channels), kind 1 one
    // transform of length d per channel.
    n = kind == 0 ? d * channels : d;
    transforms = kind == 0 ? 1 : channels;
    // Example: 44100 Hz stereo kind 0 gives n = 4096 and nyquist = (88200 + 1) / 2 = 44100.
    const uint32_t nyquist = ((kind == 0 ? rate * channels : rate) + 1) / 2;
    for (uint32_t f : kCritical) {
      // Only critical frequencies below the Nyquist value open a band: 8000 Hz mono has nyquist
      // 4000 and keeps the 18 up to 3700.
      if (f >= nyquist) break;
      // Edges count coefficients (two per frequency), and no band starts below coefficient 2; at
      // 44100 Hz stereo, f = 100 gives 2 * (204800 / 44100) = 2 * 4 = 8, and f = 0 gives 2.
      edges.push_back(2 * std::max(1u, f * (n / 2) / nyquist));
    }
    bands = static_cast<uint32_t>(edges.size());
  }

  std::vector<double> Coefficients(const ChannelValues& v) const {
    std::vector<double> a(n, 0.0);
    for (int i = 0; i < 2; ++i) {
      // mantissa * 2^(exponent - 23) with the sign applied; exponent 20, mantissa 3, negative
      // gives -0.375.
      a[i] = std::ldexp(double(v.mantissa[i]), int(v.exponent[i]) - 23) * (v.negative[i] ? -1 : 1);
    }
    for (uint32_t j = 2; j < n; ++j) {
      uint32_t band = 0;
      while (band + 1 < bands && edges[band + 1] <= j) ++band;
      // The index is capped at 95; each step multiplies by 10^0.0664, about 1.165.
      const double scale = std::pow(10.0, 0.0664 * std::min<uint32_t>(v.scales[band], 95));
      a[j] = v.values[j - 2] * scale;
    }
    return a;
  }

  std::vector<double> Transform(const std::vector<double>& a) const {
    std::vector<double> out(n);
    // Kind 0 is the inverse real DFT: a[0] is the constant term and a[1] the Nyquist term, both
    // halved, and each pair a[2j], a[2j+1] holds the cosine and sine parts of frequency j.
    if (kind == 0) {
      std::vector<double> c(n), s(n);
      for (uint32_t i = 0; i < n; ++i) {
        c[i] = std::cos(2 * kPi * i / n);
        s[i] = std::sin(2 * kPi * i / n);
      }
      for (uint32_t k = 0; k < n; ++k) {
        double sum = (a[0] + a[1] * (k % 2 ? -1 : 1)) / 2;
        for (uint32_t j = 1; j < n / 2; ++j) {
          sum += a[2 * j] * c[(j * k) % n] + a[2 * j + 1] * s[(j * k) % n];
        }
        out[k] = sum;
      }
    } else {
      // Kind 1: out[k] = sum of a[j] * cos(pi * j * (2k + 1) / (2n)); the cosine repeats every 4n
      // steps of pi / (2n), hence the index modulo 4n.
      std::vector<double> c(4 * n);
      for (uint32_t i = 0; i < 4 * n; ++i) c[i] = std::cos(kPi * i / (2 * n));
      for (uint32_t k = 0; k < n; ++k) {
        double sum = 0;
        for (uint32_t j = 0; j < n; ++j) sum += a[j] * c[(j * (2 * k + 1)) % (4 * n)];
        out[k] = sum;
      }
    }
    return out;
  }

  // nearbyint in the default rounding mode sends halves to the even neighbour; the result is then
  // clipped to 16 bits.
  static int Pcm(double x) { return int(std::clamp(std::nearbyint(x), -32768.0, 32767.0)); }

  // The samples one block hands out.
  std::vector<int> Block(const std::vector<ChannelValues>& data) {
    // The same 2 / sqrt(n) that SetupValues expects in the decoder's output_scale.
    const double scale = 2 / std::sqrt(double(n));
    std::vector<std::vector<double>> time;
    for (const ChannelValues& v : data) time.push_back(Transform(Coefficients(v)));
    std::vector<int> pcm;
    // Sample k of every transform in turn, so kind 1 stereo comes out as interleaved left and
    // right pairs.
    for (uint32_t k = 0; k < n; ++k) {
      for (const auto& t : time) pcm.push_back(Pcm(t[k] * scale));
    }
    // One sixteenth of the block: 44100 Hz stereo has 4096 samples, so 256 are crossfaded and held
    // back, and the shift is 8.
    const size_t overlap = pcm.size() / 16;
    if (!first) {
      for (size_t k = 0; k < overlap; ++k) {
        const int shift = int(std::log2(double(overlap)));
        // The new sample's weight grows as k / 2^shift, so sample 0 is the saved sample; the
        // arithmetic shift rounds negative products down.
        pcm[k] = saved[k] + ((int(k) * (pcm[k] - saved[k])) >> shift);
      }
    }
    // Even the first block, which has nothing to fade from, keeps its last overlap samples back
    // for the next block.
    first = false;
    saved.assign(pcm.end() - overlap, pcm.end());
    pcm.resize(pcm.size() - overlap);
    return pcm;
  }
};

// Random block data: mixed widths and zero stretches across band edges; loud enough to clip now
// and then.
std::vector<ChannelValues> RandomBlock(const ModelTrack& m, std::mt19937& rng) {
  // One ChannelValues per transform of the block.
  std::vector<ChannelValues> out(m.transforms);
  for (ChannelValues& v : out) {
    for (int i = 0; i < 2; ++i) {
      v.negative[i] = rng() & 1;
      // Exponents 8 to 23 with mantissas below 2^20 keep both leading coefficients below 2^20 in
      // size.
      v.exponent[i] = 8 + rng() % 16;
      v.mantissa[i] = rng() % (1u << 20);
    }
    for (uint32_t b = 0; b < m.bands; ++b) {
      // Band 5 takes indices 55 to 64, far above the 10 to 39 of the other bands; this band is
      // what makes samples clip now and then.
      v.scales.push_back(uint8_t(b == 5 ? 55 + rng() % 10 : 10 + rng() % 30));
    }
    v.values.assign(m.n - 2, 0);
    uint32_t j = 0;
    while (j < v.values.size()) {
      // Stretches of 1 to 60 coefficients, one in three all zero, the others uniform over -limit +
      // 1 ... limit with limit 1 to 32.
      const uint32_t stretch = 1 + rng() % 60;
      const bool zero = rng() % 3 == 0;
      const int32_t limit = int32_t(1) << (rng() % 6);
      for (uint32_t k = 0; k < stretch && j < v.values.size(); ++k, ++j) {
        v.values[j] = zero ? 0 : int32_t(rng() % (2 * limit)) - limit + 1;
      }
    }
  }
  return out;
}

// Turns model values into the encoder's SoundChannelData for each transform and returns the block
// bytes for that kind.
std::vector<uint8_t> WriteBlock(uint32_t kind, const std::vector<ChannelValues>& data) {
  std::vector<SoundChannelData> channels;
  for (const ChannelValues& v : data) {
    SoundChannelData c;
    c.first = Float29Field(v.negative[0], v.exponent[0], v.mantissa[0]);
    c.second = Float29Field(v.negative[1], v.exponent[1], v.mantissa[1]);
    c.scale_indices = v.scales;
    // Pairs of full short runs with values become long runs of 16, to cover those as well.
    for (const SoundRun& run : MakeSoundRuns(v.values)) {
      SoundRun* last = c.runs.empty() ? nullptr : &c.runs.back();
      // Only two consecutive full runs of 8 with nonzero widths merge, and never into a run that
      // is already long; the wider of the two widths holds both.
      if (last && !last->long_run && last->width && run.width && last->values.size() == 8 &&
          run.values.size() == 8) {
        last->long_run = true;
        last->length_index = 0;
        last->width = std::max(last->width, run.width);
        last->values.insert(last->values.end(), run.values.begin(), run.values.end());
      } else {
        c.runs.push_back(run);
      }
    }
    channels.push_back(c);
  }
  return SoundBlockBytes(kind, channels);
}

// A track with a decoder and a ring.
struct RingTrack {
  std::vector<uint8_t> ring;
  SoundTrack track{};

  RingTrack(uint32_t rate, uint32_t channels, uint32_t kind, uint32_t ring_size = 1 << 17)
      : ring(ring_size) {
    track.decoder = OpenAudioDecoder(rate, channels, kind);
    track.ring_start = ring.data();
    track.ring_end = ring.data() + ring.size();
    track.ring_size = ring_size;
    // Read equal to write means an empty ring.
    track.ring_read = track.ring_write = ring.data();
  }
  ~RingTrack() { Free(track.decoder); }

  uint32_t Queued() const {
    const size_t w = track.ring_write - track.ring_start, r = track.ring_read - track.ring_start;
    // Bytes from read to write across the wrap; in a 1024-byte ring, read at 1000 and write at 16
    // give 40.
    return uint32_t(w >= r ? w - r : ring.size() - r + w);
  }

  // Drains every queued byte, wrapping at ring_end, and reads the bytes as 16-bit samples in
  // native order; an odd last byte is dropped.
  std::vector<int16_t> Take() {
    std::vector<uint8_t> bytes;
    while (track.ring_read != track.ring_write) {
      bytes.push_back(*track.ring_read);
      if (++track.ring_read == track.ring_end) track.ring_read = track.ring_start;
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  void Decode(const std::vector<uint8_t>& packet) {
    DecodeAudioPacket(packet.data(), uint32_t(packet.size()), &track);
  }
};

void ExpectClose(const std::vector<int16_t>& got, const std::vector<int>& want) {
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Records the first position of the largest difference for the failure message.
    if (std::abs(got[i] - want[i]) > worst) {
      worst = std::abs(got[i] - want[i]);
      at = i;
    }
  }
  EXPECT_LE(worst, 2) << "sample " << at << ": " << got[at] << " vs " << want[at];
}

// ---------------------------------------------------------------------------------------------

TEST(AudioDecoder, SetupValues) {
  struct Case {
    // g is block_bytes, n * transforms * 2; overlap is g / 16 bytes and shift is log2 of the
    // overlap in samples. Example: 11025 Hz stereo kind 1 has d = 512 and two transforms, so 2048
    // bytes, 128 overlap bytes (64 samples), shift 6.
    uint32_t rate, channels, kind, d, n, bands, g, overlap, shift;
  };
  const Case cases[] = {
      {44100, 2, 0, 2048, 4096, 25, 8192, 512, 8}, {22050, 1, 0, 1024, 1024, 23, 2048, 128, 6},
      {22050, 1, 1, 1024, 1024, 23, 2048, 128, 6}, {11025, 2, 1, 512, 512, 20, 2048, 128, 6},
      {22049, 1, 1, 512, 512, 23, 1024, 64, 5},    {44099, 2, 1, 1024, 1024, 25, 4096, 256, 7},
      {8000, 1, 0, 512, 512, 18, 1024, 64, 5},     {48000, 1, 1, 2048, 2048, 25, 4096, 256, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, kind " << c.kind);
    AudioTrackDecoder* d = OpenAudioDecoder(c.rate, c.channels, c.kind);
    ASSERT_NE(d, nullptr);
    ModelTrack model(c.rate, c.channels, c.kind);
    EXPECT_EQ(d->transform_length, c.n);
    EXPECT_EQ(d->band_count, c.bands);
    EXPECT_EQ(d->block_bytes, c.g);
    EXPECT_EQ(d->overlap_bytes, c.overlap);
    EXPECT_EQ(d->overlap_shift, c.shift);
    EXPECT_EQ(d->transforms_per_block, c.kind == 1 ? c.channels : 1);
    EXPECT_EQ(d->first_block, 1u);
    EXPECT_EQ(d->output_scale, float(2 / std::sqrt(double(c.n))));
    // The decoder's band starts count coefficient pairs, hence the factor 2; the extra entry after
    // the last band closes it at n / 2.
    for (uint32_t b = 0; b < c.bands; ++b) EXPECT_EQ(2 * d->band_start[b], model.edges[b]) << b;
    EXPECT_EQ(d->band_start[c.bands], c.n / 2);
    // The sample area lies inside the decoder's own allocation, pcm_offset bytes from its start.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d->pcm), reinterpret_cast<uint8_t*>(d) + d->pcm_offset);
    for (const void* area :
         {static_cast<const void*>(d->pcm), static_cast<const void*>(d->overlap_save),
          static_cast<const void*>(d->transform_index),
          static_cast<const void*>(d->transform_tables),
          static_cast<const void*>(d->coefficients)}) {
      // Each work area must start on a 16-byte boundary.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 16, 0u);
    }
    Free(d);
  }
}

TEST(AudioDecoder, ConstantTables) {
  // BandScale(i) is 10^(0.0664 * min(i, 95)) as a float, so indices from 95 on all give the same
  // value.
  EXPECT_EQ(BandScale(0), 1.0f);
  EXPECT_EQ(BandScale(1), 1.1651987f);
  EXPECT_EQ(BandScale(95), 2032357.0f);
  EXPECT_EQ(BandScale(96), BandScale(95));
  EXPECT_EQ(BandScale(255), BandScale(95));
  // Float29Value is mantissa * 2^(exponent - 23) with the sign: (true, 20, 3) is -3 / 8.
  EXPECT_EQ(Float29Value(Float29Field(false, 23, 1)), 1.0f);
  EXPECT_EQ(Float29Value(Float29Field(false, 0, 1)), std::ldexp(1.0f, -23));
  EXPECT_EQ(Float29Value(Float29Field(true, 20, 3)), -0.375f);
  // Exponents 24 ... 31 continue the same formula.
  EXPECT_EQ(Float29Value(Float29Field(false, 24, 5)), 10.0f);
  // The largest exponent and mantissa: -(2^23 - 1) * 2^8.
  EXPECT_EQ(Float29Value(Float29Field(true, 31, 0x7FFFFF)), -float(0x7FFFFF) * 256.0f);
}

// Packets written from random data decode to the double-precision model's samples.
TEST(AudioDecoder, DecodedPacketsMatchModel) {
  struct Track {
    uint32_t rate, channels, kind;
  };
  const Track tracks[] = {
      {44100, 2, 0}, {22050, 1, 0}, {11025, 2, 1}, {44100, 2, 1}, {32000, 1, 1}};
  std::mt19937 rng(1);
  for (const Track& t : tracks) {
    SCOPED_TRACE(testing::Message() << t.rate << " Hz, " << t.channels << " ch, kind " << t.kind);
    RingTrack ring(t.rate, t.channels, t.kind);
    ModelTrack model(t.rate, t.channels, t.kind);
    std::vector<int> want;
    std::vector<std::vector<uint8_t>> blocks;
    for (int b = 0; b < 3; ++b) {
      const auto data = RandomBlock(model, rng);
      blocks.push_back(WriteBlock(t.kind, data));
      const std::vector<int> out = model.Block(data);
      want.insert(want.end(), out.begin(), out.end());
    }
    // One block's output in bytes; the first packet asks for two blocks' worth, so both come out
    // whole, and the crossfade tail carries over into the second packet.
    const uint32_t per_block = uint32_t(2 * (want.size() / 3));
    ring.Decode(SoundPacket(2 * per_block, {blocks[0], blocks[1]}));
    ring.Decode(SoundPacket(per_block, {blocks[2]}));
    ExpectClose(ring.Take(), want);
  }
}

// A 44.1 kHz stereo block yields 7680 bytes and keeps 512 back; a count of 0 reads no block; a
// count below one block's output takes only that much, yet the block's tail still joins the next.
TEST(AudioDecoder, PacketByteCounts) {
  std::mt19937 rng(2);
  RingTrack ring(44100, 2, 0);
  ModelTrack model(44100, 2, 0);
  const auto first = RandomBlock(model, rng), second = RandomBlock(model, rng);
  const auto first_bytes = WriteBlock(0, first), second_bytes = WriteBlock(0, second);

  // A count of 0 queues nothing and leaves first_block at 1, so the block did not move the decoder
  // on.
  ring.Decode(SoundPacket(0, {first_bytes}));
  EXPECT_EQ(ring.Queued(), 0u);
  EXPECT_EQ(ring.track.decoder->first_block, 1u);

  // 4096 samples less 256 held back give 3840 samples, or 7680 bytes; next points just past the
  // block.
  const AudioBlockOutput out = DecodeAudioBlock(ring.track.decoder, first_bytes.data(),
                                                first_bytes.data() + first_bytes.size());
  EXPECT_EQ(out.pcm_bytes, 7680u);
  EXPECT_EQ(out.next, first_bytes.data() + first_bytes.size());

  RingTrack short_ring(44100, 2, 0);
  // 1000 bytes are the first 500 samples of the first block; the packet's second block adds
  // nothing.
  short_ring.Decode(SoundPacket(1000, {first_bytes, second_bytes}));
  EXPECT_EQ(short_ring.Queued(), 1000u);
  short_ring.Decode(SoundPacket(7680, {second_bytes}));
  // The first block is cut to 500 samples, but its held-back tail still fades into the second
  // block.
  std::vector<int> want = model.Block(first);
  want.resize(500);
  const std::vector<int> next = model.Block(second);
  want.insert(want.end(), next.begin(), next.end());
  ExpectClose(short_ring.Take(), want);
}

// Blocks that end early: the coefficients not reached are cleared (not left from the block
// before), the block is still handed out, and no cut of a packet reads past its end.
TEST(AudioDecoder, TruncatedBlocks) {
  std::mt19937 rng(3);
  for (uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    // At 22050 Hz stereo both kinds give 2048 samples per block, of which 1920 (3840 bytes) come
    // out, so a count of 7680 asks for more than one block yields.
    RingTrack ring(22050, 2, kind);
    ModelTrack model(22050, 2, kind);
    const auto full = RandomBlock(model, rng);
    auto head_only = RandomBlock(model, rng);
    // A single channel with no runs: the block ends after the first transform's leading fields and
    // band scales.
    std::vector<SoundChannelData> channels(1);
    channels[0].first =
        Float29Field(head_only[0].negative[0], head_only[0].exponent[0], head_only[0].mantissa[0]);
    channels[0].second =
        Float29Field(head_only[0].negative[1], head_only[0].exponent[1], head_only[0].mantissa[1]);
    channels[0].scale_indices = head_only[0].scales;
    for (ChannelValues& v : head_only) std::fill(v.values.begin(), v.values.end(), 0);
    // For kind 1 the second transform is never reached, so the model holds it at zero (exponent
    // 23, mantissa 0, all values 0).
    if (kind == 1)
      head_only[1] = ChannelValues{{}, {23, 23}, {0, 0}, head_only[0].scales, head_only[0].values};
    ring.Decode(SoundPacket(7680, {WriteBlock(kind, full)}));
    ring.Decode(SoundPacket(7680, {SoundBlockBytes(kind, channels)}));
    std::vector<int> want = model.Block(full);
    const std::vector<int> next = model.Block(head_only);
    want.insert(want.end(), next.begin(), next.end());
    ExpectClose(ring.Take(), want);

    // Every cut of a packet, each copied to a buffer of exactly its length.
    const std::vector<uint8_t> packet = SoundPacket(3840, {WriteBlock(kind, full)});
    for (size_t cut = 0; cut < packet.size(); ++cut) {
      std::vector<uint8_t> part(packet.begin(), packet.begin() + cut);
      ring.Decode(part);
      // Below 8 bytes nothing comes out; from 8 bytes on the full 1920 samples do, however much of
      // the block is missing.
      ASSERT_EQ(ring.Take().size(), cut >= 8 ? 1920u : 0u) << cut;
    }
  }
}

// The ring keeps at least 16 bytes free, and writes wrap at its end.
TEST(AudioDecoder, RingRoom) {
  std::mt19937 rng(4);
  // 8000 Hz mono kind 1: n = 512, of which 480 samples (960 bytes) come out per block.
  ModelTrack model(8000, 1, 1);
  const auto data = RandomBlock(model, rng);
  const auto packet = SoundPacket(960, {WriteBlock(1, data)});
  // A copy of the model, so this is a first block's output with no crossfade.
  const std::vector<int> want = ModelTrack(model).Block(data);

  struct Case {
    uint32_t free_bytes, written;
  };
  // Writes go in 16-byte steps and leave at least 16 bytes free: written is free - 16 rounded down
  // to a multiple of 16, at most 960; 47 gives 16, 1000 gives 960.
  for (const Case c : {Case{16, 0}, Case{31, 0}, Case{32, 16}, Case{47, 16}, Case{1000, 960}}) {
    RingTrack ring(8000, 1, 1, 1024);
    ring.track.ring_write = ring.ring.data() + 1000;
    // The read pointer sits free_bytes ahead of the write pointer around the 1024-byte ring.
    ring.track.ring_read = ring.ring.data() + (1000 + c.free_bytes) % 1024;
    ring.Decode(packet);
    EXPECT_EQ(size_t(ring.track.ring_write - ring.ring.data()), (1000 + c.written) % 1024)
        << c.free_bytes;
    std::vector<int16_t> wrote(c.written / 2);
    for (uint32_t i = 0; i < c.written; ++i) {
      // Collects the written bytes from offset 1000, wrapping at 1024.
      reinterpret_cast<uint8_t*>(wrote.data())[i] = ring.ring[(1000 + i) % 1024];
    }
    ExpectClose(wrote, std::vector<int>(want.begin(), want.begin() + c.written / 2));
  }
}

// Arbitrary bytes never crash, hang or overfill the ring.
TEST(AudioDecoder, ArbitraryBytes) {
  std::mt19937 rng(5);
  for (uint32_t kind : {0u, 1u}) {
    for (uint32_t channels : {1u, 2u}) {
      // 16 bytes above 4096, so a fill of at most 4096 shows the 16 free bytes are kept.
      RingTrack ring(44100, channels, kind, 4096 + 16);
      for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> packet(rng() % 3000);
        for (uint8_t& b : packet) b = uint8_t(rng());
        if (packet.size() >= 4 && i % 2) packet[3] = packet[2] = 0;  // plausible counts too
        ring.Decode(packet);
        ASSERT_LE(ring.Queued(), 4096u);
        // Draining only every third packet lets the ring run full as well.
        if (i % 3 == 0) ring.Take();
      }
    }
  }
}

}  // namespace
}  // namespace vorn
