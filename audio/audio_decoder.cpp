#include "audio/audio_decoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "audio/audio_pcm.h"
#include "audio/audio_transform.h"
#include "base/bytes.h"
#include "base/memory.h"

namespace vorn {

const uint32_t kCriticalFrequencies[AUDIO_MAX_BANDS] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480, 1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500};

const uint8_t kRunLengths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

namespace {

constexpr uint32_t kScaleEntries = 96;

struct ConstantTables {
  float band_scale[kScaleEntries];
  float exponent[32];  // 2^(e - 23)
};

const ConstantTables kTables = [] {
  ConstantTables t{};
  for (uint32_t i = 0; i < kScaleEntries; ++i) {
    t.band_scale[i] = static_cast<float>(std::pow(10.0, 0.0664 * i));
  }
  for (int e = 0; e < 32; ++e) t.exponent[e] = std::ldexp(1.0f, e - 23);
  return t;
}();

inline uint32_t Align16(uint32_t n) {
  return (n + 15) & ~15u;
}

inline uint64_t LoadLE64(const uint8_t* bytes) {
  return uint64_t{LoadLE32(bytes)} | uint64_t{LoadLE32(bytes + 4)} << 32;
}

// Bits of one block. The little-endian 32-bit words with fields taken from the least significant
// end make one bit stream in byte order, so a 64-bit buffer is refilled up to eight bytes at a
// time. Only whole words inside the packet hold bits: a field that would end beyond the last of
// them fails, and the block ends at the word holding the last bit read.
class BlockBits {
 public:
  BlockBits(const uint8_t* block, const uint8_t* packet_end)
      : start_(block), next_(block), end_(block + ((packet_end - block) & ~ptrdiff_t{3})) {}

  // Makes at least 57 bits available, or all that are left.
  void Refill() {
    if (end_ - next_ >= 8) {
      // The bytes above the counted bits are loaded again next time with the same values.
      bits_ |= LoadLE64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      while (count_ <= 56 && next_ < end_) {
        bits_ |= uint64_t{*next_++} << count_;
        count_ += 8;
      }
    }
  }
  uint32_t Available() const { return count_; }
  uint64_t Bits() const { return bits_; }
  void Skip(uint32_t width) {
    bits_ >>= width;
    count_ -= width;
  }
  // Bits not yet read.
  uint64_t Left() const { return 8 * uint64_t(end_ - next_) + count_; }

  bool Read(uint32_t width, uint32_t* value) {
    if (count_ < width) {
      Refill();
      if (count_ < width) return false;
    }
    *value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << width) - 1));
    Skip(width);
    return true;
  }

  // The word after the last one a bit was read from.
  const uint8_t* BlockEnd() const {
    const uint64_t read = 8 * uint64_t(next_ - start_) - count_;
    return start_ + 4 * ((read + 31) / 32);
  }

 private:
  const uint8_t* start_;
  const uint8_t* next_;  // the byte that holds the bit after the buffered ones
  const uint8_t* end_;   // the end of the last whole word
  uint64_t bits_ = 0;
  uint32_t count_ = 0;
};

inline void Clear(float* a, uint32_t from, uint32_t to) {
  if (from < to) std::fill(a + from, a + to, 0.0f);
}

// A coefficient as the decoding leaves it: sign and magnitude in the float's bits, turned into
// the scaled float band by band when the transform's coefficients are all read.
inline void PutValue(float* a, uint32_t j, uint32_t value, uint32_t sign) {
  a[j] = std::bit_cast<float>(value | sign << 31);
}

// Coefficients j ... stop-1, all of width `width`, when the data surely holds them: a value, and
// a sign bit when it is not 0, per coefficient, without a branch on the value. Two at a time: the
// second one's bits are taken from both possible starts at once and chosen by whether the first
// had a sign bit, which keeps the chain from one to the next short.
inline void DecodeValues(BlockBits& in, float* a, uint32_t j, uint32_t stop, uint32_t width) {
  const uint64_t mask = (uint64_t{1} << width) - 1;
  for (; j + 2 <= stop; j += 2) {
    if (in.Available() < 32) in.Refill();
    const uint64_t bits = in.Bits();
    const uint32_t first = static_cast<uint32_t>(bits & mask);
    const uint32_t first_nonzero = first != 0;
    const uint32_t first_sign = static_cast<uint32_t>(bits >> width) & first_nonzero;
    const uint64_t without_sign = bits >> width, with_sign = bits >> (width + 1);
    const uint64_t rest = first_nonzero ? with_sign : without_sign;
    const uint32_t second = static_cast<uint32_t>(rest & mask);
    const uint32_t second_nonzero = second != 0;
    const uint32_t second_sign = static_cast<uint32_t>(rest >> width) & second_nonzero;
    in.Skip(2 * width + first_nonzero + second_nonzero);
    PutValue(a, j, first, first_sign);
    PutValue(a, j + 1, second, second_sign);
  }
  if (j < stop) {
    if (in.Available() < 16) in.Refill();
    const uint64_t bits = in.Bits();
    const uint32_t value = static_cast<uint32_t>(bits & mask);
    const uint32_t nonzero = value != 0;
    const uint32_t sign = static_cast<uint32_t>(bits >> width) & nonzero;
    in.Skip(width + nonzero);
    PutValue(a, j, value, sign);
  }
}

