/*
 * Builds random movies for four mixes of format revision, alpha, greyscale and sound track, then
 * checks that the parsed header echoes the revision, the frame count of 5 and the video flags.
 * Each movie must then open from memory without an error.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "core/movie.h"
#include "support/movies.h"
#include "support/picture_movie.h"

namespace vorn {
namespace {

TEST(WriterMovie, RandomMoviesOpen) {
  test::ResetPendingSettings();
  test::TempDir dir;
  struct Case {
    uint8_t revision;
    bool alpha, grey, track;
  };
  for (const Case& c : {Case{'i', false, false, true}, Case{'h', true, false, false},
                        Case{'f', false, true, false}, Case{'i', true, true, true}}) {
    RandomMovieOptions options;
    options.width = 45;
    options.height = 27;
    options.frame_count = 5;
    options.revision = c.revision;
    options.has_alpha = c.alpha;
    options.grayscale = c.grey;
    options.with_track = c.track;
    std::string error;
    const std::vector<uint8_t> bytes = BuildMovie(RandomMovie(options, &error));
    ASSERT_EQ(error, "");
    const MovieHeader header = ParseHeader(bytes.data());
    EXPECT_EQ(header.revision, c.revision);
    EXPECT_EQ(header.frame_count, 5u);
    // Only alpha and greyscale show in the video flags; a movie with a track must leave them
    // unchanged.
    EXPECT_EQ(header.video_flags, (c.alpha ? VIDEO_ALPHA : 0u) | (c.grey ? VIDEO_GRAYSCALE : 0u));
    std::vector<uint32_t> memory;
    VornMovie* movie = test::OpenBytes(test::Source::MEMORY, dir, bytes, 0, &memory);
    ASSERT_NE(movie, nullptr) << LastError();
    CloseMovie(movie);
  }
}

}  // namespace
}  // namespace vorn
