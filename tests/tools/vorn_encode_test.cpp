// vorn encode: YUV4MPEG2 in, a movie out that decodes back close to the input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "encode/picture_encoder.h"
#include "encode/sample_sound.h"
#include "encode/sound_encoder.h"
#include "encode/wav_reader.h"
#include "support/files.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;

// A YUV4MPEG2 stream: a horizontal and vertical gradient with a bright square moving 3 pixels
// right per frame.
std::string SyntheticY4m(uint32_t w, uint32_t h, uint32_t frames,
                         const std::string& header_extra = " F25:1 Ip A1:1 C420jpeg") {
  std::string out =
      "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + header_extra + "\n";
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (uint32_t f = 0; f < frames; ++f) {
    out += "FRAME\n";
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const bool square = x >= f * 3 && x < f * 3 + 12 && y >= 4 && y < 16;
        out += static_cast<char>(square ? 235 : x * 180 / w + y * 60 / h);
      }
    }
    for (uint32_t i = 0; i < cw * ch; ++i) out += static_cast<char>(100 + (i % cw) / 2);  // Cb
    for (uint32_t i = 0; i < cw * ch; ++i) out += static_cast<char>(150 - (i / cw) / 2);  // Cr
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// The luma of every picture of a YUV4MPEG2 stream, and its size.
struct Luma {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
};
Luma ReadLuma(const std::vector<uint8_t>& bytes) {
  Luma luma;
  const std::string text(bytes.begin(), bytes.end());
  size_t pos = text.find('\n');
  const std::string header = text.substr(0, pos);
  luma.width = static_cast<uint32_t>(std::stoul(header.substr(header.find(" W") + 2)));
  luma.height = static_cast<uint32_t>(std::stoul(header.substr(header.find(" H") + 2)));
  const size_t size = size_t{luma.width} * luma.height;
  const size_t frame = size + 2 * size_t{(luma.width + 1) / 2} * ((luma.height + 1) / 2);
  for (++pos; pos < text.size();) {
    const size_t data = text.find('\n', pos) + 1;
    if (data == 0 || data + frame > text.size()) break;
    luma.frames.emplace_back(bytes.begin() + data, bytes.begin() + data + size);
    pos = data + frame;
  }
  return luma;
}

class VornEncode : public test::ToolTest {
 protected:
  CommandResult Run(const std::string& command, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), command);
    return RunTool(std::move(arguments));
  }
  // Encodes `y4m`, decodes the movie back and returns the decoded luma (empty on failure).
  Luma RoundTrip(const std::string& y4m, const std::vector<std::string>& options,
                 size_t* movie_size = nullptr) {
    std::vector<std::string> arguments = {dir_.Write("in.y4m", Bytes(y4m)), dir_.File("m.vrn")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const CommandResult encoded = Run("encode", arguments);
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    if (movie_size) *movie_size = test::ReadFile(dir_.File("m.vrn")).size();
    const CommandResult decoded = Run("decode", {dir_.File("m.vrn"), "--y4m", dir_.File("o.y4m")});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return ReadLuma(test::ReadFile(dir_.File("o.y4m")));
  }
  // The decoded sound of track `id`, through vorn decode --wav.
  PcmSound DecodedTrack(const std::string& movie, const std::string& id) {
    PcmSound sound;
    const std::string wav = dir_.File("track" + id + ".wav");
    const CommandResult r = Run("decode", {movie, "--wav", wav, "--track", id});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWavFile(wav, &sound), "");
    return sound;
  }
};

TEST_F(VornEncode, DecodesBackCloseToTheInputAtAnySize) {
  for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{96, 64}, {53, 37}}) {
    const std::string y4m = SyntheticY4m(w, h, 8);
    const Luma in = ReadLuma(Bytes(y4m));
    const Luma out = RoundTrip(y4m, {});
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    ASSERT_EQ(out.frames.size(), in.frames.size());
    for (size_t f = 0; f < in.frames.size(); ++f) {
      EXPECT_GT(Psnr(in.frames[f].data(), out.frames[f].data(), in.frames[f].size()), 30.0)
          << w << "x" << h << " frame " << f;
    }
  }
}

TEST_F(VornEncode, UnchangedAreasCostLittle) {
  const std::string y4m = SyntheticY4m(128, 96, 12);
  size_t all_key = 0, normal = 0;
  RoundTrip(y4m, {"--key-interval", "1"}, &all_key);
  const Luma out = RoundTrip(y4m, {}, &normal);
  EXPECT_EQ(out.frames.size(), 12u);
  EXPECT_LT(normal * 3, all_key) << "the moving square should leave most blocks skipped";
}

TEST_F(VornEncode, FramesSelectsARange) {
  const std::string y4m = SyntheticY4m(32, 32, 6);
  const Luma in = ReadLuma(Bytes(y4m));
  const Luma out = RoundTrip(y4m, {"--frames", "2-4", "--quality", "100"});
  ASSERT_EQ(out.frames.size(), 3u);
  for (size_t f = 0; f < 3; ++f) {
    EXPECT_GT(Psnr(in.frames[f + 1].data(), out.frames[f].data(), in.frames[f].size()), 40.0);
  }
}

