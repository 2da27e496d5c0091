#include "encode/sound_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/format.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "sound/sound_track.h"
#include "encode/sound_writer.h"

namespace vorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Coefficient magnitudes are rounded down a little (a rounding offset below one half): values
// just above a half step cost bits out of proportion to the error they remove.
constexpr double kRoundingOffset = 0.42;

// The largest quantised magnitude a run can carry (15 bits).
constexpr uint32_t kMaxMagnitude = 32767;

// A 29-bit float field holding `value` as closely as 23 mantissa bits allow, with the exponent
// kept within 0 ... 23.
uint32_t Float29For(double value) {
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  for (uint32_t e = 0; e <= 23; ++e) {
    const double m = std::nearbyint(std::ldexp(magnitude, 23 - static_cast<int>(e)));
    if (m < 8388608.0) return Float29Field(negative, e, static_cast<uint32_t>(m));
  }
  return Float29Field(negative, 23, 0x7FFFFF);
}

// How much coarser than at low frequencies a band at `hz` may be quantised: the ear forgives
// more noise in the high treble.
double BandWeight(double hz) {
  return std::clamp(hz / 3000.0, 1.0, 4.0);
}

// Chooses runs for one transform's coefficients 2 ... N-1 by their cost in bits: each run costs
// its header (5 bits short, 9 long) plus width bits per coefficient and a sign bit per nonzero
// one; runs of equal width merge where that saves headers.
std::vector<SoundRun> ChooseRuns(const std::vector<int32_t>& values) {
  const size_t count = values.size();
  const size_t groups = (count + 7) / 8;
  std::vector<uint32_t> largest(groups, 0), nonzero(groups, 0), size(groups, 0);
  for (size_t g = 0; g < groups; ++g) {
    for (size_t k = g * 8; k < std::min(count, g * 8 + 8); ++k) {
      const uint32_t m = static_cast<uint32_t>(std::abs(values[k]));
      largest[g] = std::max(largest[g], m);
      nonzero[g] += m != 0;
      ++size[g];
    }
  }
  struct Choice {
    uint64_t cost = 0;
    uint32_t length_index = 0;  // 16 = a short run
    uint32_t width = 0;
    size_t end = 0;
  };
  std::vector<Choice> best(groups + 1);
  for (size_t a = groups; a-- > 0;) {
    Choice choice;
    choice.cost = UINT64_MAX;
    uint32_t wide = 0, signs = 0, covered = 0;
    size_t reached = a;
    // Lengths in groups: 1 (short), then the long lengths in increasing order.
    for (uint32_t option = 0; option <= 16; ++option) {
      const uint32_t length = option == 0 ? 1 : kRunLengths[option - 1];
      const size_t end = std::min(groups, a + length);
      while (reached < end) {
        wide = std::max(wide, largest[reached]);
        signs += nonzero[reached];
        covered += size[reached];
        ++reached;
      }
      const uint32_t width = static_cast<uint32_t>(std::bit_width(wide));
      const uint64_t bits = (option == 0 ? 5 : 9) + (width ? uint64_t{covered} * width + signs : 0);
      const uint64_t total = bits + best[end].cost;
      if (total < choice.cost) choice = {total, option == 0 ? 16u : option - 1, width, end};
      if (a + length >= groups) break;  // longer runs cover nothing more
    }
    best[a] = choice;
  }
  std::vector<SoundRun> runs;
  for (size_t a = 0; a < groups; a = best[a].end) {
    SoundRun run;
    run.long_run = best[a].length_index != 16;
    run.length_index = run.long_run ? best[a].length_index : 0;
    run.width = best[a].width;
    if (run.width) {
      run.values.assign(values.begin() + a * 8, values.begin() + std::min(count, best[a].end * 8));
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace

uint32_t SoundTrackFormat(uint32_t rate, uint32_t channels, uint32_t kind) {
  const uint32_t transform = kind == AUDIO_KIND_COSINE ? TRACK_TRANSFORM_DCT : TRACK_TRANSFORM_REAL;
  return transform | TRACK_16BIT | (channels == 2 ? TRACK_STEREO : 0) | (rate & TRACK_RATE_MASK);
}

double SoundStepForQuality(uint32_t quality) {
  quality = std::clamp<uint32_t>(quality, 1, 100);
  return 4.0 * std::exp2((100.0 - quality) / 8.0);
}

SoundEncoder::SoundEncoder(uint32_t rate, uint32_t channels, const SoundSettings& settings)
    : layout_(ComputeAudioLayout(rate, channels, settings.kind)),
      settings_(settings),
      step_(SoundStepForQuality(settings.quality)) {
  const uint32_t n = layout_.transform_length;
  // Band frequencies: the transform sees rate * channels samples a second for the real kind (the
  // channels interleaved), so the upper half of its spectrum holds the channels' difference
  // mirrored: a band at f above rate / 2 sounds at rate - f.
  const double effective = double(rate) * (settings.kind == AUDIO_KIND_REAL ? channels : 1);
  for (uint32_t i = 0; i < layout_.band_count; ++i) {
    const double low = double(layout_.band_start[i]) * effective / n;
    const double high = double(layout_.band_start[i + 1]) * effective / n;
    double hz = (low + high) / 2;
    if (hz > rate / 2.0) hz = rate - hz;
    band_weight_.push_back(BandWeight(hz));
  }
  cos_.resize(n / 2);
  sin_.resize(n / 2);
  for (uint32_t k = 0; k < n / 2; ++k) {
    cos_[k] = std::cos(2 * kPi * k / n);
    sin_[k] = std::sin(2 * kPi * k / n);
  }
  const uint32_t bits = static_cast<uint32_t>(std::countr_zero(n));
  bit_reverse_.resize(n);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
    bit_reverse_[k] = r;
  }
}

void SoundEncoder::Forward(const double* in, double* out) {
  const uint32_t n = layout_.transform_length;
  std::vector<double> re(n), im(n, 0.0);
  if (settings_.kind == AUDIO_KIND_COSINE) {
    // The cosine transform through a complex FFT of the even samples followed by the odd ones
    // reversed.
    for (uint32_t k = 0; k < n / 2; ++k) {
      re[bit_reverse_[k]] = in[2 * k];
      re[bit_reverse_[n - 1 - k]] = in[2 * k + 1];
    }
  } else {
    for (uint32_t k = 0; k < n; ++k) re[bit_reverse_[k]] = in[k];
  }
  // Iterative radix-2 FFT, X[j] = sum x[k] e^(-2 pi i j k / n).
  for (uint32_t half = 1; half < n; half *= 2) {
    const uint32_t stride = n / (2 * half);
    for (uint32_t start = 0; start < n; start += 2 * half) {
      for (uint32_t k = 0; k < half; ++k) {
        const double wr = cos_[k * stride], wi = -sin_[k * stride];
        const uint32_t a = start + k, b = a + half;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  // Scaled so that the decoder's inverse times 2 / sqrt(n) gives the samples back.
  const double scale = 1.0 / std::sqrt(double(n));
  if (settings_.kind == AUDIO_KIND_COSINE) {
    for (uint32_t j = 0; j < n; ++j) {
      const double angle = kPi * j / (2.0 * n);
      out[j] = (re[j] * std::cos(angle) + im[j] * std::sin(angle)) * scale;
    }
    out[0] *= 0.5;
  } else {
    out[0] = re[0] * scale;
    out[1] = re[n / 2] * scale;
    for (uint32_t j = 1; j < n / 2; ++j) {
      out[2 * j] = re[j] * scale;
      out[2 * j + 1] = -im[j] * scale;
    }
  }
}

void SoundEncoder::CodeTransform(const double* c, SoundChannelData* data) {
  const uint32_t n = layout_.transform_length;
  data->first = Float29For(c[0]);
  data->second = Float29For(c[1]);
  data->scale_indices.assign(layout_.band_count, 0);
  std::vector<int32_t> values(n - 2, 0);
  for (uint32_t band = 0; band < layout_.band_count; ++band) {
    const uint32_t begin = std::max<uint32_t>(2, 2 * layout_.band_start[band]);
    const uint32_t end = 2 * layout_.band_start[band + 1];
    double peak = 0;
    for (uint32_t j = begin; j < end; ++j) peak = std::max(peak, std::fabs(c[j]));
    const double step = step_ * band_weight_[band];
    uint32_t index =
        static_cast<uint32_t>(std::clamp(std::lround(std::log10(step) / 0.0664), 0L, 95L));
    // Coarser where the step would need more than 15 bits for the band's peak.
    while (index < 95 && peak / BandScale(index) + kRoundingOffset > kMaxMagnitude) ++index;
    data->scale_indices[band] = static_cast<uint8_t>(index);
    const double scale = BandScale(index);
    for (uint32_t j = begin; j < end; ++j) {
      const double q = std::floor(std::fabs(c[j]) / scale + kRoundingOffset);
      const int32_t m = static_cast<int32_t>(std::min<double>(q, kMaxMagnitude));
      values[j - 2] = c[j] < 0 ? -m : m;
    }
  }
  data->runs = ChooseRuns(values);
}

std::vector<uint8_t> SoundEncoder::EncodeBlock(const PcmSound& sound, size_t first_frame) {
  const uint32_t channels = layout_.channels;
  const uint32_t n = layout_.transform_length;
  const size_t frames = sound.Frames();
  std::vector<SoundChannelData> transforms(layout_.transforms_per_block);
  std::vector<double> in(n), out(n);
  for (uint32_t t = 0; t < layout_.transforms_per_block; ++t) {
    for (uint32_t k = 0; k < n; ++k) {
      // Real kind: one transform over the interleaved channels; cosine kind: one per channel.
      const size_t frame = first_frame + (settings_.kind == AUDIO_KIND_REAL ? k / channels : k);
      const uint32_t channel = settings_.kind == AUDIO_KIND_REAL ? k % channels : t;
      in[k] = frame < frames ? sound.samples[frame * channels + channel] : 0.0;
    }
    Forward(in.data(), out.data());
    CodeTransform(out.data(), &transforms[t]);
  }
  return SoundBlockBytes(settings_.kind, transforms);
}

SoundTrackCoding EncodeSoundTrack(const PcmSound& sound, const SoundSettings& settings,
                                  uint32_t frame_count, uint32_t rate_num, uint32_t rate_den) {
  SoundTrackCoding coding;
  SoundEncoder encoder(sound.rate, sound.channels, settings);
  const uint64_t rate = sound.rate;
  const uint64_t hop = encoder.HopFrames();
  const uint64_t lead = rate * 3 / 4;
  // Sound up to the end of frame f (in sample frames), sound beyond the last frame dropped.
  auto frames_until = [&](uint64_t f) { return f * rate * rate_den / rate_num; };
  const uint64_t total = std::min<uint64_t>(sound.Frames(), frames_until(frame_count));
  const uint32_t bytes_per_frame = 2 * sound.channels;
  coding.format = SoundTrackFormat(sound.rate, sound.channels, settings.kind);
  coding.coded_frames = total;
  uint64_t blocks_done = 0;
  uint64_t largest_ahead = 0;
  for (uint32_t f = 1; f <= frame_count; ++f) {
    const uint64_t wanted = f == frame_count ? total : std::min(total, frames_until(f) + lead);
    const uint64_t blocks = (wanted + hop - 1) / hop;
    std::vector<std::vector<uint8_t>> coded;
    for (uint64_t b = blocks_done; b < blocks; ++b)
      coded.push_back(encoder.EncodeBlock(sound, b * hop));
    const uint64_t from = std::min(total, blocks_done * hop);
    const uint64_t to = std::min(total, blocks * hop);
    blocks_done = std::max(blocks_done, blocks);
    if (coded.empty()) {
      coding.packets.emplace_back();
    } else {
      coding.packets.push_back(
          SoundPacket(static_cast<uint32_t>((to - from) * bytes_per_frame), coded));
    }
    // Sound decoded ahead of the frames played so far.
    const uint64_t played = frames_until(f - 1);
    if (to > played) largest_ahead = std::max(largest_ahead, to - played);
  }
  // The player's ring holds hint * 5/4 (rounded up to 256) + 16 bytes and refuses a track whose
  // ring would hold more than two seconds: at least a second, enough for the lead, and no more
  // than that limit allows.
  const uint64_t second = rate * bytes_per_frame;
  const uint64_t limit = (2 * second - 16) / 256 * 256 * 4 / 5;
  const uint64_t wanted_hint = std::max(second, (largest_ahead + rate / 4) * bytes_per_frame);
  coding.buffer_hint = static_cast<uint32_t>(std::min(wanted_hint, limit));
  return coding;
}

std::vector<int16_t> DecodeSoundTrack(const std::vector<std::vector<uint8_t>>& packets,
                                      uint32_t format) {
  uint64_t total = 0;
  for (const auto& packet : packets) {
    if (packet.size() >= 4) {
      uint32_t count;
      std::memcpy(&count, packet.data(), 4);
      total += count;
    }
  }
  SoundTrack track{};
  track.decoder =
      OpenAudioDecoder(TrackRate(format), TrackChannels(format), TrackTransformKind(format));
  if (!track.decoder) return {};
  // A ring that never fills (the decoder keeps 16 bytes of it free).
  std::vector<uint8_t> ring(total + 64);
  track.ring_start = track.ring_read = track.ring_write = ring.data();
  track.ring_size = static_cast<uint32_t>(ring.size());
  track.ring_end = ring.data() + ring.size();
  for (const auto& packet : packets) {
    if (!packet.empty()) {
      DecodeAudioPacket(packet.data(), static_cast<uint32_t>(packet.size()), &track);
    }
  }
  Free(track.decoder);
  std::vector<int16_t> pcm((track.ring_write - ring.data()) / 2);
  std::memcpy(pcm.data(), ring.data(), pcm.size() * 2);
  return pcm;
}

double SoundSnr(const int16_t* original, const int16_t* decoded, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count; ++i) {
    const double a = original[i], e = double(decoded[i]) - original[i];
    signal += a * a;
    noise += e * e;
  }
  if (noise == 0) return 99.0;
  if (signal == 0) return 0.0;
  return 10 * std::log10(signal / noise);
}

}  // namespace vorn
