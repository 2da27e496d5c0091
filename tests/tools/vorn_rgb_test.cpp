// vorn decode --rgb and --png: run the built tool on movies made with the writers and compare its
// frames with what CopyToBuffer gives when called here on the same movie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/cpu.h"
#include "base/format.h"
#include "core/decode_frame.h"
#include "core/frame_copy.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "display/convert.h"
#include "encode/movie_writer.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/picture_generator.h"
#include "support/picture_movie.h"
#include "support/tool_test.h"

namespace vorn {
namespace {

using test::CommandResult;
using test::TempDir;

constexpr const char* kNames[PIXEL_FORMAT_COUNT] = {
    "p8",       "bgr24",    "rgb24",  "bgrx32", "rgbx32", "bgra32", "rgba32", "argb4444",
    "argb1555", "xrgb1555", "rgb565", "rgb655", "rgb664", "yuy2",   "uyvy",   "yv12"};
constexpr uint32_t kBytesPerPixel[PIXEL_FORMAT_COUNT] = {1, 3, 3, 4, 4, 4, 4, 2,
                                                         2, 2, 2, 2, 2, 2, 2, 1};

// The destination of one frame: the displayed size (display options 1 and 2 double the height, 3
// the width, 4 and 5 both), PF_YV12 rounded up to even with its two chroma planes after the luma.
struct Geometry {
  uint32_t width, height;  // of the copy, in display units
  int32_t pitch;
  uint32_t dest_height;
  size_t bytes;
};

Geometry GeometryOf(uint32_t width, uint32_t height, uint32_t option, uint32_t format) {
  const bool double_width = option == 3 || option == 4 || option == 5;
  const bool double_height = option == 1 || option == 2 || option == 4 || option == 5;
  Geometry g;
  g.width = width * (double_width ? 2 : 1);
  g.height = height * (double_height ? 2 : 1);
  uint32_t w = g.width;
  g.dest_height = g.height;
  if (format == PF_YV12) {
    w += w & 1;
    g.dest_height += g.dest_height & 1;
  }
  g.pitch = static_cast<int32_t>(w * kBytesPerPixel[format]);
  g.bytes = size_t(g.pitch) * g.dest_height;
  if (format == PF_YV12) g.bytes += 2 * size_t(w / 2) * (g.dest_height / 2);
  return g;
}

// The SIMD dither vectors keep their row phase from one copy to the next and start at the even
// row when another dither layout was installed in between. The tool starts with none, so the copies
// made here start from another layout too.
void RestartDither(uint32_t format) {
  SelectConverter(format == PF_P8 ? PF_RGB565 : PF_P8, false);
}

// Copies of every frame as the player would make them: decoded in order and copied with
// CopyToBuffer into memory zeroed once. `fresh`, when given, receives each frame's copy into
// memory zeroed for that frame alone.
std::vector<uint8_t> LibraryCopies(const std::string& path, uint32_t open_flags,
                                   uint32_t copy_flags, const Geometry& g,
                                   std::vector<uint8_t>* fresh = nullptr) {
  std::vector<uint8_t> out;
  SetOpenFrameRate(0, 0);
  VornMovie* movie = OpenMovie(path.c_str(), open_flags | OPEN_PENDING_RATE);
  if (!movie) return out;
  RestartDither(copy_flags & COPY_FORMAT_MASK);
  std::vector<uint8_t> memory(g.bytes, 0);
  for (uint32_t frame = 1; frame <= movie->frame_count; ++frame) {
    if (!DecodeBegin(movie, 0)) break;
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
    DecodeEnd(1000 * frame, movie);
    EXPECT_EQ(
        CopyToBuffer(movie, memory.data(), g.pitch, g.dest_height, g.width, g.height, copy_flags),
        0);
    out.insert(out.end(), memory.begin(), memory.end());
    if (fresh) {
      std::vector<uint8_t> alone(g.bytes, 0);
      CopyToBuffer(movie, alone.data(), g.pitch, g.dest_height, g.width, g.height, copy_flags);
      fresh->insert(fresh->end(), alone.begin(), alone.end());
    }
    AdvanceFrame(movie);
  }
  CloseMovie(movie);
  return out;
}

class VornRgb : public test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (HasFatalFailure()) return;
    test::ResetPendingSettings();
    // The same converters as the tool, which reads the same environment.
    SetConverterFeatures(ProcessorFeatures());
  }
  void TearDown() override { SetConverterFeatures(ProcessorFeatures()); }
  // `vorn decode ARGUMENTS`, with VORN_CPU_FEATURES set to `features` when it is given.
  CommandResult Run(std::vector<std::string> arguments, const char* features = nullptr) {
    arguments.insert(arguments.begin(), "decode");
    if (!features) return RunTool(std::move(arguments));
    return RunTool(std::move(arguments), {"env", features});
  }
  std::string WriteMovie(const MovieSpec& spec, const std::string& name = "m.vrn") {
    return dir_.Write(name, BuildMovie(spec));
  }
  std::string WriteRandomMovie(const RandomMovieOptions& options) {
    std::string error;
    const MovieSpec spec = RandomMovie(options, &error);
    EXPECT_EQ(error, "");
    return WriteMovie(spec);
  }
};