// Coefficients 2 ... N-1 as left by the decoding, each band's with the band's scale; a
// coefficient before the first band (none with the usual band table) with 0.
void ScaleBands(const AudioTrackDecoder& d, const AudioKernels& kernels, const float* scale,
                float* a) {
  const uint32_t n = d.transform_length;
  float current = 0.0f;
  uint32_t j = 2;
  for (uint32_t band = 0; band <= d.band_count && j < n; ++band) {
    const uint32_t end = std::min(2 * d.band_start[band], n);
    if (end > j) {
      kernels.scale_coefficients(a + j, end - j, current);
      j = end;
    }
    if (band < d.band_count) current = scale[band];
  }
  if (j < n) kernels.scale_coefficients(a + j, n - j, current);
}

// Coefficients 0 ... N-1 of one transform. Returns false when the data ran out; every coefficient
// not decoded by then is cleared.
bool DecodeCoefficients(const AudioTrackDecoder& d, const AudioKernels& kernels, BlockBits& in,
                        float* a) {
  const uint32_t n = d.transform_length;
  uint32_t field;
  for (uint32_t j = 0; j < 2; ++j) {
    if (!in.Read(29, &field)) {
      Clear(a, j, n);
      return false;
    }
    a[j] = Float29Value(field);
  }
  float scale[AUDIO_MAX_BANDS];
  for (uint32_t b = 0; b < d.band_count; ++b) {
    if (!in.Read(8, &field)) {
      Clear(a, 2, n);
      return false;
    }
    scale[b] = BandScale(field);
  }
  // The runs do not follow the bands: the values are scaled afterwards.
  uint32_t j = 2;
  while (j < n) {
    uint32_t flag, width;
    if (!in.Read(1, &flag)) break;
    uint32_t run_end = j + 8;
    if (flag) {
      if (!in.Read(4, &field)) break;
      run_end = j + 8 * kRunLengths[field];
    }
    run_end = std::min(run_end, n);
    if (!in.Read(4, &width)) break;
    if (width == 0) {
      Clear(a, j, run_end);
      j = run_end;
      continue;
    }
    if (in.Left() >= uint64_t{run_end - j} * (width + 1)) {
      // The whole run is there: without checks.
      DecodeValues(in, a, j, run_end, width);
      j = run_end;
      continue;
    }
    for (; j < run_end; ++j) {
      uint32_t value, sign = 0;
      if (!in.Read(width, &value)) break;
      if (value != 0 && !in.Read(1, &sign)) break;
      PutValue(a, j, value, sign);
    }
    if (j < run_end) break;
  }
  const bool complete = j >= n;
  Clear(a, j, n);
  ScaleBands(d, kernels, scale, a);
  return complete;
}

}  // namespace

float BandScale(uint32_t index) {
  return kTables.band_scale[std::min(index, kScaleEntries - 1)];
}

float Float29Value(uint32_t field) {
  const float magnitude =
      static_cast<float>((field >> 5) & 0x7FFFFF) * kTables.exponent[field & 31];
  return (field >> 28) & 1 ? -magnitude : magnitude;
}

AudioLayout ComputeAudioLayout(uint32_t rate, uint32_t channels, uint32_t kind) {
  AudioLayout l{};
  l.channels = channels == 2 ? 2 : 1;
  l.kind = kind & 1;
  l.block_length = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
  uint32_t effective_rate = rate;
  if (l.kind == AUDIO_KIND_REAL) {
    l.transform_length = l.block_length * l.channels;
    l.transforms_per_block = 1;
    effective_rate = rate * l.channels;
  } else {
    l.transform_length = l.block_length;
    l.transforms_per_block = l.channels;
  }
  const uint32_t nyquist = (effective_rate + 1) / 2;
  const uint32_t half = l.transform_length / 2;
  while (l.band_count < AUDIO_MAX_BANDS && kCriticalFrequencies[l.band_count] < nyquist) {
    const uint32_t start = kCriticalFrequencies[l.band_count] * half / nyquist;
    l.band_start[l.band_count++] = start ? start : 1;
  }
  l.band_start[l.band_count] = half;
  l.block_bytes = 2 * l.block_length * l.channels;
  l.overlap_bytes = l.block_bytes / 16;
  l.overlap_shift = 0;
  while ((32u << l.overlap_shift) < l.block_bytes) ++l.overlap_shift;  // log2(g / 32)
  return l;
}

