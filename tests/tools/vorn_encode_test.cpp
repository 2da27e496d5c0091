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

#ifdef VORN_HAVE_PNG
#include <png.h>
#endif

namespace vorn {
namespace {

using test::CommandResult;

// A YUV4MPEG2 stream: a horizontal and vertical gradient with a bright square moving 3 pixels
// right per frame.
std::string SyntheticY4m(uint32_t w, uint32_t h, uint32_t frames,
                         const std::string& header_extra = " F25:1 Ip A1:1 C420jpeg") {
  // The default header_extra gives 25 frames a second, progressive, square pixels and 4:2:0
  // chroma. The tests that encode sound rely on that rate for the movie's length.
  std::string out =
      "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + header_extra + "\n";
  // Chroma planes are half size, rounded up, so odd sizes keep a last column and row. For 53 x 37
  // they are 27 x 19.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (uint32_t f = 0; f < frames; ++f) {
    out += "FRAME\n";
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // The 12 x 12 square starts 3 pixels further right in each frame; only its part inside the
        // picture is drawn.
        const bool square = x >= f * 3 && x < f * 3 + 12 && y >= 4 && y < 16;
        // The gradient stays below 240 (at most 179 + 59), so every sample fits in a byte and
        // stays distinct from the square's 235 only by position.
        out += static_cast<char>(square ? 235 : x * 180 / w + y * 60 / h);
      }
    }
    // Cb rises across each row and Cr falls down the plane, so both colour planes vary but change
    // slowly.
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
  // pos starts at the end of the stream header; the header text is parsed only for its W and H
  // fields.
  size_t pos = text.find('\n');
  const std::string header = text.substr(0, pos);
  // std::stoul reads the digits after " W" (or " H") and stops at the following space.
  luma.width = static_cast<uint32_t>(std::stoul(header.substr(header.find(" W") + 2)));
  luma.height = static_cast<uint32_t>(std::stoul(header.substr(header.find(" H") + 2)));
  const size_t size = size_t{luma.width} * luma.height;
  // Assumes a 4:2:0 layout for every picture. For 53 x 37 a frame is 1961 luma bytes plus 2 x 27 x
  // 19 = 1026 chroma bytes, 2987 in all.
  const size_t frame = size + 2 * size_t{(luma.width + 1) / 2} * ((luma.height + 1) / 2);
  for (++pos; pos < text.size();) {
    // Skips each FRAME line, whatever parameters it carries. A missing newline makes find return
    // npos, and adding 1 wraps that to 0.
    const size_t data = text.find('\n', pos) + 1;
    // Stops at a missing newline or at a picture cut short, so only complete pictures are
    // returned.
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
    // Every round trip reuses in.y4m, m.vrn and o.y4m, so each call overwrites the previous call's
    // files.
    std::vector<std::string> arguments = {dir_.Write("in.y4m", Bytes(y4m)), dir_.File("m.vrn")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const CommandResult encoded = Run("encode", arguments);
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    // The size is read right after encoding, before a later call can replace m.vrn.
    if (movie_size) *movie_size = test::ReadFile(dir_.File("m.vrn")).size();
    const CommandResult decoded = Run("decode", {dir_.File("m.vrn"), "--y4m", dir_.File("o.y4m")});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    return ReadLuma(test::ReadFile(dir_.File("o.y4m")));
  }
  // The decoded sound of track `id`, through vorn decode --wav.
  PcmSound DecodedTrack(const std::string& movie, const std::string& id) {
    PcmSound sound;
    // Each track id gets its own WAV file, so decoding a second track does not overwrite the
    // first.
    const std::string wav = dir_.File("track" + id + ".wav");
    const CommandResult r = Run("decode", {movie, "--wav", wav, "--track", id});
    EXPECT_EQ(r.status, 0) << r.err;
    // ReadWavFile returns an empty string on success and an error text otherwise.
    EXPECT_EQ(ReadWavFile(wav, &sound), "");
    return sound;
  }
};

TEST_F(VornEncode, DecodesBackCloseToTheInputAtAnySize) {
  // One size is block-friendly and the other is odd in both directions, which exercises partial
  // edges and the rounded-up chroma.
  for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{96, 64}, {53, 37}}) {
    const std::string y4m = SyntheticY4m(w, h, 8);
    const Luma in = ReadLuma(Bytes(y4m));
    const Luma out = RoundTrip(y4m, {});
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    ASSERT_EQ(out.frames.size(), in.frames.size());
    for (size_t f = 0; f < in.frames.size(); ++f) {
      // Every decoded frame must stay above 30 dB PSNR against its input luma.
      EXPECT_GT(Psnr(in.frames[f].data(), out.frames[f].data(), in.frames[f].size()), 30.0)
          << w << "x" << h << " frame " << f;
    }
  }
}

