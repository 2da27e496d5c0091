#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/format.h"
#include "core/decode_frame.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "encode/movie_writer.h"
#include "support/files.h"
#include "support/movies.h"
#include "support/picture_movie.h"

namespace vorn {
namespace {

// A movie in memory whose header passes every check but whose track tables and frame index would
// reach past the movie's end must be refused instead of read out of bounds.
TEST(MovieFromMemory, RefusesTablesReachingPastTheEnd) {
  test::ResetPendingSettings();
  test::TempDir dir;
  std::vector<uint32_t> memory;
  for (uint32_t track_count : {32u, 40u}) {
    std::vector<uint8_t> bytes = BuildMovie(test::PatternMovieSpec(1, 100));
    bytes.resize(200, 0);
    const uint32_t size_minus_8 = uint32_t(bytes.size()) - 8;
    std::memcpy(bytes.data() + 4, &size_minus_8, 4);
    std::memcpy(bytes.data() + 40, &track_count, 4);
    VornMovie* movie = test::OpenBytes(test::Source::MEMORY, dir, bytes, 0, &memory);
    EXPECT_EQ(movie, nullptr);
    EXPECT_STREQ(LastError(), ERROR_READING_HEADER) << track_count;
    CloseMovie(movie);
  }
  test::ResetPendingSettings();
}

// The luma, chroma and alpha rows of every frame, one after another.
std::vector<uint8_t> DecodeAll(VornMovie* movie) {
  std::vector<uint8_t> out;
  for (uint32_t frame = 1; frame <= movie->frame_count; ++frame) {
    EXPECT_NE(DecodeBegin(movie, Clock()), nullptr) << "frame " << frame;
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
    DecodeEnd(Clock(), movie);
    const FramePlanes& planes = *movie->planes;
    for (const PlaneEntry& plane : planes.buffers[planes.current]) {
      if (!plane.pixels) continue;
      const bool luma_sized = &plane == &planes.buffers[planes.current][PLANE_LUMA] ||
                              &plane == &planes.buffers[planes.current][PLANE_ALPHA];
      const uint32_t width = luma_sized ? planes.plane_width : planes.chroma_width;
      const uint32_t height = luma_sized ? planes.plane_height : planes.chroma_height;
      for (uint32_t y = 0; y < height; ++y) {
        out.insert(out.end(), plane.pixels + y * plane.stride,
                   plane.pixels + y * plane.stride + width);
      }
    }
    if (frame < movie->frame_count) AdvanceFrame(movie);
  }
  return out;
}

// The movie's bytes end with its last packet: the picture decoder reads nothing past them (the
// sanitizer build sees any such read) and gives the planes the same movie gives from a file,
// whose packet buffers keep slack after every packet.
TEST(MovieFromMemory, DecodesInPlaceWithoutReadingPastItsBytes) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::string error;
    const std::vector<uint8_t> bytes =
        BuildMovie(RandomMovie({72, 40, 5, 'i', seed % 2 == 0, false, false, seed}, &error));
    ASSERT_EQ(error, "");

    test::TempDir dir;
    const std::string path = dir.Write("m.vrn", bytes);
    VornMovie* from_file = OpenMovie(path.c_str(), OPEN_ALPHA);
    ASSERT_NE(from_file, nullptr) << LastError();
    const std::vector<uint8_t> expected = DecodeAll(from_file);
    CloseMovie(from_file);

    // Exactly the movie's bytes, in a block of their own.
    std::unique_ptr<uint8_t[]> memory(new uint8_t[bytes.size()]);
    std::memcpy(memory.get(), bytes.data(), bytes.size());
    VornMovie* in_memory = OpenMovie(memory.get(), OPEN_FROM_MEMORY | OPEN_ALPHA);
    ASSERT_NE(in_memory, nullptr) << LastError();
    EXPECT_TRUE(DecodeAll(in_memory) == expected);
    CloseMovie(in_memory);
  }
}

}  // namespace
}  // namespace vorn
