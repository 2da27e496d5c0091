// vorn decode: run the built tool on movies made with the writers and compare its outputs with
// what the library decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "encode/movie_writer.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/picture_movie.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;
using test::TempDir;

// SetUp stops when the base found no tool; otherwise pending settings are cleared, since
// LibraryPlanes opens movies in this process too. Run puts `decode` before the arguments, and
// WriteMovie writes a random movie under `name` and returns its path.
class VornDecode : public test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (HasFatalFailure()) return;
    test::ResetPendingSettings();
  }
  CommandResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "decode");
    return RunTool(std::move(arguments));
  }
  std::string WriteMovie(const RandomMovieOptions& options, const std::string& name = "m.vrn") {
    std::string error;
    const MovieSpec spec = RandomMovie(options, &error);
    EXPECT_EQ(error, "");
    return dir_.Write(name, BuildMovie(spec));
  }
};

// The planes of every frame as the library decodes them, rows without padding.
std::vector<uint8_t> LibraryPlanes(const std::string& path, uint32_t open_flags) {
  // An empty result when the movie does not open; a frame whose DecodeBegin fails ends the loop,
  // keeping the frames collected so far.
  std::vector<uint8_t> out;
  VornMovie* movie = OpenMovie(path.c_str(), open_flags);
  if (!movie) return out;
  for (uint32_t frame = 1; frame <= movie->frame_count; ++frame) {
    if (!DecodeBegin(movie, 0)) break;
    DecodeFrame(movie, 3);
    DecodeEnd(1000 * frame, movie);
    const FramePlanes& p = *movie->planes;
    const PlaneEntry* set = p.buffers[p.current];
    // Each row copies `width` bytes from its start at y * stride, dropping whatever lies between
    // width and stride.
    auto append = [&](const PlaneEntry& e, uint32_t width, uint32_t rows) {
      for (uint32_t y = 0; y < rows; ++y) {
        out.insert(out.end(), e.pixels + y * e.stride, e.pixels + y * e.stride + width);
      }
    };
    // Luma, then the two chroma planes, then alpha only when the set has an alpha plane: the order
    // the tool's planes output is compared in.
    append(set[PLANE_LUMA], p.plane_width, p.plane_height);
    append(set[PLANE_CHROMA_FIRST], p.chroma_width, p.chroma_height);
    append(set[PLANE_CHROMA_SECOND], p.chroma_width, p.chroma_height);
    if (set[PLANE_ALPHA].pixels) append(set[PLANE_ALPHA], p.plane_width, p.plane_height);
    AdvanceFrame(movie);
  }
  CloseMovie(movie);
  return out;
}

// Rounds up to a multiple of 8 by adding 7 and clearing the low three bits: 37 gives 40, 21 gives
// 24.
uint32_t RoundUp8(uint32_t n) {
  return (n + 7) & ~7u;
}

TEST_F(VornDecode, PlanesAreThoseTheLibraryDecodesFrameAfterFrame) {
  struct Case {
    RandomMovieOptions movie;
    bool alpha_switch;
    bool alpha_written;
  };
  const Case cases[] = {
      {{37, 21, 4, 'i', false, false, false, 11}, false, false},
      {{48, 32, 3, 'h', false, false, true, 12}, false, false},  // old layout, a sound track
      {{40, 24, 3, 'i', true, false, false, 13}, true, true},
      {{40, 24, 2, 'i', true, false, false, 14}, false, false},   // alpha not asked for
      {{30, 18, 3, 'g', false, true, false, 15}, false, false},   // grayscale
      {{24, 16, 1, 'i', false, false, false, 16}, false, false},  // one buffer set
  };
  for (const Case& c : cases) {
    const RandomMovieOptions& m = c.movie;
    SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height) + " " +
                 static_cast<char>(m.revision));
    const std::string movie = WriteMovie(m);
    std::vector<std::string> arguments = {movie, "--planes", dir_.File("p.raw")};
    if (c.alpha_switch) arguments.push_back("--alpha");
    const CommandResult r = Run(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> planes = test::ReadFile(dir_.File("p.raw"));

    // For 37 by 21, luma is 40 * 24 = 960 bytes and each chroma plane, from 19 by 11, is 24 * 16 =
    // 384, so 1728 bytes a frame and 6912 for 4 frames; an alpha plane is as big as luma.
    const uint64_t luma = uint64_t{RoundUp8(m.width)} * RoundUp8(m.height);
    const uint64_t chroma = uint64_t{RoundUp8((m.width + 1) / 2)} * RoundUp8((m.height + 1) / 2);
    EXPECT_EQ(planes.size(), m.frame_count * (luma * (c.alpha_written ? 2 : 1) + 2 * chroma));
    // The library opens with OPEN_ALPHA only when the switch is given, so an alpha movie decoded
    // without --alpha writes no alpha plane.
    EXPECT_EQ(planes, LibraryPlanes(movie, c.alpha_switch ? OPEN_ALPHA : 0));
  }
}