TEST_F(VornEncode, RefusesInputItCannotEncode) {
  struct Case {
    std::string input;
    const char* message;
  };
  const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x50');
  const Case cases[] = {
      {"P5\n16 16\n255\n", "not a YUV4MPEG2 stream"},
      {"YUV4MPEG2 W16 H16 F25:1 C422\n" + frame, "only 4:2:0"},
      {"YUV4MPEG2 W16 H16 F25:1 C444\n" + frame, "only 4:2:0"},
      {"YUV4MPEG2 W16 H16 F25:1 It C420\n" + frame, "interlaced"},
      {"YUV4MPEG2 W16 F25:1\n" + frame, "no picture size"},
      {"YUV4MPEG2 W16 H16\n" + frame, "no frame rate"},
      {"YUV4MPEG2 W16 H16 F25:0\n" + frame, "bad frame rate"},
      {"YUV4MPEG2 W0 H16 F25:1\n" + frame, "bad width"},
      {"YUV4MPEG2 W16 H16 F25:1\n" + frame.substr(0, 100), "cut short"},
      {"YUV4MPEG2 W16 H16 F25:1\nFRAMEX\n", "damaged picture header"},
      {"YUV4MPEG2 W16 H16 F25:1\n", "no pictures"},
  };
  for (const Case& c : cases) {
    const CommandResult r =
        Run("encode", {dir_.Write("bad.y4m", Bytes(c.input)), dir_.File("bad.vrn")});
    EXPECT_EQ(r.status, 1) << c.input.substr(0, 40);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Sound tracks from WAV files, with given and default ids, decode back close to the input and
// cut to the movie's length; the encoder reports each track's signal-to-noise ratio.
TEST_F(VornEncode, SoundTracksFromWavFiles) {
  const PcmSound music = SampleMusic(44100, 2, 3.0);  // longer than the 2-second movie
  const std::string music_wav = dir_.Write("music.wav", WavBytes(music));
  const std::string speech_wav = dir_.File("speech.wav");
  const test::CommandResult speech = test::RunCommand(
      dir_, {"espeak-ng", "-w", speech_wav, "A movie with two sound tracks, music and speech."});
  ASSERT_EQ(speech.status, 0) << "espeak-ng is needed to make speech: " << speech.err;
  PcmSound spoken;
  ASSERT_EQ(ReadWavFile(speech_wav, &spoken), "");

  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(32, 32, 50)));
  const std::string movie = dir_.File("m.vrn");
  for (const char* transform : {"real", "cosine"}) {
    SCOPED_TRACE(transform);
    const CommandResult r = Run("encode", {y4m, movie, "--wav", music_wav, "--wav",
                                           speech_wav + ":9", "--sound-transform", transform});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sound track 0: 44100 Hz stereo, " + std::string(transform)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("sound track 9: 22050 Hz mono"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SNR"), std::string::npos);

    const PcmSound a = DecodedTrack(movie, "0");
    ASSERT_EQ(a.Frames(), 2u * 44100) << "cut to the movie's two seconds";
    EXPECT_GE(SoundSnr(music.samples.data(), a.samples.data(), a.samples.size()), 38.0);
    const PcmSound b = DecodedTrack(movie, "9");
    ASSERT_EQ(b.Frames(), std::min<size_t>(spoken.Frames(), 2 * 22050));
    EXPECT_GE(SoundSnr(spoken.samples.data(), b.samples.data(), b.samples.size()), 30.0);
  }
}

// A failed encode leaves neither the movie nor a temporary file behind, and says why.
TEST_F(VornEncode, FailuresLeaveNoMovie) {
  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(16, 16, 2)));
  std::vector<uint8_t> eight_bit = WavBytes(SampleMusic(8000, 1, 0.1));
  eight_bit[34] = 8;
  const std::string bad_wav = dir_.Write("bad.wav", eight_bit);
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const std::string movie = dir_.File("m.vrn");
  const Case cases[] = {
      {{y4m, movie, "--wav", dir_.File("missing.wav")}, "missing.wav: cannot open"},
      {{y4m, movie, "--wav", bad_wav}, "only 16-bit samples are supported"},
      {{dir_.Write("cut.y4m", Bytes(SyntheticY4m(16, 16, 2).substr(0, 300))), movie}, "cut short"},
      {{y4m, dir_.File("no/such/dir/m.vrn")}, "cannot write"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run("encode", c.arguments);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(test::ReadFile(movie).empty()) << c.message;
    EXPECT_TRUE(test::ReadFile(movie + ".part").empty()) << c.message;
  }
}

TEST_F(VornEncode, UsageErrors) {
  const std::string in = dir_.Write("in.y4m", Bytes(SyntheticY4m(16, 16, 1)));
  const std::string out = dir_.File("m.vrn");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in},
      {in, out, "extra"},
      {in, out, "--quality", "0"},
      {in, out, "--quality", "101"},
      {in, out, "--key-interval", "0"},
      {in, out, "--frames", "3-2"},
      {in, out, "--frames", "0-2"},
      {in, out, "--frames", "4"},
      {in, out, "--bogus"},
      {in, out, "--wav"},
      {in, out, "--wav", "a.wav:1", "--wav", "b.wav:1"},
      {in, out, "--sound-quality", "0"},
      {in, out, "--sound-transform", "dct"},
  };
  for (const auto& arguments : cases) {
    const CommandResult r = Run("encode", arguments);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(arguments) << r.err;
  }
  const CommandResult help = Run("encode", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--key-interval"), std::string::npos);
}

}  // namespace
}  // namespace vorn
