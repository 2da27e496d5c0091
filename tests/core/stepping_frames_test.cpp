// Decode bookkeeping, advancing and looping, changed-block maps and the time accounts.
#include <cstring>

#include "stepping_fixture.h"

namespace vorn::test {
namespace {

using Frames = SteppingTest;

std::vector<uint8_t> PacketBytes(const VornMovie* movie) {
  return std::vector<uint8_t>(movie->packet, movie->packet + movie->packet_size);
}

TEST_F(Frames, DecodeBeginRefusesAFrameAlreadyDecodedAndEndedInput) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(4, 64));
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  EXPECT_EQ(movie->reader.main_busy, 1u);
  DecodeEnd(Now(), movie);
  EXPECT_EQ(movie->reader.main_busy, 0u);
  EXPECT_EQ(DecodeBegin(movie, Now()), nullptr);
  AdvanceFrame(movie);
  EXPECT_EQ(movie->current_frame, 2);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  DecodeEnd(Now(), movie);
  AdvanceFrame(movie);

  movie->reader.failed = 1;  // what a short read leaves behind
  EXPECT_EQ(DecodeBegin(movie, Now()), nullptr);
  EXPECT_EQ(movie->end_of_input, 1u);
  EXPECT_EQ(ShouldWait(movie), 0);
}

TEST_F(Frames, DecodeEndFlipsBufferSetsOnlyWhenThereAreTwo) {
  for (uint32_t frames : {1u, 3u}) {
    VornMovie* movie = OpenMemory(PatternMovieSpec(frames, 64));
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->planes, nullptr);
    std::vector<uint32_t> current;
    for (int i = 0; i < 3; ++i) {
      if (DecodeBegin(movie, Now())) DecodeEnd(Now(), movie);
      current.push_back(movie->planes->current);
      AdvanceFrame(movie);
    }
    const std::vector<uint32_t> expected =
        frames == 1 ? std::vector<uint32_t>{0, 0, 0} : std::vector<uint32_t>{1, 0, 1};
    EXPECT_EQ(current, expected);
  }
}

TEST_F(Frames, DecodeEndKeepsHistorySlowestFramesAndBlitTime) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(20, 64));
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->history_length, 25u);
  const uint32_t start = Now();
  // Completion times 40, 100, 70, 30 and 90 ms apart; each frame spends 3 ms of video decoding
  // and 5 ms in its copy.
  const uint32_t completed_at[] = {0, 40, 140, 210, 240, 330};
  for (uint32_t offset : completed_at) {
    g_fake_now = start + offset;
    ASSERT_EQ(DecodeBegin(movie, Now()), movie);
    movie->video_time += 3;
    DecodeEnd(Now(), movie);
    EXPECT_EQ(movie->copy_start_time, 0xFFFFFFFFu);
    Wait(1);
    ASSERT_EQ(CopyBegin(movie, 0x80000000u).skip, 0);  // opens the blit period
    Wait(5);
    CopyEnd(movie);
    ShouldWait(movie);  // closes it
    EXPECT_EQ(movie->copy_start_time, 0u);
    AdvanceFrame(movie);
  }
  EXPECT_EQ(movie->decoded_count, 6u);
  EXPECT_EQ(movie->first_completion_time, start);
  EXPECT_EQ(movie->blit_time, 6u * 5);
  // Frame numbers are those of the frame completed before the slow interval.
  EXPECT_EQ(movie->slowest_time, 100u);
  EXPECT_EQ(movie->slowest_frame, 2u);
  EXPECT_EQ(movie->second_slowest_time, 90u);
  EXPECT_EQ(movie->second_slowest_frame, 5u);

  // Newest snapshot at history_pos, going back one position per completed frame.
  EXPECT_EQ(movie->history_pos, 25u - 6);
  const uint32_t newest = movie->history_pos;
  EXPECT_EQ(movie->history_completion_time[newest], start + 330);
  EXPECT_EQ(movie->history_video_time[newest], 18u);
  EXPECT_EQ(movie->history_blit_time[newest], 25u);
  EXPECT_EQ(movie->history_completion_time[24], start);
  EXPECT_EQ(movie->history_video_time[24], 3u);
  EXPECT_EQ(movie->history_completion_time[0], start - 40);  // baseline one period back
}