// Expected YUV4MPEG2 bytes from the planes output of the same run.
std::vector<uint8_t> Y4mFromPlanes(const std::vector<uint8_t>& planes, uint32_t w, uint32_t h,
                                   uint32_t frames, bool swapped, bool grayscale) {
  // Padded sizes as the planes output stores them; the YUV4MPEG2 frame keeps only w by h luma and
  // (w + 1) / 2 by (h + 1) / 2 chroma.
  const uint32_t pw = RoundUp8(w), ph = RoundUp8(h);
  const uint32_t cw = RoundUp8((w + 1) / 2), ch = RoundUp8((h + 1) / 2);
  const std::string header =
      "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C420jpeg\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  auto crop = [&](const uint8_t* plane, uint32_t stride, uint32_t width, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y) {
      out.insert(out.end(), plane + y * stride, plane + y * stride + width);
    }
  };
  // frame_bytes counts no alpha plane, so the planes given must come from a run without --alpha:
  // for 37 by 21 it is 960 + 2 * 384 = 1728.
  const size_t frame_bytes = size_t{pw} * ph + 2 * size_t{cw} * ch;
  for (uint32_t f = 0; f < frames; ++f) {
    const uint8_t* luma = planes.data() + f * frame_bytes;
    const uint8_t* first = luma + size_t{pw} * ph;
    const uint8_t* second = first + size_t{cw} * ch;
    const std::string tag = "FRAME\n";
    out.insert(out.end(), tag.begin(), tag.end());
    crop(luma, pw, w, h);
    if (grayscale) {
      // Grayscale writes both chroma planes as the neutral value 128.
      out.insert(out.end(), 2 * size_t{(w + 1) / 2} * ((h + 1) / 2), 128);
    } else {
      crop(swapped ? first : second, cw, (w + 1) / 2, (h + 1) / 2);  // U: the Cb role
      crop(swapped ? second : first, cw, (w + 1) / 2, (h + 1) / 2);  // V: the Cr role
    }
  }
  return out;
}

TEST_F(VornDecode, Y4mIsThePictureAsShown) {
  struct Case {
    RandomMovieOptions movie;
    std::vector<std::string> switches;
    bool swapped, grayscale;
  };
  const Case cases[] = {
      {{37, 21, 3, 'i', false, false, false, 21}, {}, false, false},
      {{37, 21, 3, 'f', false, false, false, 22}, {}, true, false},  // roles swap in 'f' and 'g'
      {{33, 17, 2, 'h', false, false, false, 23}, {}, false, false},
      {{30, 18, 2, 'i', false, true, false, 24}, {}, false, true},
      {{30, 18, 2, 'i', false, false, false, 25}, {"--grayscale"}, false, true},
  };
  for (const Case& c : cases) {
    const RandomMovieOptions& m = c.movie;
    SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height) + " " +
                 static_cast<char>(m.revision));
    // Planes and YUV4MPEG2 come from the same run, so the expected bytes are derived from that
    // run's planes rather than from a second decode.
    std::vector<std::string> arguments = {WriteMovie(m), "--planes", dir_.File("p.raw"), "--y4m",
                                          dir_.File("v.y4m")};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    const CommandResult r = Run(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir_.File("v.y4m")),
              Y4mFromPlanes(test::ReadFile(dir_.File("p.raw")), m.width, m.height, m.frame_count,
                            c.swapped, c.grayscale));
  }
}

