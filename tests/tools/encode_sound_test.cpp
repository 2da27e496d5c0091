// The sound encoder: WAV input, forward transforms that the decoder inverts, quantisation by
// quality, framing in step with the pictures, and track tables the player accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "core/movie.h"
#include "encode/sample_sound.h"
#include "encode/sound_encoder.h"
#include "encode/wav_reader.h"
#include "support/fake_sound.h"
#include "support/movies.h"

namespace vorn {
namespace {

// Reads the first four bytes as a 32-bit count in the machine's byte order, or 0 for a packet
// under four bytes; the caller divides it by 2 * channels, so it is taken as bytes of 16-bit sound
// the packet decodes to.
uint32_t PacketCount(const std::vector<uint8_t>& packet) {
  uint32_t count = 0;
  if (packet.size() >= 4) std::memcpy(&count, packet.data(), 4);
  return count;
}

// One round trip: sample rate, channel count, transform kind, encoder quality, and the lowest
// signal-to-noise ratio the decoded sound may have.
struct Layout {
  uint32_t rate, channels, kind, quality;
  double min_snr;  // dB over the whole decoded sound
};

// Every sample layout and both transform kinds decode back to the input with the stated quality.
TEST(SoundEncoder, DecodedSoundMatchesTheInput) {
  const Layout layouts[] = {
      {44100, 2, AUDIO_KIND_REAL, 75, 38},    {44100, 2, AUDIO_KIND_COSINE, 75, 38},
      {22050, 1, AUDIO_KIND_REAL, 75, 38},    {22050, 1, AUDIO_KIND_COSINE, 75, 38},
      {8000, 1, AUDIO_KIND_REAL, 75, 38},     {48000, 2, AUDIO_KIND_REAL, 75, 38},
      {11025, 2, AUDIO_KIND_COSINE, 75, 38},  {32000, 2, AUDIO_KIND_REAL, 100, 55},
      {44100, 1, AUDIO_KIND_COSINE, 100, 55}, {44100, 2, AUDIO_KIND_REAL, 30, 16},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.rate) + " Hz, " + std::to_string(l.channels) +
                 " channels, kind " + std::to_string(l.kind) + ", quality " +
                 std::to_string(l.quality));
    // Two seconds of sound in 50 frames at 25 per second: the movie lasts exactly as long as the
    // sound, so every sample is coded and the decoded length must equal the input's.
    const PcmSound sound = SampleMusic(l.rate, l.channels, 2.0);
    const SoundTrackCoding coding = EncodeSoundTrack(sound, {l.kind, l.quality}, 50, 25, 1);
    ASSERT_EQ(coding.packets.size(), 50u);
    EXPECT_EQ(coding.format, SoundTrackFormat(l.rate, l.channels, l.kind));
    const std::vector<int16_t> decoded = DecodeSoundTrack(coding.packets, coding.format);
    ASSERT_EQ(decoded.size(), sound.samples.size());
    const double snr = SoundSnr(sound.samples.data(), decoded.data(), decoded.size());
    EXPECT_GE(snr, l.min_snr);
    size_t bytes = 0;
    for (const auto& p : coding.packets) bytes += p.size();
    // The rate divides bits by the two seconds of sound: 50000 bytes of packets are 400000 bits,
    // 200 kbit/s.
    std::printf("  %5u Hz %u ch kind %u quality %3u: SNR %.1f dB at %.0f kbit/s\n", l.rate,
                l.channels, l.kind, l.quality, snr, bytes * 8 / 2.0 / 1000);
  }
}

TEST(SoundEncoder, QualityTradesBytesForFidelity) {
  const PcmSound sound = SampleMusic(22050, 2, 1.0);
  // Starting from 0 dB and no bytes, the first quality, 20, must already pass 3 dB; each later
  // quality must gain more than 3 dB and cost strictly more bytes than the one before.
  double last_snr = 0;
  size_t last_bytes = 0;
  for (uint32_t quality : {20u, 50u, 80u, 100u}) {
    // 25 frames at 25 per second cover the one second of sound.
    const SoundTrackCoding coding = EncodeSoundTrack(sound, {AUDIO_KIND_REAL, quality}, 25, 25, 1);
    size_t bytes = 0;
    for (const auto& p : coding.packets) bytes += p.size();
    const std::vector<int16_t> decoded = DecodeSoundTrack(coding.packets, coding.format);
    ASSERT_EQ(decoded.size(), sound.samples.size());
    const double snr = SoundSnr(sound.samples.data(), decoded.data(), decoded.size());
    EXPECT_GT(snr, last_snr + 3) << "quality " << quality;
    EXPECT_GT(bytes, last_bytes) << "quality " << quality;
    last_snr = snr;
    last_bytes = bytes;
  }
}