TEST_F(VornEncode, UnchangedAreasCostLittle) {
  const std::string y4m = SyntheticY4m(128, 96, 12);
  size_t all_key = 0, normal = 0;
  // A key interval of 1 makes every frame a key frame, giving the cost of coding each picture
  // whole.
  RoundTrip(y4m, {"--key-interval", "1"}, &all_key);
  const Luma out = RoundTrip(y4m, {}, &normal);
  EXPECT_EQ(out.frames.size(), 12u);
  // With the default key interval, the movie must come in under a third of the all-key size.
  EXPECT_LT(normal * 3, all_key) << "the moving square should leave most blocks skipped";
}

TEST_F(VornEncode, FramesSelectsARange) {
  const std::string y4m = SyntheticY4m(32, 32, 6);
  const Luma in = ReadLuma(Bytes(y4m));
  // The range is 1-based and inclusive, so "2-4" keeps input frames 1 to 3 counted from 0.
  const Luma out = RoundTrip(y4m, {"--frames", "2-4", "--quality", "100"});
  ASSERT_EQ(out.frames.size(), 3u);
  for (size_t f = 0; f < 3; ++f) {
    // Output frame f is compared with input frame f + 1. All input frames have the same size, so
    // in.frames[f].size() fits either.
    EXPECT_GT(Psnr(in.frames[f + 1].data(), out.frames[f].data(), in.frames[f].size()), 40.0);
  }
}

