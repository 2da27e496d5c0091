// The block reader against a reference that reads the format the way it is written down: one
// field at a time from 32-bit words loaded as they are needed. Both must leave the same floats
// (coefficients through the same transform, compared bit for bit) and end the block at the same
// word, on encoder-made blocks, random bytes and every cut of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/audio_transform.h"
#include "base/bytes.h"
#include "base/memory.h"
#include "encode/sound_writer.h"

namespace vorn {
namespace {

// Fields from the least significant end of little-endian words; a field that needs a word not
// wholly inside the packet fails.
struct WordReader {
  const uint8_t* pos;
  const uint8_t* end;
  uint64_t bits = 0;
  uint32_t count = 0;

  bool Read(uint32_t width, uint32_t* value) {
    if (count < width) {
      if (end - pos < 4) return false;
      bits |= uint64_t(LoadLE32(pos)) << count;
      count += 32;
      pos += 4;
    }
    *value = static_cast<uint32_t>(bits & ((uint64_t(1) << width) - 1));
    bits >>= width;
    count -= width;
    return true;
  }
};

// One transform's coefficients; false when the data ran out (the rest is cleared).
bool ReferenceCoefficients(const AudioLayout& l, WordReader& in, float* a) {
  const uint32_t n = l.transform_length;
  std::fill(a, a + n, 0.0f);
  uint32_t field;
  for (uint32_t j = 0; j < 2; ++j) {
    if (!in.Read(29, &field)) return false;
    a[j] = Float29Value(field);
  }
  float scale[AUDIO_MAX_BANDS];
  for (uint32_t b = 0; b < l.band_count; ++b) {
    if (!in.Read(8, &field)) return false;
    scale[b] = BandScale(field);
  }
  float current = 0.0f;
  uint32_t band = 0;  // the next band to enter
  for (uint32_t j = 2; j < n;) {
    uint32_t flag, width;
    if (!in.Read(1, &flag)) return false;
    uint32_t run_end = j + 8;
    if (flag) {
      if (!in.Read(4, &field)) return false;
      run_end = j + 8 * kRunLengths[field];
    }
    run_end = std::min(run_end, n);
    if (!in.Read(4, &width)) return false;
    for (; j < run_end; ++j) {
      while (band < l.band_count && 2 * l.band_start[band] <= j) current = scale[band++];
      if (width == 0) continue;
      uint32_t value, sign = 0;
      if (!in.Read(width, &value)) return false;
      if (value != 0 && !in.Read(1, &sign)) return false;
      const float magnitude = static_cast<float>(value) * current;
      a[j] = sign ? -magnitude : magnitude;
    }
  }
  return true;
}

struct Reference {
  std::vector<float> time;  // every transform's output, one after the other
  const uint8_t* next;
};

Reference ReferenceBlock(const AudioLayout& l, const uint8_t* block, const uint8_t* end) {
  const uint32_t n = l.transform_length;
  Reference r{std::vector<float>(n * l.transforms_per_block, 0.0f), block};
  WordReader in{block, end};
  uint32_t ignored;
  bool more = l.kind == AUDIO_KIND_REAL || in.Read(2, &ignored);
  std::vector<uint32_t> index(TransformIndexWords(n), 0);
  std::vector<float> tables(TransformTableFloats(n, l.kind));
  for (uint32_t c = 0; c < l.transforms_per_block; ++c) {
    float* a = r.time.data() + c * n;
    if (more) more = ReferenceCoefficients(l, in, a);
    if (l.kind == AUDIO_KIND_REAL) {
      InverseRealTransform(n, a, index.data(), tables.data());
    } else {
      CosineTransform(n, a, index.data(), tables.data());
    }
  }
  r.next = in.pos;
  return r;
}

std::vector<uint32_t> Bits(const float* a, size_t n) {
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = std::bit_cast<uint32_t>(a[i]);
  return out;
}

// A block of the given track with values of every width, zero stretches and long runs.
std::vector<uint8_t> EncoderBlock(const AudioLayout& l, std::mt19937& rng) {
  std::vector<SoundChannelData> channels(l.transforms_per_block);
  for (SoundChannelData& c : channels) {
    c.first = Float29Field(rng() & 1, rng() % 24, rng() % (1u << 23));
    c.second = Float29Field(rng() & 1, rng() % 24, rng() % (1u << 23));
    for (uint32_t b = 0; b < l.band_count; ++b) c.scale_indices.push_back(uint8_t(rng()));
    std::vector<int32_t> values(l.transform_length - 2, 0);
    for (size_t j = 0; j < values.size();) {
      const size_t stretch = 1 + rng() % 200;
      const int32_t limit = rng() % 4 == 0 ? 0 : int32_t(1) << (rng() % 15);
      for (size_t k = 0; k < stretch && j < values.size(); ++k, ++j) {
        values[j] = limit ? int32_t(rng() % (2 * limit)) - limit + 1 : 0;
      }
    }
    c.runs = MakeSoundRuns(values);
  }
  return SoundBlockBytes(l.kind, channels);
}

void ExpectSameAsReference(uint32_t rate, uint32_t channels, uint32_t kind,
                           const std::vector<uint8_t>& bytes) {
  const AudioLayout l = ComputeAudioLayout(rate, channels, kind);
  AudioTrackDecoder* d = OpenAudioDecoder(rate, channels, kind);
  ASSERT_NE(d, nullptr);
  // The block sits at the end of its own buffer, so that any read past it is caught by the
  // sanitizer builds.
  std::vector<uint8_t> copy(bytes);
  const uint8_t* end = copy.data() + copy.size();
  const Reference want = ReferenceBlock(l, copy.data(), end);
  const AudioBlockOutput got = DecodeAudioBlock(d, copy.data(), end);
  if (copy.size() >= 4) {
    const size_t floats = size_t{l.transform_length} * l.transforms_per_block;
    EXPECT_EQ(Bits(d->coefficients, floats), Bits(want.time.data(), floats));
  }
  EXPECT_EQ(got.next - copy.data(), want.next - copy.data());
  Free(d);
}

TEST(AudioReader, SameFloatsAndBlockEndsAsFieldByFieldReading) {
  struct Track {
    uint32_t rate, channels, kind;
  };
  const Track tracks[] = {{44100, 2, 0}, {44100, 2, 1}, {22050, 1, 0}, {11025, 2, 1}};
  std::mt19937 rng(77);
  for (const Track& t : tracks) {
    SCOPED_TRACE(testing::Message()
                 << t.rate << " Hz, " << t.channels << " channels, kind " << t.kind);
    const AudioLayout l = ComputeAudioLayout(t.rate, t.channels, t.kind);
    for (int round = 0; round < 12; ++round) {
      const std::vector<uint8_t> block = EncoderBlock(l, rng);
      ExpectSameAsReference(t.rate, t.channels, t.kind, block);
      // Cuts: every length near the start and the end, and some between.
      for (size_t cut = 0; cut < block.size(); ++cut) {
        if (cut > 64 && cut + 64 < block.size() && rng() % 16 != 0) continue;
        std::vector<uint8_t> part(block.begin(), block.begin() + cut);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(t.rate, t.channels, t.kind, part))
            << "cut " << cut;
      }
      std::vector<uint8_t> noise(rng() % 4000);
      for (uint8_t& b : noise) b = uint8_t(rng());
      ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(t.rate, t.channels, t.kind, noise));
    }
  }
}

}  // namespace
}  // namespace vorn