AudioTrackDecoder* OpenAudioDecoder(uint32_t rate, uint32_t channels, uint32_t kind_flag) {
  ActiveAudioKernels();
  const AudioLayout l = ComputeAudioLayout(rate, channels, kind_flag);
  const uint32_t n = l.transform_length;
  const uint32_t header = Align16(sizeof(AudioTrackDecoder));
  const uint32_t save_at = header;
  const uint32_t index_at = save_at + Align16(l.overlap_bytes);
  const uint32_t tables_at = index_at + Align16(4 * TransformIndexWords(n));
  const uint32_t coefficients_at = tables_at + Align16(4 * TransformTableFloats(n, l.kind));
  const uint32_t pcm_at = coefficients_at + Align16(4 * n * l.transforms_per_block);
  const uint32_t total = pcm_at + Align16(l.block_bytes);
  auto* base = static_cast<uint8_t*>(Allocate(total));
  if (!base) return nullptr;
  std::memset(base, 0, total);
  auto* d = new (base) AudioTrackDecoder{};
  d->transform_length = n;
  d->output_scale = static_cast<float>(2.0L / std::sqrt(static_cast<long double>(n)));
  d->block_bytes = l.block_bytes;
  d->overlap_bytes = l.overlap_bytes;
  d->overlap_shift = l.overlap_shift;
  d->transforms_per_block = l.transforms_per_block;
  d->first_block = 1;
  d->band_count = l.band_count;
  d->overlap_save = reinterpret_cast<int16_t*>(base + save_at);
  d->transform_index = reinterpret_cast<uint32_t*>(base + index_at);
  d->transform_tables = reinterpret_cast<float*>(base + tables_at);
  d->coefficients = reinterpret_cast<float*>(base + coefficients_at);
  d->pcm = reinterpret_cast<int16_t*>(base + pcm_at);
  d->flags = l.kind;
  d->pcm_offset = pcm_at;
  std::copy(l.band_start, l.band_start + AUDIO_MAX_BANDS + 1, d->band_start);
  d->transform_index[0] = 0;  // no transform tables yet
  return d;
}

AudioBlockOutput DecodeAudioBlock(AudioTrackDecoder* d, const uint8_t* block,
                                  const uint8_t* packet_end) {
  AudioBlockOutput out{reinterpret_cast<const uint8_t*>(d->pcm), 0, block};
  if (block >= packet_end || packet_end - block < 4) return out;
  const uint32_t n = d->transform_length;
  const uint32_t kind = d->flags & 1;
  const AudioKernels& kernels = ActiveAudioKernels();
  BlockBits in(block, packet_end);
  uint32_t ignored;
  bool more = kind == AUDIO_KIND_REAL || in.Read(2, &ignored);
  for (uint32_t c = 0; c < d->transforms_per_block; ++c) {
    float* a = d->coefficients + c * n;
    if (more) {
      more = DecodeCoefficients(*d, kernels, in, a);
    } else {
      Clear(a, 0, n);
    }
    if (kind == AUDIO_KIND_REAL) {
      InverseRealTransform(n, a, d->transform_index, d->transform_tables, kernels.transform);
    } else {
      CosineTransform(n, a, d->transform_index, d->transform_tables, kernels.transform);
    }
  }

  const float* second = d->transforms_per_block == 2 ? d->coefficients + n : nullptr;
  kernels.convert(d->coefficients, second, n, d->output_scale, d->pcm);

  const uint32_t samples = d->block_bytes / 2, overlap = d->overlap_bytes / 2;
  if (d->first_block) {
    d->first_block = 0;
  } else {
    kernels.crossfade(d->pcm, d->overlap_save, overlap, d->overlap_shift);
  }
  std::memcpy(d->overlap_save, d->pcm + samples - overlap, d->overlap_bytes);

  out.pcm_bytes = d->block_bytes - d->overlap_bytes;
  out.next = in.BlockEnd();
  return out;
}

}  // namespace vorn
