// What opening a movie allocates, with a heap whose fresh blocks hold leftovers: every byte handed
// out to the movie starts zeroed, the tables of a movie in memory are read safely wherever it lies,
// and the preload block has exactly the size counted for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/memory.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "support/files.h"
#include "support/movies.h"
#include "encode/movie_writer.h"

namespace vorn {
namespace {

constexpr uint8_t kLeftover = 0xA5;

// Blocks handed out by the hook and not yet freed: address and size.
struct HookBlock {
  uint8_t* block;
  uint32_t size;
};
std::vector<HookBlock> g_blocks;

// An application allocation hook whose fresh blocks are full of earlier contents.
void* LeftoverAlloc(uint32_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size));
  if (!block) return AllocHookRefused();
  std::memset(block, kLeftover, size);
  g_blocks.push_back({block, size});
  return block;
}
void LeftoverFree(void* block) {
  std::erase_if(g_blocks, [&](const HookBlock& b) { return b.block == block; });
  std::free(block);
}

uint32_t RoundUp32(size_t n) {
  return static_cast<uint32_t>((n + 31) & ~size_t{31});
}

class MovieAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetPendingSettings();
    g_blocks.clear();
    SetMemoryHooks(LeftoverAlloc, LeftoverFree);
  }
  void TearDown() override {
    SetMemoryHooks(nullptr, nullptr);
    test::ResetPendingSettings();
  }

  // Bytes handed out at an address that Allocate returned: its hook block less the header room.
  static uint32_t HandedOut(const void* address) {
    const auto* bytes = static_cast<const uint8_t*>(address);
    const uint8_t* block = bytes - bytes[-1];
    for (const HookBlock& b : g_blocks) {
      if (b.block == block) return b.size - 64;
    }
    ADD_FAILURE() << "not a hook block";
    return 0;
  }
  static uint32_t HandedOutTotal() {
    uint32_t total = 0;
    for (const HookBlock& b : g_blocks) total += b.size - 64;
    return total;
  }
  // Count of bytes other than zero in [from, to).
  static size_t NonZero(const uint8_t* from, const uint8_t* to) {
    return static_cast<size_t>(std::count_if(from, to, [](uint8_t b) { return b != 0; }));
  }

  test::TempDir dir_;
  std::vector<uint32_t> memory_;
};

// The picture buffers and the padding around them read as zeros, and so does the end of the
// record's allocation, whatever the heap left there; a decode that leaves planes unchanged must
// never show earlier heap contents.
TEST_F(MovieAllocation, EveryByteHandedOutStartsZeroed) {
  struct Case {
    uint32_t width, height;
    bool alpha;
    test::Source source;
  };
  const Case cases[] = {
      {32, 32, true, test::Source::MEMORY},  // the last alpha plane ends its block
      {32, 32, true, test::Source::FILE_NAME},
      {37, 21, true, test::Source::MEMORY},
      {64, 48, false, test::Source::MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.alpha ? " alpha" : "")
                                    << (c.source == test::Source::MEMORY ? " memory" : " file"));
    MovieSpec spec = test::PatternMovieSpec(3, 16);
    spec.width = c.width;
    spec.height = c.height;
    spec.video_flags = c.alpha ? VIDEO_ALPHA : 0;
    VornMovie* movie = test::OpenBytes(c.source, dir_, BuildMovie(spec), OPEN_ALPHA, &memory_);
    ASSERT_NE(movie, nullptr) << LastError();

    // Planes: everything after the descriptor up to the block's end.
    const auto* planes = static_cast<const uint8_t*>(movie->plane_allocation);
    ASSERT_NE(planes, nullptr);
    const uint32_t plane_bytes = HandedOut(planes);
    ASSERT_GT(plane_bytes, RoundUp32(sizeof(FramePlanes)));
    EXPECT_EQ(NonZero(planes + RoundUp32(sizeof(FramePlanes)), planes + plane_bytes), 0u);
    EXPECT_EQ(NonZero(planes + plane_bytes - 8, planes + plane_bytes), 0u);

    // The record's group ends with a buffer of which only the first words are ever written.
    if (c.source == test::Source::MEMORY) {
      const auto* record = reinterpret_cast<const uint8_t*>(movie);
      const uint32_t record_bytes = HandedOut(record);
      EXPECT_EQ(NonZero(record + record_bytes - 32, record + record_bytes), 0u);
    }
    CloseMovie(movie);
  }
  EXPECT_TRUE(g_blocks.empty());
}