TEST_F(VornEncode, RefusesInputItCannotEncode) {
  struct Case {
    std::string input;
    const char* message;
  };
  // 384 bytes of 0x50 is exactly one 16 x 16 frame in 4:2:0. It is too short for C444, which the
  // "cut short" case uses.
  const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x50');
  const Case cases[] = {
      {"P5\n16 16\n255\n", "not a YUV4MPEG2 stream"},
      {"YUV4MPEG2 W16 H16 F25:1 C411\n" + frame, "only 4:2:0, 4:2:2, 4:4:4 and mono"},
      {"YUV4MPEG2 W16 H16 F25:1 C444alpha\n" + frame, "only 4:2:0, 4:2:2, 4:4:4 and mono"},
      {"YUV4MPEG2 W16 H16 F25:1 C444\n" + frame, "cut short"},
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
    // Every malformed input is a runtime failure with status 1, not a usage error.
    EXPECT_EQ(r.status, 1) << c.input.substr(0, 40);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Sound tracks from WAV files, with given and default ids, decode back close to the input and
// cut to the movie's length; the encoder reports each track's signal-to-noise ratio.
TEST_F(VornEncode, SoundTracksFromWavFiles) {
  // The movie lasts 50 frames at 25/1, that is 2 seconds, so the 3-second music must be cut.
  const PcmSound music = SampleMusic(44100, 2, 3.0);  // longer than the 2-second movie
  const std::string music_wav = dir_.Write("music.wav", WavBytes(music));
#ifdef _WIN32
  // The Windows test programs run where no speech synthesiser is installed: the second track is
  // music of its own at the speech track's rate.
  const std::string speech_wav = dir_.Write("speech.wav", WavBytes(SampleMusic(22050, 1, 2.5)));
#else
  const std::string speech_wav = dir_.File("speech.wav");
  const test::CommandResult speech = test::RunCommand(
      dir_, {"espeak-ng", "-w", speech_wav, "A movie with two sound tracks, music and speech."});
  ASSERT_EQ(speech.status, 0) << "espeak-ng is needed to make speech: " << speech.err;
#endif
  PcmSound spoken;
  ASSERT_EQ(ReadWavFile(speech_wav, &spoken), "");

  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(32, 32, 50)));
  const std::string movie = dir_.File("m.vrn");
  for (const char* transform : {"real", "cosine"}) {
    SCOPED_TRACE(transform);
    // The first --wav has no id suffix and gets id 0; ":9" gives the speech track id 9. Both
    // transforms are tried on the same movie path, which each pass overwrites.
    const CommandResult r = Run("encode", {y4m, movie, "--wav", music_wav, "--wav",
                                           speech_wav + ":9", "--sound-transform", transform});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sound track 0: 44100 Hz stereo, " + std::string(transform)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("sound track 9: 22050 Hz mono"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SNR"), std::string::npos);

    const PcmSound a = DecodedTrack(movie, "0");
    // 2 seconds at 44100 Hz is 88200 frames.
    ASSERT_EQ(a.Frames(), 2u * 44100) << "cut to the movie's two seconds";
    // The SNR runs over the decoded sample count, which is no longer than the input music.
    EXPECT_GE(SoundSnr(music.samples.data(), a.samples.data(), a.samples.size()), 38.0);
    const PcmSound b = DecodedTrack(movie, "9");
    // Speech shorter than 2 seconds keeps its own length; longer speech is cut at 2 x 22050 =
    // 44100 frames.
    ASSERT_EQ(b.Frames(), std::min<size_t>(spoken.Frames(), 2 * 22050));
    EXPECT_GE(SoundSnr(spoken.samples.data(), b.samples.data(), b.samples.size()), 30.0);
  }
}

// A failed encode leaves neither the movie nor a temporary file behind, and says why.
TEST_F(VornEncode, FailuresLeaveNoMovie) {
  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(16, 16, 2)));
  std::vector<uint8_t> eight_bit = WavBytes(SampleMusic(8000, 1, 0.1));
  // Offset 34 is the bits-per-sample field of a standard WAV header. Setting it to 8 makes the
  // file claim 8-bit samples.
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
    // An empty read of m.vrn and of m.vrn.part is taken to mean that neither file was left,
    // including in the last case, whose output path is elsewhere.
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
      {in, out, "--bitrate", "0"},
      {in, out, "--bitrate", "12x"},
      {in, out, "--bitrate", "100k", "--quality", "50"},
      {in, out, "--fps", "0"},
      {in, out, "--fps", "25/0"},
      {in, out, "--fps"},
  };
  for (const auto& arguments : cases) {
    const CommandResult r = Run("encode", arguments);
    // Every one of these argument lists must be rejected as a usage error, status 2, whatever the
    // input file holds.
    EXPECT_EQ(r.status, 2) << testing::PrintToString(arguments) << r.err;
  }
  const CommandResult help = Run("encode", {"--help"});
  // Help goes to standard output with status 0.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--key-interval"), std::string::npos);
}

