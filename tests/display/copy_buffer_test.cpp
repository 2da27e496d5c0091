// CopyToBuffer around the row walks: what is copied, the choice between whole frame and changed
// blocks, late frames, and a copy of an opened movie.
#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "core/frame_copy.h"
#include "core/movie.h"
#include "tests/display/convert_helpers.h"
#include "tests/display/copy_helpers.h"
#include "tests/support/movies.h"

namespace vorn {
namespace {

using test::GUARD;
using test::TestFrame;
using test::TestMovie;

uint32_t g_now = 0;
uint64_t NoCounter() {
  return 0;
}
uint32_t FakeTime() {
  return g_now;
}
const ClockSources kFakeClock = {NoCounter, NoCounter, FakeTime, FakeTime};

class CopyToBufferTest : public testing::Test {
 protected:
  void SetUp() override {
    SetConverterFeatures(test::kTable);
    SetClockSources(&kFakeClock);
    g_now = 5000;
  }
  void TearDown() override { SetClockSources(nullptr); }

  // Copies the frame as YUY2 into a fresh destination of `rows` rows of kPitch bytes.
  int32_t Copy(TestMovie& m, uint32_t flags = 0) {
    return CopyRect(m, flags, m.movie.width, m.movie.height);
  }
  int32_t CopyRect(TestMovie& m, uint32_t flags, uint32_t width, uint32_t height) {
    dest.assign(kPitch * rows, GUARD);
    return CopyToBuffer(&m.movie, dest.data(), kPitch, rows, width, height, PF_YUY2 | flags);
  }
  bool Untouched() const { return dest == std::vector<uint8_t>(dest.size(), GUARD); }
  // Whether pixel (x, y) was written.
  bool Written(uint32_t x, uint32_t y) const { return dest[y * kPitch + 2 * x] != GUARD; }

  static constexpr int32_t kPitch = 128;
  uint32_t rows = 20;
  std::vector<uint8_t> dest;
};

TEST_F(CopyToBufferTest, NothingToCopy) {
  TestFrame f(16, 4);
  TestMovie m(f);
  std::vector<uint8_t> d(64, GUARD);
  EXPECT_EQ(CopyToBuffer(nullptr, d.data(), 32, 2, 16, 4, PF_YUY2), 0);
  EXPECT_EQ(CopyToBuffer(&m.movie, nullptr, 32, 2, 16, 4, PF_YUY2), 0);
  EXPECT_EQ(CopyRect(m, 0, 16, 0), 0);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(CopyRect(m, 0, 0, 4), 0);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(CopyRect(m, 0, 1, 1), 0);  // one column, one row: something is written
  EXPECT_FALSE(Untouched());
  m.movie.frame_disposition = 2;  // already skipped
  EXPECT_EQ(Copy(m), 1);
  EXPECT_TRUE(Untouched());
  m.movie.frame_disposition = 0;
  m.movie.planes = nullptr;
  EXPECT_EQ(Copy(m), 0);
  EXPECT_TRUE(Untouched());
}

// Display units scale to the decoded picture: a movie shown at twice its size copies its whole
// decoded width for the doubled width.
TEST_F(CopyToBufferTest, DisplayUnitsScaleToTheDecodedSize) {
  TestFrame f(10, 4);
  TestMovie m(f);
  m.movie.width = 20;
  m.movie.height = 8;
  EXPECT_EQ(CopyRect(m, COPY_ALL, 20, 8), 0);
  EXPECT_TRUE(Written(9, 3));
  EXPECT_FALSE(Written(10, 3));
  EXPECT_FALSE(Written(0, 4));
  CopyRect(m, COPY_ALL, 10, 4);  // half of the displayed size: half of the picture
  EXPECT_TRUE(Written(4, 1));
  EXPECT_FALSE(Written(5, 1));
  EXPECT_FALSE(Written(0, 2));
}

TEST_F(CopyToBufferTest, NegativePitchStartsAtTheLastRow) {
  TestFrame f(8, 4);
  TestMovie m(f);
  std::vector<uint8_t> d(16 * 6, GUARD);
  EXPECT_EQ(CopyToBuffer(&m.movie, d.data(), -16, 6, 8, 4, PF_YUY2 | COPY_ALL), 0);
  EXPECT_EQ(d[5 * 16], f.Y(0, 0));
  EXPECT_EQ(d[2 * 16], f.Y(3, 0));
  EXPECT_EQ(d[1 * 16], GUARD);
}

TEST_F(CopyToBufferTest, AlphaAsLumaWithoutAlphaCopiesThePicture) {
  TestFrame f(8, 2);
  TestMovie m(f);
  Copy(m, COPY_ALPHA_AS_LUMA | COPY_ALL);
  EXPECT_EQ(dest[2 * 3], f.Y(0, 3));
  EXPECT_EQ(m.movie.last_copy_flags & COPY_ALPHA_AS_LUMA, 0u);
}

// Changed-block copies happen below 75 % change, without COPY_ALL, with a shown map that belongs
// to the copied frame; the first use creates the maps and copies everything.
TEST_F(CopyToBufferTest, WholeFrameOrChangedBlocks) {
  TestFrame f(40, 20);
  {
    TestMovie m(f);
    m.movie.changed_percent = 10;
    Copy(m);
    ASSERT_NE(m.movie.block_map_a, nullptr);
    EXPECT_EQ(m.movie.changed_percent, 100u);
    EXPECT_TRUE(Written(0, 0) && Written(39, 19));
  }
  struct Case {
    uint32_t percent;
    uint32_t flags;
    bool one_map;          // the shown map is also the decode map
    int32_t loaded_frame;  // current_frame; the copied frame is 1
    bool blocks_only;
  };
  const Case cases[] = {
      {10, 0, false, 2, true},
      {74, 0, false, 2, true},
      {75, 0, false, 2, false},
      {10, COPY_ALL, false, 2, false},
      {10, 0, true, 1, true},   // one map, no later frame loaded
                                // yet: it is this frame's
      {10, 0, true, 2, false},  // one map while frame 2 is decoded into it: copy everything
  };
  for (const Case& c : cases) {
    TestMovie m(f);
    m.SetShownBlocks({{1, 0}});
    m.movie.changed_percent = c.percent;
    if (c.one_map) m.movie.decode_block_map = m.movie.shown_block_map;
    m.movie.current_frame = c.loaded_frame;
    Copy(m, c.flags);
    EXPECT_TRUE(Written(16, 0));
    EXPECT_EQ(!Written(0, 0) && !Written(32, 0) && !Written(16, 16), c.blocks_only)
        << "percent " << c.percent << " flags " << c.flags << " one map " << c.one_map << " loaded "
        << c.loaded_frame;
    EXPECT_EQ(m.movie.last_copy_flags, PF_YUY2 | c.flags);
  }
}

// With sound a late frame (more than two periods) is skipped, at most three times in a row;
// never-skip copies and the last frame are copied and reported late.
TEST_F(CopyToBufferTest, LateFramesWithSound) {
  TestFrame f(8, 2);
  TestMovie m(f);
  m.movie.open_track_count = 1;
  m.movie.decoded_count = 1;
  m.movie.timing_base_time = 1000;
  m.movie.timing_base_count = 0;
  g_now = 1000 + 40 + 300;  // frame 1 due at 40 ms, 300 ms late
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Copy(m), 1) << i;
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(m.movie.frame_disposition, 2u);
    EXPECT_EQ(m.movie.keep_block_map, 1u);
    m.movie.frame_disposition = 0;  // the next frame's decode
  }
  EXPECT_EQ(m.movie.skipped_blits, 3u);
  EXPECT_EQ(Copy(m), 0);  // the fourth in a row is shown
  EXPECT_FALSE(Untouched());
  EXPECT_EQ(m.movie.consecutive_skips, 0u);
  EXPECT_EQ(m.movie.keep_block_map, 0u);