// Frame f's packet brings the decoded sound up to f frame periods plus a 3/4-second lead, in
// whole blocks (never more than one block beyond), and sound past the last frame is dropped;
// a sound shorter than the movie ends where it ends.
TEST(SoundEncoder, FramesCarryTheirSoundAheadByTheLead) {
  struct Case {
    uint32_t rate, channels, frames, num, den;
    double seconds;
  };
  const Case cases[] = {{44100, 2, 100, 25, 1, 5.0},       // sound longer than the movie
                        {22050, 1, 60, 30000, 1001, 1.0},  // shorter
                        {8000, 1, 10, 1, 1, 20.0}};        // a second per frame
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz at " + std::to_string(c.num) + "/" +
                 std::to_string(c.den));
    const PcmSound sound = SampleMusic(c.rate, c.channels, c.seconds);
    const SoundTrackCoding coding =
        EncodeSoundTrack(sound, {AUDIO_KIND_REAL, 60}, c.frames, c.num, c.den);
    // A default encoder only supplies the block length in sample frames, the most a packet may
    // bring beyond what is due.
    SoundEncoder encoder(c.rate, c.channels, {});
    const uint64_t hop = encoder.HopFrames();
    // Sound past the last frame is dropped: at 8000 Hz, 10 frames at 1/1 keep 80000 of the 160000
    // frames of twenty seconds; at 22050 Hz, 60 frames at 30000/1001 reach 44144, so the
    // one-second sound ends first at 22050.
    const uint64_t total =
        std::min<uint64_t>(sound.Frames(), uint64_t{c.frames} * c.rate * c.den / c.num);
    EXPECT_EQ(coding.coded_frames, total);
    uint64_t decoded = 0;
    for (uint32_t f = 1; f <= c.frames; ++f) {
      decoded += PacketCount(coding.packets[f - 1]) / (2 * c.channels);
      // Due by frame f: its time in sample frames plus the 3/4-second lead, capped at the total;
      // at 44100 Hz and 25/1, frame 1 is due 1764 + 33075 = 34839.
      const uint64_t due = std::min(total, uint64_t{f} * c.rate * c.den / c.num + c.rate * 3 / 4);
      // Only the last frame must reach the total exactly; the bound below allows less than one
      // block past what is due.
      ASSERT_GE(decoded, f == c.frames ? total : due) << "frame " << f;
      ASSERT_LT(decoded, due + hop) << "frame " << f;
    }
    EXPECT_EQ(decoded, total);
    // The decoder interleaves the channels, so it returns total * channels samples.
    EXPECT_EQ(DecodeSoundTrack(coding.packets, coding.format).size(), total * c.channels);
    // The player refuses a ring of more than two seconds of the track's sound.
    const uint64_t ring = (uint64_t{coding.buffer_hint} * 5 / 4 + 255) / 256 * 256;
    // The ring is five quarters of the hint rounded up to 256 bytes: a hint of 176400 gives
    // 220500, rounded up to 220672; 4 * rate * channels bytes are two seconds of 16-bit sound.
    EXPECT_LE(ring, 4ull * c.rate * c.channels);
    EXPECT_GE(coding.buffer_hint, 2u * c.rate * c.channels) << "at least a second";
  }
}