// 4:2:2, 4:4:4 and mono streams are read as 4:2:0: the same luma in each sampling (odd sizes, so
// the last colour column and row are averaged alone) decodes to the 4:2:0 stream's luma.
TEST_F(VornEncode, ReadsEverySubsampling) {
  // 33 is odd, so the 4:2:2 chroma width is (33 + 1) / 2 = 17 and the last colour column covers
  // one luma column.
  const uint32_t w = 33, h = 21, cw = 17;
  struct Case {
    const char* tag;
    // A chroma width of 0 makes the loop below write no colour planes, as mono streams have none.
    uint32_t chroma_width, chroma_height;  // 0: no colour planes
  };
  const Case cases[] = {{"C422", cw, h}, {"C444", w, h}, {"Cmono", 0, 0}};
  // The reference is made before the loop, because later round trips overwrite the same files.
  const Luma reference = RoundTrip(SyntheticY4m(w, h, 3), {"--quality", "100"});
  ASSERT_EQ(reference.frames.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The header names only size, rate and sampling, so these streams are progressive by default.
    std::string y4m = "YUV4MPEG2 W33 H21 F25:1 " + std::string(c.tag) + "\n";
    const std::string source = SyntheticY4m(w, h, 3);
    const Luma in = ReadLuma(Bytes(source));
    for (const std::vector<uint8_t>& luma : in.frames) {
      y4m += "FRAME\n" + std::string(luma.begin(), luma.end());
      // Colour planes that vary across and down.
      for (int plane = 0; plane < (c.chroma_width ? 2 : 0); ++plane) {
        for (uint32_t y = 0; y < c.chroma_height; ++y) {
          for (uint32_t x = 0; x < c.chroma_width; ++x) {
            // The colour rises across the row and flips by 8 on alternate pixels, so averaging to
            // 4:2:0 has real work to do.
            y4m += static_cast<char>(100 + x * 2 + ((x + y) & 1) * 8);
          }
        }
      }
    }
    const Luma out = RoundTrip(y4m, {"--quality", "100"});
    ASSERT_EQ(out.frames.size(), 3u);
    // The luma must match the 4:2:0 reference exactly, byte for byte, at quality 100. The chroma
    // sampling must not leak into luma.
    for (size_t f = 0; f < 3; ++f) EXPECT_EQ(out.frames[f], reference.frames[f]) << f;
  }
}

// The player's colour arithmetic undoes the encoder's: grey, the primaries and white come back.
TEST(RgbToYcc, InvertsThePlayersConversion) {
  const int colours[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {200, 30, 30},
                            {30, 200, 30}, {30, 30, 200},   {10, 120, 240}};
  for (const auto& rgb : colours) {
    uint8_t y, cb, cr;
    RgbToYcc(rgb[0], rgb[1], rgb[2], &y, &cb, &cr);
    // These lines apply the inverse conversion given in the test to the encoder's Y, Cb and Cr.
    // Each channel must land within 2.5 of the original.
    const double luma = 1.1646 * (y - 16);
    const double r = luma + 1.626 * (cr - 128);
    const double g = luma - 0.4065 * (cb - 128) - 0.813 * (cr - 128);
    const double b = luma + 2.0325 * (cb - 128);
    EXPECT_NEAR(r, rgb[0], 2.5) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_NEAR(g, rgb[1], 2.5) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_NEAR(b, rgb[2], 2.5) << rgb[0] << "," << rgb[1] << "," << rgb[2];
  }
}

#ifdef VORN_HAVE_PNG
// An RGBA picture: a colour gradient with a moving bright square; alpha a left-to-right ramp.
std::vector<uint8_t> RgbaPicture(uint32_t w, uint32_t h, uint32_t frame) {
  std::vector<uint8_t> rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      const bool square = x >= frame * 2 && x < frame * 2 + 8 && y >= 4 && y < 12;
      p[0] = static_cast<uint8_t>(square ? 240 : 40 + x * 150 / w);
      p[1] = static_cast<uint8_t>(square ? 240 : 60 + y * 120 / h);
      p[2] = static_cast<uint8_t>(square ? 240 : 180 - x * 60 / w);
      // The alpha ramp divides by w - 1, so w must be at least 2. It runs from 0 at the left
      // column to 255 at the right.
      p[3] = static_cast<uint8_t>(x * 255 / (w - 1));
    }
  }
  return rgba;
}

