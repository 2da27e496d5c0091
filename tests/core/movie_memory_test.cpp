#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/format.h"
#include "core/movie.h"
#include "encode/movie_writer.h"
#include "support/movies.h"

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

}  // namespace
}  // namespace vorn