TEST_F(VornRgb, FramesAreTheLibraryCopiesAtTheDisplayedSize) {
  struct Case {
    RandomMovieOptions movie;
    uint32_t format;
    uint32_t option;  // --display-option
    bool alpha;       // --alpha
    bool grayscale;   // --grayscale
  };
  const Case cases[] = {
      {{37, 21, 3, 'i', false, false, false, 61}, PF_RGB24, 0, false, false},  // staged, packed
      {{37, 21, 3, 'i', false, false, false, 62}, PF_YV12, 0, false, false},   // odd sizes
      {{37, 21, 2, 'i', false, false, false, 63}, PF_YV12, 3, false, false},   // 74 x 21
      {{33, 17, 3, 'i', false, false, false, 64}, PF_RGB565, 4, false, false},
      {{33, 17, 2, 'i', false, false, false, 65}, PF_YUY2, 1, false, false},
      {{37, 21, 2, 'h', false, false, false, 66}, PF_UYVY, 5, false, false},
      {{30, 19, 3, 'i', false, false, false, 67}, PF_BGRX32, 6, false, false},
      {{30, 18, 3, 'i', false, false, false, 68}, PF_P8, 2, false, false},
      {{40, 24, 3, 'i', true, false, false, 69}, PF_BGRA32, 0, true, false},  // alpha as luma
      {{40, 24, 2, 'i', true, false, false, 70}, PF_ARGB1555, 0, true, false},
      {{40, 24, 2, 'i', true, false, false, 71}, PF_ARGB4444, 0, false, false},  // no alpha plane
      {{37, 21, 3, 'f', false, false, false, 72}, PF_RGBX32, 0, false, false},   // chroma swapped
      {{30, 18, 2, 'g', false, true, false, 73}, PF_XRGB1555, 0, false, false},  // grayscale file
      {{30, 18, 2, 'i', false, false, false, 74}, PF_RGB655, 0, false, true},
      {{30, 18, 2, 'i', false, false, false, 75}, PF_RGB664, 3, false, false},
      {{24, 16, 1, 'i', false, false, false, 76}, PF_RGBA32, 0, false, false},  // one buffer set
      {{24, 16, 2, 'i', false, false, false, 77}, PF_BGR24, 7, false, false},   // forced none
  };
  for (const Case& c : cases) {
    const RandomMovieOptions& m = c.movie;
    SCOPED_TRACE(std::string(kNames[c.format]) + " " + std::to_string(m.width) + "x" +
                 std::to_string(m.height) + " option " + std::to_string(c.option));
    const std::string movie = WriteRandomMovie(m);
    std::vector<std::string> arguments = {movie,
                                          "--rgb",
                                          dir_.File("o.raw"),
                                          "--format",
                                          kNames[c.format],
                                          "--display-option",
                                          std::to_string(c.option)};
    if (c.alpha) arguments.push_back("--alpha");
    if (c.grayscale) arguments.push_back("--grayscale");
    const CommandResult r = Run(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> written = test::ReadFile(dir_.File("o.raw"));

    const Geometry g = GeometryOf(m.width, m.height, c.option, c.format);
    EXPECT_EQ(written.size(), m.frame_count * g.bytes);
    const uint32_t open_flags = (c.option << DISPLAY_OPTION_SHIFT) | (c.alpha ? OPEN_ALPHA : 0) |
                                (c.grayscale ? OPEN_GRAYSCALE : 0);
    const uint32_t copy_flags = c.format | COPY_ALL | (c.alpha ? COPY_ALPHA_AS_LUMA : 0);
    EXPECT_TRUE(written == LibraryCopies(movie, open_flags, copy_flags, g));
  }
}

// YV12 needs no colour arithmetic: its planes are the picture's, which the YUV4MPEG2 output of
// the same run carries as Y, U (Cb), V (Cr). The extra column and row of odd sizes stay zero.
TEST_F(VornRgb, Yv12HoldsThePicturePlanesRoundedUpToEven) {
  const uint32_t w = 37, h = 21, frames = 3;
  const std::string movie = WriteRandomMovie({w, h, frames, 'i', false, false, false, 81});
  const CommandResult r =
      Run({movie, "--rgb", dir_.File("o.yv12"), "--format", "yv12", "--y4m", dir_.File("o.y4m")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> yv12 = test::ReadFile(dir_.File("o.yv12"));
  const std::vector<uint8_t> y4m = test::ReadFile(dir_.File("o.y4m"));
  const uint32_t pw = w + 1, ph = h + 1, cw = pw / 2, ch = ph / 2;
  const size_t frame_bytes = size_t{pw} * ph + 2 * size_t{cw} * ch;
  ASSERT_EQ(yv12.size(), frames * frame_bytes);

  std::vector<uint8_t> expected;
  size_t at = std::string(reinterpret_cast<const char*>(y4m.data()), y4m.size()).find('\n') + 1;
  for (uint32_t f = 0; f < frames; ++f) {
    at += 6;  // "FRAME\n"
    const uint8_t* luma = y4m.data() + at;
    const uint8_t* u = luma + size_t{w} * h;
    const uint8_t* v = u + size_t{cw} * ch;
    at += size_t{w} * h + 2 * size_t{cw} * ch;
    for (uint32_t y = 0; y < ph; ++y) {
      for (uint32_t x = 0; x < pw; ++x) expected.push_back(x < w && y < h ? luma[y * w + x] : 0);
    }
    expected.insert(expected.end(), v, v + size_t{cw} * ch);
    expected.insert(expected.end(), u, u + size_t{cw} * ch);
  }
  EXPECT_TRUE(yv12 == expected);
}

// A plane of skipped blocks but for a fill of `colour` in the 8x8 blocks [x0, x1) of block row 0.
PlaneDesc FillBlocks(uint32_t width, uint32_t height, uint32_t x0, uint32_t x1, uint8_t colour) {
  PlaneDesc plane;
  plane.width = width;
  plane.height = height;
  plane.rows.assign(height / 8, std::vector<BlockDesc>(width / 8));
  for (uint32_t x = x0; x < x1; ++x) {
    plane.rows[0][x].type = kBlockFill;
    plane.rows[0][x].colour = colour;
  }
  return plane;
}

// A realistic key frame, then frames that change only the 16x16 area at column 16, row 0.
MovieSpec SparseChangeMovie(uint32_t width, uint32_t height, uint32_t frame_count) {
  MovieSpec spec = SampleMovieSpec(width, height, frame_count, false);
  const PictureGeometry g = GeometryFor(width, height);
  for (uint32_t i = 0; i < frame_count; ++i) {
    PictureDesc picture = RealisticSequence(width, height, 7).Frame(0);
    if (i > 0) {
      const uint8_t colour = static_cast<uint8_t>(40 + 30 * i);
      picture.luma = FillBlocks(g.plane_width, g.plane_height, 2, 4, colour);
      picture.chroma_first = FillBlocks(g.chroma_width, g.chroma_height, 1, 2, 255 - colour);
      picture.chroma_second = FillBlocks(g.chroma_width, g.chroma_height, 1, 2, colour / 2);
    }
    PictureWriteResult written = WritePicture(picture, RealisticWriteOptions());
    EXPECT_EQ(written.error, "");
    spec.frames[i].key = i == 0;
    spec.frames[i].picture = std::move(written.bytes);
  }
  return spec;
}

// With --changed-only each frame converts only the blocks its decode changed; the rest of the
// destination is the frames before. Unchanged blocks hold the same pixels, so every frame still
// equals a whole copy of it, while a copy into cleared memory lacks the blocks left out.
TEST_F(VornRgb, ChangedOnlyCarriesTheDestinationOver) {
  const uint32_t w = 96, h = 64, frames = 5;
  const std::string movie = WriteMovie(SparseChangeMovie(w, h, frames));
  const Geometry g = GeometryOf(w, h, 0, PF_BGRX32);
  std::vector<uint8_t> fresh;
  const std::vector<uint8_t> carried = LibraryCopies(movie, 0, PF_BGRX32, g, &fresh);
  const std::vector<uint8_t> whole = LibraryCopies(movie, 0, PF_BGRX32 | COPY_ALL, g);
  ASSERT_EQ(carried.size(), frames * g.bytes);
  EXPECT_TRUE(carried == whole);
  EXPECT_FALSE(fresh == whole);  // some frame was copied in part
  for (const char* frames_switch : {"1-", "4-"}) {
    SCOPED_TRACE(frames_switch);
    const CommandResult r = Run({movie, "--rgb", dir_.File("c.raw"), "--format", "bgrx32",
                                 "--changed-only", "--frames", frames_switch});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t skipped = std::strcmp(frames_switch, "1-") == 0 ? 0 : 3 * g.bytes;
    EXPECT_TRUE(test::ReadFile(dir_.File("c.raw")) ==
                std::vector<uint8_t>(carried.begin() + skipped, carried.end()));
  }
}

TEST_F(VornRgb, PlainAndVectorConvertersBothRun) {
  const std::string movie = WriteRandomMovie({37, 21, 3, 'i', false, false, false, 91});
  for (uint32_t format : {PF_BGR24, PF_RGB565}) {
    SCOPED_TRACE(kNames[format]);
    const CommandResult plain =
        Run({movie, "--rgb", dir_.File("plain.raw"), "--format", kNames[format]},
            "VORN_CPU_FEATURES=0");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const CommandResult vector =
        Run({movie, "--rgb", dir_.File("vector.raw"), "--format", kNames[format]});
    ASSERT_EQ(vector.status, 0) << vector.err;

    const Geometry g = GeometryOf(37, 21, 0, format);
    SetConverterFeatures(0);
    EXPECT_TRUE(test::ReadFile(dir_.File("plain.raw")) ==
                LibraryCopies(movie, 0, format | COPY_ALL, g));
    SetConverterFeatures(ProcessorFeatures());
    EXPECT_TRUE(test::ReadFile(dir_.File("vector.raw")) ==
                LibraryCopies(movie, 0, format | COPY_ALL, g));
    // The two arithmetic paths round differently, so the switch did reach the tool.
    if (ProcessorFeatures() & CPU_MMX) {
      EXPECT_FALSE(test::ReadFile(dir_.File("plain.raw")) ==
                   test::ReadFile(dir_.File("vector.raw")));
    }
  }
}

// PNG pictures come from the same copy at the displayed size: RGB, or RGBA with the alpha plane.
TEST_F(VornRgb, PngPicturesHaveTheDisplayedSize) {
  const std::string movie = WriteRandomMovie({37, 21, 2, 'i', true, false, false, 95});
  for (bool alpha : {false, true}) {
    std::vector<std::string> arguments = {movie, "--display-option", "4", "--png",
                                          dir_.File("p%d.png")};
    if (alpha) arguments.push_back("--alpha");
    const CommandResult r = Run(arguments);
#ifndef VORN_HAVE_PNG
    // A build without libpng (the Windows programs) refuses PNG output with a clear message.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PNG"), std::string::npos) << r.err;
    continue;
#endif
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"p1.png", "p2.png"}) {
      const std::vector<uint8_t> png = test::ReadFile(dir_.File(name));
      ASSERT_GE(png.size(), 33u) << name;
      EXPECT_EQ(LoadLE32(png.data() + 16), 74u << 24);  // IHDR width and height, big-endian
      EXPECT_EQ(LoadLE32(png.data() + 20), 42u << 24);
      EXPECT_EQ(png[25], alpha ? 6 : 2);  // colour type RGBA or RGB
    }
  }
}

TEST_F(VornRgb, UsageErrors) {
  const std::string movie = WriteRandomMovie({16, 16, 2, 'i', false, false, false, 99});
  const std::string out = dir_.File("o.raw");
  struct Case {
    std::vector<std::string> arguments;
    const char* err;
  };
  const Case cases[] = {
      {{movie, "--rgb", out, "--format", "rgb48"}, "unknown pixel format (use p8 bgr24"},
      {{movie, "--rgb", out, "--format", "YV12"}, "unknown pixel format"},
      {{movie, "--rgb", out, "--format"}, "--format needs a pixel format name"},
      {{movie, "--rgb", out}, "--rgb needs --format NAME"},
      {{movie, "--rgb"}, "--rgb needs an output file"},
      {{movie, "--y4m", out, "--format", "yv12"}, "--format goes with --rgb"},
      {{movie, "--y4m", out, "--changed-only"}, "--changed-only goes with --rgb"},
      {{movie, "--rgb", "-", "--format", "p8", "--y4m", "-"}, "only one output"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
  }
  const CommandResult help = Run({"--help"});
  EXPECT_NE(help.out.find("--rgb OUT"), std::string::npos);
  EXPECT_NE(help.out.find("--changed-only"), std::string::npos);
}

}  // namespace
}  // namespace vorn