bool WriteTestPng(const std::string& path, uint32_t w, uint32_t h, bool alpha,
                  const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels = rgba;
  if (!alpha) {
    image.format = PNG_FORMAT_RGB;
    pixels.clear();
    // Without alpha, every fourth byte is dropped, packing RGBA into RGB.
    for (size_t i = 0; i < rgba.size(); i += 4) pixels.insert(pixels.end(), &rgba[i], &rgba[i + 3]);
  }
  // A row stride of 0 lets libpng take the stride from width and format. The simplified writer
  // returns nonzero on success.
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Numbered PNG pictures with --fps and --alpha: the frame rate is taken, the colours decode back
// close to the input, and the alpha channel comes back as the alpha plane.
TEST_F(VornEncode, PngSequenceWithAlpha) {
  const uint32_t w = 40, h = 24, frames = 4;
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t f = 0; f < frames; ++f) {
    pictures.push_back(RgbaPicture(w, h, f));
    char name[32];
    // Pictures are numbered from 1 with four digits, matching the frame%04d.png pattern given to
    // the encoder.
    std::snprintf(name, sizeof name, "frame%04u.png", f + 1);
    ASSERT_TRUE(WriteTestPng(dir_.File(name), w, h, true, pictures.back()));
  }
  const std::string movie = dir_.File("m.vrn");
  const CommandResult r = Run("encode", {dir_.File("frame%04d.png"), movie, "--fps", "30000/1001",
                                         "--alpha", "--quality", "95"});
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandResult info = Run("info", {movie});
  // The frame rate must survive as the exact fraction 30000/1001.
  EXPECT_NE(info.out.find("30000/1001"), std::string::npos) << info.out;

  // The colours, through decode --png.
  const CommandResult png = Run("decode", {movie, "--alpha", "--png", dir_.File("out%d.png")});
  ASSERT_EQ(png.status, 0) << png.err;
  for (uint32_t f = 0; f < frames; ++f) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string name = dir_.File("out" + std::to_string(f + 1) + ".png");
    ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str())) << name;
    // Asking for RGBA makes libpng give four bytes per pixel, the layout of the input pictures.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    ASSERT_EQ(decoded.size(), pictures[f].size());
    std::vector<uint8_t> rgb_in, rgb_out, alpha_in, alpha_out;
    for (size_t i = 0; i < decoded.size(); i += 4) {
      rgb_in.insert(rgb_in.end(), &pictures[f][i], &pictures[f][i + 3]);
      rgb_out.insert(rgb_out.end(), &decoded[i], &decoded[i + 3]);
      alpha_in.push_back(pictures[f][i + 3]);
      alpha_out.push_back(decoded[i + 3]);
    }
    EXPECT_GT(Psnr(rgb_in.data(), rgb_out.data(), rgb_in.size()), 30.0) << "frame " << f;
    // Alpha has its own, stricter threshold: 38 dB against 30 for colour.
    EXPECT_GT(Psnr(alpha_in.data(), alpha_out.data(), alpha_in.size()), 38.0) << "frame " << f;
  }
}

// PNG input that cannot be encoded says why, and leaves no movie.
TEST_F(VornEncode, RefusesPngInputItCannotEncode) {
  // Each prefix forms its own sequence. rgb has no alpha, mixed changes size at picture 2, opaque
  // loses alpha at picture 2, and junk is not a PNG.
  const std::vector<uint8_t> small = RgbaPicture(16, 16, 0), large = RgbaPicture(24, 16, 0);
  ASSERT_TRUE(WriteTestPng(dir_.File("rgb1.png"), 16, 16, false, small));
  ASSERT_TRUE(WriteTestPng(dir_.File("mixed1.png"), 16, 16, true, small));
  ASSERT_TRUE(WriteTestPng(dir_.File("mixed2.png"), 24, 16, true, large));
  ASSERT_TRUE(WriteTestPng(dir_.File("opaque1.png"), 16, 16, true, small));
  ASSERT_TRUE(WriteTestPng(dir_.File("opaque2.png"), 16, 16, false, small));
  dir_.Write("junk1.png", {'n', 'o', 't', ' ', 'P', 'N', 'G'});
  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(16, 16, 1)));
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{dir_.File("none%d.png")}, "no pictures (looked for"},
      {{dir_.File("rgb%d.png"), "--alpha"}, "has no alpha channel"},
      {{dir_.File("mixed%d.png")}, "mixed2.png: the picture is 24 x 16, the first one 16 x 16"},
      {{dir_.File("opaque%d.png"), "--alpha"}, "opaque2.png: the picture has no alpha channel"},
      {{dir_.File("junk%d.png")}, "junk1.png: not a readable PNG picture"},
      {{dir_.File("rgb%s.png")}, "needs exactly one %d"},
      {{dir_.File("rgb%d%d.png")}, "needs exactly one %d"},
      {{dir_.File("rgb%n.png")}, "needs exactly one %d"},
      {{y4m, "--alpha"}, "--alpha needs PNG pictures"},
  };
  const std::string movie = dir_.File("m.vrn");
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The movie path goes second, after the input pattern or file, so each case lists only its
    // input and options.
    arguments.insert(arguments.begin() + 1, movie);
    const CommandResult r = Run("encode", arguments);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // None of these failures may leave a movie file behind.
    EXPECT_TRUE(test::ReadFile(movie).empty()) << c.message;
  }
}
#endif