TEST_F(Frames, AdvancingPastTheLastFrameLoadsFrameOneAndResyncsAtMostEveryFiveMinutes) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(3, 64));
  ASSERT_NE(movie, nullptr);
  const std::vector<uint8_t> first = PacketBytes(movie);
  EXPECT_EQ(movie->loop_start_time, Now());
  auto play_through = [&] {
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(DecodeBegin(movie, Now()), movie);
      DecodeEnd(Now(), movie);
      AdvanceFrame(movie);
    }
  };
  play_through();
  EXPECT_EQ(movie->current_frame, 1);
  EXPECT_EQ(movie->last_completed_frame, 3);
  EXPECT_EQ(PacketBytes(movie), first);
  EXPECT_EQ(movie->resync_request, 0u);

  Wait(300000);  // exactly five minutes: not yet
  play_through();
  EXPECT_EQ(movie->resync_request, 0u);
  Wait(1);
  play_through();
  EXPECT_EQ(movie->resync_request, 1u);
  EXPECT_EQ(movie->loop_start_time, Now());
  EXPECT_EQ(PacketBytes(movie), first);

  // The next decode takes the request: the frame clock starts again with that frame.
  ASSERT_NE(movie->timing_base_time, 0u);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  EXPECT_EQ(movie->resync_request, 0u);
  EXPECT_EQ(movie->timing_base_time, 0u);
  DecodeEnd(Now(), movie);
  EXPECT_EQ(movie->timing_base_time, Now());
  EXPECT_EQ(movie->timing_base_count, movie->decoded_count - 1);
}

TEST_F(Frames, BlockMapsAlternateAndASkippedFramesChangesReachTheNextShownFrame) {
  VornMovie* movie = OpenMemory(PatternMovieSpec(10, 64));
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->block_map_a, nullptr);
  // Frame 1 is decoded before any copy asked for maps.
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);
  EXPECT_EQ(movie->decode_block_map, nullptr);
  DecodeEnd(Now(), movie);
  AdvanceFrame(movie);
  ASSERT_EQ(DecodeBegin(movie, Now()), movie);  // frame 2, still without a map
  movie->changed_percent = 10;
  CopyTiming copy = CopyBegin(movie, 0);  // copy of frame 1 creates the maps
  CopyEnd(movie);
  EXPECT_EQ(copy.changed_blocks, 0);
  ASSERT_NE(movie->block_map_a, nullptr);
  ASSERT_NE(movie->block_map_b, nullptr);
  EXPECT_NE(movie->block_map_a, movie->block_map_b);
  EXPECT_EQ(movie->changed_percent, 100u);
  DecodeEnd(Now(), movie);
  EXPECT_EQ(movie->changed_percent, 100u);  // frame 2 had no map: copied whole
  AdvanceFrame(movie);

  const uint32_t size = movie->block_map_size;
  auto decode = [&](uint32_t cell) {
    EXPECT_EQ(DecodeBegin(movie, Now()), movie);
    EXPECT_NE(movie->decode_block_map, movie->shown_block_map);
    movie->decode_block_map[cell] = 1;
    movie->accumulated_changed_percent = 5;
  };
  auto marked = [&](const uint8_t* map) {
    std::vector<uint32_t> cells;
    for (uint32_t i = 0; i < size; ++i) {
      if (map[i]) cells.push_back(i);
    }
    return cells;
  };

  decode(1);  // frame 3
  DecodeEnd(Now(), movie);
  AdvanceFrame(movie);
  decode(2);  // frame 4 decodes while frame 3 is copied from the other map
  EXPECT_EQ(marked(movie->shown_block_map), std::vector<uint32_t>{1});
  copy = CopyBegin(movie, 0);
  EXPECT_EQ(copy.changed_blocks, 1);
  CopyEnd(movie);
  DecodeEnd(Now(), movie);
  EXPECT_EQ(marked(movie->shown_block_map), std::vector<uint32_t>{2});
  EXPECT_EQ(movie->dirty_rect_count, -1);
  AdvanceFrame(movie);

  decode(3);  // frame 5; the copy of frame 4 is skipped
  movie->frame_disposition = FRAME_SKIP;
  movie->keep_block_map = 1;
  EXPECT_EQ(CopyBegin(movie, 0).skip, 1);
  EXPECT_EQ(DirtyRects(movie, 0), 0);
  DecodeEnd(Now(), movie);
  EXPECT_EQ(marked(movie->shown_block_map), (std::vector<uint32_t>{2, 3}));
  AdvanceFrame(movie);
  decode(4);
  copy = CopyBegin(movie, 0);
  EXPECT_EQ(copy.skip, 0);
  EXPECT_EQ(copy.changed_blocks, 1);
  CopyEnd(movie);
  EXPECT_EQ(DirtyRects(movie, 0), 1);
  EXPECT_EQ(movie->dirty_rect_count, 1);
  EXPECT_EQ(movie->dirty_rect[0].width, static_cast<int32_t>(movie->width));
  EXPECT_EQ(movie->dirty_rect[0].height, static_cast<int32_t>(movie->height));
  EXPECT_EQ(DirtyRects(movie, 0x4000000), 0);
}

}  // namespace
}  // namespace vorn::test