// A movie with encoded tracks opens them in the player by their ids, and what the driver is fed
// is the decoded sound.
TEST(SoundEncoder, ThePlayerOpensTheTracks) {
  // Settings and fake devices are shared by every test in the process, so both are cleared before
  // and after; the fake driver must be selectable, returning 1.
  test::ResetPendingSettings();
  test::ResetFakeDevices();
  ASSERT_EQ(SelectSoundDriver(test::FakeSoundEntry), 1);
  MovieSpec spec = test::PatternMovieSpec(40, 16);
  const SoundTrackCoding a =
      EncodeSoundTrack(SampleMusic(44100, 2, 2.0), {AUDIO_KIND_REAL, 75}, 40, 25, 1);
  const SoundTrackCoding b =
      EncodeSoundTrack(SampleMusic(22050, 1, 2.0), {AUDIO_KIND_COSINE, 75}, 40, 25, 1);
  // Track a carries id 0 and track b id 7; each frame below holds one packet per track in this
  // order.
  spec.tracks = {{a.buffer_hint, a.format, 0}, {b.buffer_hint, b.format, 7}};
  for (size_t f = 0; f < spec.frames.size(); ++f) {
    spec.frames[f].sound = {a.packets[f], b.packets[f]};
  }
  // The ids are asked for as 7, then 0, and the checks below expect the fake devices in that
  // order: the 22050 Hz track's device first, the stereo track's second.
  const uint32_t ids[2] = {7, 0};
  SetOpenTracks(2, ids);
  test::TempDir dir;
  std::vector<uint32_t> memory;
  VornMovie* movie =
      test::OpenBytes(test::Source::MEMORY, dir, BuildMovie(spec), OPEN_PENDING_TRACKS, &memory);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->open_track_count, 2u);
  ASSERT_EQ(test::FakeDevices().size(), 2u);
  EXPECT_EQ(test::FakeDevices()[0]->sample_rate, 22050u);
  EXPECT_EQ(test::FakeDevices()[1]->channels, 2u);
  CloseMovie(movie);
  test::ResetFakeDevices();
  test::ResetPendingSettings();
}

std::vector<uint8_t> Wav(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                         uint32_t data_bytes, uint32_t cut = 0) {
  // The samples are all 100; only the header is patched: the format tag at bytes 20 and 21 in
  // little-endian order and the bits per sample at byte 34, their places in the canonical 44-byte
  // WAV header; then `cut` bytes come off the end.
  PcmSound sound{rate, channels, std::vector<int16_t>(data_bytes / 2, 100)};
  std::vector<uint8_t> bytes = WavBytes(sound);
  bytes[20] = static_cast<uint8_t>(tag);
  bytes[21] = static_cast<uint8_t>(tag >> 8);
  bytes[34] = static_cast<uint8_t>(bits);
  bytes.resize(bytes.size() - cut);
  return bytes;
}

TEST(WavReader, AcceptsSixteenBitPcmAndExplainsEverythingElse) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;  // "" = accepted
  };
  std::vector<uint8_t> no_data = Wav(1, 1, 8000, 16, 0);
  // 36 bytes keep the RIFF header and the fmt chunk but no data chunk.
  no_data.resize(36);
  std::vector<uint8_t> not_riff = Wav(1, 1, 8000, 16, 8);
  not_riff[0] = 'X';
  const Case cases[] = {
      {Wav(1, 2, 44100, 16, 400), ""},
      {Wav(1, 1, 8000, 16, 400, 101), ""},  // cut short: what is there
      {not_riff, "not a WAV file"},
      {Wav(3, 1, 8000, 16, 8), "only PCM sound is supported (format 3)"},
      {Wav(1, 1, 8000, 8, 8), "only 16-bit samples are supported, not 8"},
      {Wav(1, 3, 8000, 16, 12), "only mono or stereo sound is supported, not 3 channels"},
      {Wav(1, 1, 96000, 16, 8), "sample rate 96000 Hz is outside 8000 ... 48000 Hz"},
      {Wav(1, 1, 7999, 16, 8), "sample rate 7999 Hz is outside 8000 ... 48000 Hz"},
      {no_data, "no sound data"},
  };
  for (const Case& c : cases) {
    PcmSound sound;
    // ParseWav returns its error text, empty when the file is accepted.
    EXPECT_EQ(ParseWav(c.bytes.data(), c.bytes.size(), &sound), c.error);
  }
  PcmSound sound;
  const std::vector<uint8_t> cut = Wav(1, 1, 8000, 16, 400, 101);
  ASSERT_EQ(ParseWav(cut.data(), cut.size(), &sound), "");
  // The header still promises 400 bytes but 299 are there; the reader keeps whole samples, 149.
  EXPECT_EQ(sound.samples.size(), (400u - 101) / 2);
  const std::vector<uint8_t> stereo = Wav(1, 2, 44100, 16, 400);
  ASSERT_EQ(ParseWav(stereo.data(), stereo.size(), &sound), "");
  EXPECT_EQ(sound.rate, 44100u);
  // 400 bytes of 16-bit stereo are 200 samples, 100 frames.
  EXPECT_EQ(sound.Frames(), 100u);
}

}  // namespace
}  // namespace vorn