TEST_F(VornDecode, PngPicturesForTheChosenFrames) {
  const std::string movie = WriteMovie({37, 21, 5, 'i', true, false, false, 31});
  // %% prints a single %, so frame 2 is written to p%-002.png; the name built below for frames 1
  // to 5 follows that form.
  const std::string pattern = dir_.File("p%%-%03d.png");
  for (bool alpha : {false, true}) {
    std::vector<std::string> arguments = {movie, "--frames", "2-4", "--png", pattern};
    if (alpha) arguments.push_back("--alpha");
    const CommandResult r = Run(arguments);
#ifndef VORN_HAVE_PNG
    // A build without libpng (the Windows programs) refuses PNG output with a clear message.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PNG"), std::string::npos) << r.err;
    // Without PNG support the pass stops here and the remaining checks are skipped.
    continue;
#endif
    ASSERT_EQ(r.status, 0) << r.err;
    for (uint32_t frame = 1; frame <= 5; ++frame) {
      const std::string name = dir_.File("p%-00" + std::to_string(frame) + ".png");
      const std::vector<uint8_t> png = test::ReadFile(name);
      if (frame < 2 || frame > 4) {
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
        continue;
      }
      // Signature, then IHDR: width, height, bit depth 8, colour type 2 (RGB) or 6 (RGBA).
      ASSERT_GE(png.size(), 33u) << name;
      EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
      // The width sits at byte 16, after the 8-byte signature and IHDR's 4-byte length and 4-byte
      // type; the height follows at byte 20.
      EXPECT_EQ(LoadLE32(png.data() + 16), 37u << 24);  // big-endian 37
      EXPECT_EQ(LoadLE32(png.data() + 20), 21u << 24);
      EXPECT_EQ(png[24], 8);
      EXPECT_EQ(png[25], alpha ? 6 : 2);
      // Each file is removed once checked, so the alpha pass cannot pass on files left by the
      // first.
      std::filesystem::remove(name);
    }
  }
}

TEST_F(VornDecode, ErrorsAndHelp) {
  const std::string movie = WriteMovie({16, 16, 2, 'i', false, false, false, 41});
  // junk.vrn starts like a RIFF file but is not a movie, and must be refused as such.
  const std::string junk = dir_.Write("junk.vrn", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  const std::string out = dir_.File("o.y4m");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* err;  // expected in stderr (or in stdout for help)
  };
  // Usage errors exit with 2 and failures with 1; --png accepts only a pattern with a single plain
  // %d, and frame numbers start at 1, so 0-1 is refused like a reversed or non-numeric range.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: vorn decode MOVIE"},
      {{}, 2, "no movie named"},
      {{movie}, 2, "nothing to write"},
      {{movie, movie, "--y4m", out}, 2, "only one movie"},
      {{movie, "--bogus"}, 2, "unknown option: --bogus"},
      {{movie, "--y4m"}, 2, "--y4m needs an output file"},
      {{movie, "--planes", "-", "--y4m", "-"}, 2, "only one output"},
      {{movie, "--png", "f.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%s.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%d%d.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%n.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%-4d.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%4.2d.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%ld.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%100d.png"}, 2, "exactly one %d"},
      {{movie, "--png", "f%"}, 2, "exactly one %d"},
      {{movie, "--y4m", out, "--frames", "0-1"}, 2, "--frames needs A-B"},
      {{movie, "--y4m", out, "--frames", "3-2"}, 2, "--frames needs A-B"},
      {{movie, "--y4m", out, "--frames", "1-x"}, 2, "--frames needs A-B"},
      {{movie, "--y4m", out, "--display-option", "8"}, 2, "--display-option needs"},
      {{movie, "--y4m", out, "--frames", "3-5"}, 1, "has only 2 frames"},
      {{junk, "--y4m", out}, 1, "junk.vrn: Not a Vorn file."},
      {{dir_.File("absent.vrn"), "--y4m", out}, 1, "Error opening file."},
      {{movie, "--y4m", dir_.File("no/such/dir.y4m")}, 1, "cannot create"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    // stderr and stdout are searched together, so the help text in stdout is found too.
    EXPECT_NE((r.err + r.out).find(c.err), std::string::npos) << line << "\n" << r.err;
  }
}

TEST_F(VornDecode, TruncatedMovieStopsWithAnError) {
  std::vector<uint8_t> bytes = BuildMovie(RandomMovie({64, 48, 6, 'i', false, false, false, 51}));
  bytes.resize(bytes.size() - 20);  // the last frame's packet is cut short
  const std::string movie = dir_.Write("cut.vrn", bytes);
  const CommandResult r = Run({movie, "--planes", dir_.File("p.raw")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("data ends before frame"), std::string::npos) << r.err;
  // Only whole frames that were read completely are written.
  const uint64_t frame_bytes = 64 * 48 + 2 * 32 * 24;
  const uint64_t written = test::ReadFile(dir_.File("p.raw")).size();
  // The output must end on a whole frame and hold fewer than the movie's 6 frames.
  EXPECT_EQ(written % frame_bytes, 0u);
  EXPECT_LT(written, 6 * frame_bytes);
}

}  // namespace
}  // namespace vorn