  m.movie.frame_disposition = 0;
  EXPECT_EQ(Copy(m, COPY_NO_SKIP), 1);
  EXPECT_FALSE(Untouched());
  m.movie.frame_disposition = 0;
  m.movie.current_frame = m.movie.frame_count;  // the last frame is never skipped
  EXPECT_EQ(Copy(m), 1);
  EXPECT_FALSE(Untouched());
  EXPECT_EQ(m.movie.skipped_blits, 3u);
  EXPECT_EQ(m.movie.very_late, 0u);

  m.movie.frame_disposition = 0;
  m.movie.current_frame = 1;
  m.movie.consecutive_skips = 0;
  g_now = 1000 + 40 + 80;  // within two periods: on time
  EXPECT_EQ(Copy(m), 0);
  EXPECT_EQ(m.movie.frame_disposition, 1u);
  m.movie.frame_disposition = 0;
  g_now = 1000 + 40 + 726;
  EXPECT_EQ(Copy(m), 1);
  EXPECT_EQ(m.movie.very_late, 1u);

  // Paused, or without sound, nothing is skipped.
  m.movie.frame_disposition = 0;
  m.movie.paused = 1;
  EXPECT_EQ(Copy(m), 0);
  m.movie.paused = 0;
  m.movie.open_track_count = 0;
  EXPECT_EQ(Copy(m), 0);
}

// An opened movie: its zero-filled first frame copies as the colour of Y = Cr = Cb = 0.
TEST_F(CopyToBufferTest, CopiesAnOpenedMovie) {
  test::TempDir dir;
  std::vector<uint32_t> memory;
  VornMovie* movie = test::OpenBytes(test::Source::MEMORY, dir,
                                     BuildMovie(SampleMovieSpec(24, 10, 3, false)), 0, &memory);
  ASSERT_NE(movie, nullptr);
  test::Row pixel(1);
  pixel.luma[0] = pixel.cr[0] = pixel.cb[0] = 0;
  ASSERT_TRUE(SelectConverter(PF_BGRX32, false));
  RowContext ctx = pixel.Context();
  ActiveConverters().converter(ctx, 1, 0);
  const uint32_t black = test::ReadPixel(pixel.dest.data(), 4);

  std::vector<uint8_t> d(24 * 4 * 10 + 4, GUARD);
  EXPECT_EQ(CopyToBuffer(movie, d.data(), 24 * 4, 10, 24, 10, PF_BGRX32), 0);
  for (uint32_t i = 0; i < 240; ++i) ASSERT_EQ(test::ReadPixel(d.data() + 4 * i, 4), black) << i;
  EXPECT_EQ(d[960], GUARD);
  CloseMovie(movie);
}

}  // namespace
}  // namespace vorn