// A preloaded movie's data block is the frames from the first one to the movie's end plus 1024
// readable bytes after the last packet, and memory_total counts exactly what was allocated.
TEST_F(MovieAllocation, PreloadBlockIsTheFramesAndThePacketSlack) {
  const MovieSpec spec = test::PatternMovieSpec(4, 100);
  const MovieImage image = LayoutMovie(spec);
  VornMovie* movie = test::OpenBytes(test::Source::FILE_NAME, dir_, BuildMovie(spec), 0, nullptr);
  ASSERT_NE(movie, nullptr) << LastError();
  ASSERT_NE(movie->preload, nullptr);
  const uint32_t first = image.index[0] & INDEX_OFFSET_MASK;
  const uint32_t preload_bytes = movie->size_minus_8 - first + 1032;
  EXPECT_EQ(HandedOut(movie->preload), RoundUp32(preload_bytes));
  // Allocate rounds every object up to 32 bytes; memory_total counts them as asked for.
  const uint32_t rounding = RoundUp32(sizeof(VornMovie)) - uint32_t{sizeof(VornMovie)} +
                            RoundUp32(sizeof(FramePlanes)) - uint32_t{sizeof(FramePlanes)} +
                            RoundUp32(preload_bytes) - preload_bytes;
  ASSERT_EQ(g_blocks.size(), 3u);  // record, planes, preload
  EXPECT_EQ(movie->memory_total, HandedOutTotal() - rounding);
  CloseMovie(movie);
}

// A movie in memory may start at any address: its track tables and frame index are then copied
// to aligned memory, and an aligned movie uses them in place.
TEST_F(MovieAllocation, MovieInMemoryAtAnyAddress) {
  const MovieSpec spec = test::PatternMovieSpec(6, 100, 2);
  const MovieImage image = LayoutMovie(spec);
  const std::vector<uint8_t> bytes = BuildMovie(spec);
  const uint32_t ids[] = {0x77};  // no track of the movie: only the tables matter here
  for (uint32_t misalignment : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(misalignment);
    std::vector<uint32_t> storage(bytes.size() / 4 + 2);
    uint8_t* at = reinterpret_cast<uint8_t*>(storage.data()) + misalignment;
    std::memcpy(at, bytes.data(), bytes.size());
    SetOpenTracks(1, ids);
    VornMovie* movie = OpenMovie(at, OPEN_FROM_MEMORY | OPEN_PENDING_TRACKS);
    ASSERT_NE(movie, nullptr) << LastError();

    const uint8_t* index_at = at + FrameIndexOffset(2);
    if (misalignment == 0) {
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(movie->frame_index), index_at);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(movie->frame_index) % 4, 0u);
    for (uint32_t i = 0; i < image.index.size(); ++i) {
      ASSERT_EQ(movie->frame_index[i], image.index[i]) << i;
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(movie->track_tables[k]) % 4, 0u);
      for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(movie->track_tables[k][t], image.track_tables[k][t]) << k << " " << t;
      }
    }
    for (uint32_t n = 1; n <= 6; ++n) {
      GoToFrame(movie, n);
      const uint32_t start = image.index[n - 1] & INDEX_OFFSET_MASK;
      ASSERT_EQ(movie->packet_size, (image.index[n] & INDEX_OFFSET_MASK) - start);
      EXPECT_EQ(0, std::memcmp(movie->packet, bytes.data() + start, movie->packet_size)) << n;
    }
    CloseMovie(movie);
  }
}

}  // namespace
}  // namespace vorn