// A YUV4MPEG2 stream of a noise texture panning 2 pixels left per frame on grey colour planes:
// content whose size depends strongly on the quantiser (40 to 160 kbit/s at 96 x 64, 25/1).
std::string PanningTextureY4m(uint32_t w, uint32_t h, uint32_t frames) {
  std::string out = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1\n";
  const auto texture = [](uint32_t x, uint32_t y) {
    const uint32_t v = ((x * 7919 + y * 104729) ^ (x * y * 31)) & 0xFFFF;
    // A hash of the position, made from products and XOR, gives a noise texture. Every value is 64
    // plus a remainder of 128, so it lies in 64..191.
    return static_cast<char>(64 + ((v * 2654435761u) >> 13) % 128);
  };
  for (uint32_t f = 0; f < frames; ++f) {
    out += "FRAME\n";
    for (uint32_t y = 0; y < h; ++y) {
      // Sampling at x + 2f shifts the texture 2 pixels left each frame, so every frame needs
      // motion coding.
      for (uint32_t x = 0; x < w; ++x) out += texture(x + f * 2, y);
    }
    // Both 4:2:0 colour planes are filled with 0x80, the neutral value.
    out += std::string(2 * size_t{(w + 1) / 2} * ((h + 1) / 2), '\x80');
  }
  return out;
}

// --bitrate keeps the movie near the asked rate, for rates that need very different quantisers.
TEST_F(VornEncode, BitrateIsKept) {
  const std::string y4m = dir_.Write("in.y4m", Bytes(PanningTextureY4m(96, 64, 50)));
  for (const uint64_t bitrate : {60000u, 120000u}) {
    const CommandResult r = Run("encode", {y4m, dir_.File("m.vrn"), "--bitrate",
                                           std::to_string(bitrate), "--key-interval", "25"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t bytes = test::ReadFile(dir_.File("m.vrn")).size();
    // 50 frames at 25/1 last 2 seconds, so the file size in bits divided by 2 gives bits per
    // second, headers included.
    const double achieved = bytes * 8 / 2.0;  // 50 frames at 25/1
    // The movie must land within 15% of each asked rate.
    EXPECT_NEAR(achieved, double(bitrate), bitrate * 0.15) << r.out;
  }
}

// The progress bar appears on standard error when asked, and not otherwise.
TEST_F(VornEncode, ProgressBarWhenAsked) {
  const std::string y4m = dir_.Write("in.y4m", Bytes(SyntheticY4m(32, 32, 5)));
  const CommandResult shown = Run("encode", {y4m, dir_.File("a.vrn"), "--progress"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // After five frames the bar must be full, at 100%.
  EXPECT_NE(shown.err.find("frame 5/5 [########################################] 100%"),
            std::string::npos)
      << shown.err;
  const CommandResult hidden = Run("encode", {y4m, dir_.File("b.vrn"), "--no-progress"});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  // With --no-progress and a successful encode, standard error must stay empty.
  EXPECT_EQ(hidden.err, "");
}

}  // namespace
}  // namespace vorn
