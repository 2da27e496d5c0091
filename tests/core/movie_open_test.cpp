/*
 * Checks how a movie is opened: which damaged headers and tables are refused and with which error
 * text, which edge values pass, how the layout, flags, picture planes and sizes come out, and
 * where the packets come from (a preload, a streamed ring, a caller's memory block or a borrowed
 * handle). The MovieOpen fixture resets the process-wide pending settings before and after each
 * test. Its Open method routes bytes through test::OpenBytes with a temp directory and a memory
 * vector that outlive the movie. Packets are checked against the frame spans the writer laid out,
 * taken from the serialized image's frame index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "core/movie.h"
#include "encode/movie_writer.h"
#include "io/reader.h"
#include "platform/file.h"
#include "support/files.h"
#include "support/movies.h"

namespace vorn {
namespace {

using test::OpenBytes;
using test::Source;
using test::TempDir;

// Each test owns one TempDir and one memory block, so every movie opened through Open must be
// closed before the fixture goes away.
class MovieOpen : public ::testing::Test {
 protected:
  // The pending settings are process-wide, so one set and never consumed in a test would otherwise
  // change the next test's opens.
  void SetUp() override { test::ResetPendingSettings(); }
  void TearDown() override { test::ResetPendingSettings(); }

  // For Source::MEMORY the bytes are placed in memory_, which ReadsFromMemoryInPlace uses as the
  // base address the movie points into; opening again replaces that block.
  VornMovie* Open(Source source, const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
    return OpenBytes(source, dir_, bytes, flags, &memory_);
  }

  // The bytes of frame n (from 1) as the writer laid them out.
  static std::vector<uint8_t> FrameBytes(const std::vector<uint8_t>& file, const MovieImage& image,
                                         uint32_t n) {
    // Index entries carry a key flag beside the offset, so both ends are masked; frame n spans
    // entry n-1 to entry n, which means the index holds one more entry than there are frames.
    const uint32_t start = image.index[n - 1] & INDEX_OFFSET_MASK;
    const uint32_t end = image.index[n] & INDEX_OFFSET_MASK;
    return std::vector<uint8_t>(file.begin() + start, file.begin() + end);
  }

  // A copy of the current packet, so it can be compared after later reads move the packet.
  static std::vector<uint8_t> PacketOf(const VornMovie* movie) {
    return std::vector<uint8_t>(movie->packet, movie->packet + movie->packet_size);
  }

  // Files written for FILE_NAME opens.
  TempDir dir_;
  // Backing block for MEMORY opens; it must stay alive while a movie opened from it is open.
  std::vector<uint32_t> memory_;
};

// ---- refusals ----

struct Refusal {
  // Case label printed with each failure.
  const char* what;
  // Edits the laid-out image before it is serialized; null when only the bytes are changed.
  std::function<void(MovieImage&)> change_image;
  // Edits the serialized bytes, used here only to cut them short.
  std::function<void(std::vector<uint8_t>&)> change_bytes;
  // The exact text LastError must hold after the refusal.
  const char* error;
  bool file_only = false;  // damage that a complete movie in memory cannot have
};

// Every case must return null and leave its own error, from a file and, unless file_only, from
// memory.
TEST_F(MovieOpen, RefusesEachFaultWithItsText) {
  // Five 40-byte frames with two tracks; FrameIndexOffset(2) is where the index starts behind two
  // track tables.
  const MovieImage good = LayoutMovie(test::PatternMovieSpec(5, 40, 2));
  // Lets the "file ends inside the index" case cut the bytes two bytes into the sixth index entry.
  const uint32_t index_offset = FrameIndexOffset(2);
  const std::vector<Refusal> cases = {
      {"header shorter than 44 bytes", nullptr, [](auto& b) { b.resize(43); }, ERROR_NOT_VORN,
       true},
      {"signature", [](MovieImage& m) { m.header.signature[2] = 'M'; }, nullptr, ERROR_NOT_VORN},
      {"revision", [](MovieImage& m) { m.header.revision = 'I'; }, nullptr, ERROR_NOT_VORN},
      {"no frames wins over a corrupt header",
       [](MovieImage& m) {
         // Width and rate denominator are also invalid here, yet the expected text is
         // ERROR_NO_FRAMES, so the frame count is checked before the other header fields.
         m.header.frame_count = 0;
         m.header.width = 0;
         m.header.rate_den = 0;
       },
       nullptr, ERROR_NO_FRAMES},
      {"capacity below frames", [](MovieImage& m) { m.header.index_capacity = 4; }, nullptr,
       ERROR_CORRUPT_HEADER},
      {"capacity 1000001", [](MovieImage& m) { m.header.index_capacity = 1000001; }, nullptr,
       ERROR_CORRUPT_HEADER},
      {"257 tracks", [](MovieImage& m) { m.header.track_count = 257; }, nullptr,
       ERROR_CORRUPT_HEADER},
      {"width 32768", [](MovieImage& m) { m.header.width = 32768; }, nullptr, ERROR_CORRUPT_HEADER},
      {"width 0", [](MovieImage& m) { m.header.width = 0; }, nullptr, ERROR_CORRUPT_HEADER},
      {"height 0", [](MovieImage& m) { m.header.height = 0; }, nullptr, ERROR_CORRUPT_HEADER},
      {"rate numerator 0", [](MovieImage& m) { m.header.rate_num = 0; }, nullptr,
       ERROR_CORRUPT_HEADER},
      {"three million frames a second",
       [](MovieImage& m) {
         // Header values this large pass the corrupt-header checks, and the open is expected to
         // fail with ERROR_OUT_OF_MEMORY instead.
         m.header.rate_num = 3000000;
         m.header.rate_den = 1;
       },
       nullptr, ERROR_OUT_OF_MEMORY},
      {"largest frame beyond the movie",
       [](MovieImage& m) { m.header.largest_frame = m.header.size_minus_8 + 1; }, nullptr,
       ERROR_CORRUPT_HEADER},
      {"file ends inside the track tables", nullptr, [](auto& b) { b.resize(HEADER_SIZE + 10); },
       ERROR_READING_HEADER, true},
      {"file ends inside the index", nullptr, [&](auto& b) { b.resize(index_offset + 4 * 5 + 2); },
       ERROR_READING_HEADER, true},
      {"index entries equal", [](MovieImage& m) { m.index[3] = m.index[2]; }, nullptr,
       ERROR_BAD_FRAME_SIZES},
      {"index entries decreasing", [](MovieImage& m) { m.index[2] = m.index[1] - 2; }, nullptr,
       ERROR_BAD_FRAME_SIZES},
      {"packet larger than largest_frame", [](MovieImage& m) { m.header.largest_frame -= 1; },
       nullptr, ERROR_BAD_FRAME_SIZES},
      {"last frame ends beyond the movie", [](MovieImage& m) { m.header.size_minus_8 -= 2; },
       nullptr, ERROR_BAD_FRAME_SIZES},
  };
  // The same damage must give the same text whichever source supplies the bytes.
  for (Source source : {Source::FILE_NAME, Source::MEMORY}) {
    for (const Refusal& c : cases) {
      // Truncations are skipped for memory, as the file_only note on Refusal says.
      if (c.file_only && source == Source::MEMORY) continue;
      MovieImage image = good;
      if (c.change_image) c.change_image(image);
      std::vector<uint8_t> bytes = Serialize(image);
      if (c.change_bytes) c.change_bytes(bytes);
      // Seeding a stale text proves each refusal writes its own error instead of leaving an older
      // one.
      SetLastError("stale");
      VornMovie* movie = Open(source, bytes);
      EXPECT_EQ(movie, nullptr) << c.what;
      EXPECT_STREQ(LastError(), c.error) << c.what << (source == Source::MEMORY ? " (memory)" : "");
      CloseMovie(movie);
    }
  }
  // A path that does not exist is refused with the file-opening text.
  EXPECT_EQ(OpenMovie(dir_.File("missing.vrn").c_str(), 0), nullptr);
  EXPECT_STREQ(LastError(), ERROR_OPENING_FILE);
}

// The largest allowed capacity, track count and dimensions must open, and each must reach the
// movie unchanged.
TEST_F(MovieOpen, AcceptsTheEdgeValues) {
  struct Edge {
    const char* what;
    MovieSpec spec;
  };
  MovieSpec capacity = test::PatternMovieSpec(3, 8);
  // Three frames plus MAX_INDEX_CAPACITY - 3 spare entries give exactly the maximum capacity.
  capacity.spare_capacity = MAX_INDEX_CAPACITY - 3;
  MovieSpec tracks = test::PatternMovieSpec(2, 8, MAX_TRACK_COUNT);
  MovieSpec wide = test::PatternMovieSpec(2, 8);
  wide.width = MAX_DIMENSION;
  wide.height = 8;
  MovieSpec tall = test::PatternMovieSpec(2, 8);
  tall.width = 8;
  tall.height = MAX_DIMENSION;
  for (const Edge& e : {Edge{"capacity 1000000", capacity}, Edge{"256 tracks", tracks},
                        Edge{"width 32767", wide}, Edge{"height 32767", tall}}) {
    VornMovie* movie = Open(Source::FILE_NAME, BuildMovie(e.spec));
    ASSERT_NE(movie, nullptr) << e.what << ": " << LastError();
    // index_capacity is the frame count plus the spare entries.
    EXPECT_EQ(movie->index_capacity, e.spec.frames.size() + e.spec.spare_capacity) << e.what;
    EXPECT_EQ(movie->track_count, e.spec.tracks.size()) << e.what;
    EXPECT_EQ(movie->decode_width, e.spec.width) << e.what;
    // The plane width is the decode width rounded up to a multiple of 8: 32767 becomes 32768,
    // while 8 stays 8.
    EXPECT_EQ(movie->planes->plane_width, (e.spec.width + 7) & ~7u) << e.what;
    CloseMovie(movie);
  }
}

// ---- layout and flags ----

TEST_F(MovieOpen, WorkedExamplesOfTheLayout) {
  // A 1024 x 720 movie of 1251 frames where only the first is a key frame; sizes vary from 64 to
  // 76 bytes.
  MovieSpec big;
  big.width = 1024;
  big.height = 720;
  for (int i = 0; i < 1251; ++i) {
    WriterFrame f;
    f.key = i == 0;
    f.picture.assign(64 + i % 13, static_cast<uint8_t>(i));
    big.frames.push_back(f);
  }
  for (Source source : {Source::FILE_NAME, Source::MEMORY}) {
    // OPEN_NO_PICTURE_BUFFERS keeps a 1024 x 720 movie from allocating planes it does not need
    // here.
    VornMovie* movie = Open(source, BuildMovie(big), OPEN_NO_PICTURE_BUFFERS);
    ASSERT_NE(movie, nullptr) << LastError();
    // The first raw index entry is the packet offset plus the key flag: 5053 = 5052 + 1. 5052
    // matches a 44-byte header followed by 1252 four-byte index entries (1251 frames plus the end
    // entry).
    EXPECT_EQ(movie->frame_index[0], 5053u);
    EXPECT_EQ(movie->packet_offset, 5052u);
    EXPECT_EQ(movie->packet_is_key, 1u);
    EXPECT_EQ(movie->packet_size, 64u);
    EXPECT_EQ(movie->current_frame, 1);
    EXPECT_EQ(movie->key_frame_count, 1u);
    EXPECT_EQ(movie->all_key_frames, 0u);
    // At the file's 25 frames a second the late tolerance is 80; with 50 it is 40 and with rate 0
    // it is 2000 (see PendingSettingsAreConsumedAndReset), which matches 2000 divided by the rate.
    EXPECT_EQ(movie->history_length, 25u);
    EXPECT_EQ(movie->late_tolerance, 80u);
    EXPECT_EQ(movie->changed_percent, 100u);
    CloseMovie(movie);
  }

  // A single key frame at 10 frames a second; 52 = 44 + 2 * 4, a header and a two-entry index.
  MovieSpec one = test::PatternMovieSpec(1, 30);
  one.width = 224;
  one.height = 252;
  one.rate_num = 10;
  one.frames[0].key = true;
  VornMovie* movie = Open(Source::FILE_NAME, BuildMovie(one));
  ASSERT_NE(movie, nullptr) << LastError();
  EXPECT_EQ(movie->frame_index[0], 53u);
  EXPECT_EQ(movie->packet_offset, 52u);
  // With the only frame a key frame, all_key_frames is set.
  EXPECT_EQ(movie->all_key_frames, 1u);
  // A one-frame movie gets a single picture buffer, so the second buffer's luma plane is never
  // allocated.
  EXPECT_EQ(movie->planes->buffer_count, 1u);
  EXPECT_EQ(movie->planes->buffers[1][PLANE_LUMA].pixels, nullptr);
  CloseMovie(movie);
}

// read_estimate is the most packet bytes in any window of one second's frames.
TEST_F(MovieOpen, ReadEstimateOfTheBusiestSecond) {
  // 2 frames a second; frames 7 and 8 are the busiest pair.
  MovieSpec spec = test::PatternMovieSpec(12, 10);
  // At 2 frames a second the window is two frames: frames 7 and 8 give 300 + 200 = 500.
  spec.rate_num = 2;
  spec.frames[6].picture.resize(300);
  spec.frames[7].picture.resize(200);
  VornMovie* movie = Open(Source::MEMORY, BuildMovie(spec));
  ASSERT_NE(movie, nullptr) << LastError();
  EXPECT_EQ(movie->read_estimate, 500u);
  // 6 is the spec index of frame 7, the first of the busiest pair.
  EXPECT_EQ(movie->read_estimate_frame, 6u);
  CloseMovie(movie);
}

// Each case pairs a file revision and video flags with open flags and checks the movie's flags and
// shown size, while the decode size stays 100 x 60.
TEST_F(MovieOpen, MovieFlagsAndSizes) {
  struct Case {
    const char* what;
    uint8_t revision;
    uint32_t video_flags;
    uint32_t open_flags;
    uint32_t flags;  // expected movie flags without OPEN_FROM_MEMORY
    uint32_t width, height;
  };
  // Passing OPEN_NO_PICTURE_BUFFERS lets it show up in the expected flags while also leaving
  // planes null for that case.
  const uint32_t kNoBuffers = OPEN_NO_PICTURE_BUFFERS;
  // Revisions h, g and f add bits 0x8000 or 0x18000; bit 31 of the open flags is dropped;
  // OPEN_ALPHA stays only when the file has VIDEO_ALPHA; options in bits 28 to 30 double the shown
  // height, width or both, an open option replaces the file's, and option 7 forces none.
  const Case cases[] = {
      {"revision i", 'i', 0, 0, 0, 100, 60},
      {"revision h", 'h', 0, 0, 0x8000, 100, 60},
      {"revision g", 'g', 0, 0, 0x18000, 100, 60},
      {"revision f", 'f', 0, 0, 0x18000, 100, 60},
      {"bit 31 dropped, others kept", 'i', 0, 0x80080000u | kNoBuffers, 0x80000 | kNoBuffers, 100,
       60},
      {"file grayscale", 'i', VIDEO_GRAYSCALE, 0, VIDEO_GRAYSCALE, 100, 60},
      {"alpha asked, file has none", 'i', 0, OPEN_ALPHA, 0, 100, 60},
      {"alpha asked, file has it", 'i', VIDEO_ALPHA, OPEN_ALPHA, OPEN_ALPHA, 100, 60},
      {"alpha in file only", 'i', VIDEO_ALPHA, 0, 0, 100, 60},
      {"file option 1", 'i', 0x10000000, 0, 0x10000000, 100, 120},
      {"file option 2", 'i', 0x20000000, 0, 0x20000000, 100, 120},
      {"file option 3", 'i', 0x30000000, 0, 0x30000000, 200, 60},
      {"open option 4 over file 1", 'i', 0x10000000, 0x40000000, 0x40000000, 200, 120},
      {"open option 5", 'i', 0, 0x50000000, 0x50000000, 200, 120},
      {"open option 6", 'i', 0, 0x60000000, 0x60000000, 100, 60},
      {"open option 7 forces none", 'i', 0x40000000, 0x70000000, 0x70000000, 100, 60},
  };
  for (const Case& c : cases) {
    MovieSpec spec = test::PatternMovieSpec(3, 16);
    spec.width = 100;
    spec.height = 60;
    spec.revision = c.revision;
    spec.video_flags = c.video_flags;
    VornMovie* movie = Open(Source::MEMORY, BuildMovie(spec), c.open_flags);
    ASSERT_NE(movie, nullptr) << c.what << ": " << LastError();
    // OPEN_FROM_MEMORY is masked because every case opens from memory.
    EXPECT_EQ(movie->flags & ~OPEN_FROM_MEMORY, c.flags) << c.what;
    EXPECT_EQ(movie->width, c.width) << c.what;
    EXPECT_EQ(movie->height, c.height) << c.what;
    EXPECT_EQ(movie->decode_width, 100u) << c.what;
    EXPECT_EQ(movie->decode_height, 60u) << c.what;
    EXPECT_EQ(movie->video_flags, c.video_flags) << c.what;
    // 100 wide: (7 + 15) rounded down to 16 = 16 blocks a row; rows from the shown height.
    EXPECT_EQ(movie->blocks_per_row, 16u) << c.what;
    // The block map follows the shown height rounded up to 16: 60 gives 64 and 120 gives 128.
    EXPECT_EQ(movie->block_map_size, (c.height + 15) / 16 * 16) << c.what;
    // Decoder stream sizes follow the shown width rounded up to 16: 100 gives 112 and 200 gives
    // 208.
    const StreamSizes expected = ComputeStreamSizes((c.width + 15) & ~15u);
    EXPECT_EQ(0, std::memcmp(&movie->decoder_sizes, &expected, sizeof expected)) << c.what;
    // Planes are null in the case that passes OPEN_NO_PICTURE_BUFFERS.
    if (movie->planes) {
      const bool alpha = (c.flags & OPEN_ALPHA) != 0;
      EXPECT_EQ(movie->planes->buffers[0][PLANE_ALPHA].pixels != nullptr, alpha) << c.what;
      EXPECT_EQ(movie->planes->plane_width, 104u) << c.what;  // the decoded size, not the shown
    }
    CloseMovie(movie);
  }
}

// A 37 x 21 movie with alpha checks plane sizes, strides, alignment and zeroing for both picture
// buffers.
TEST_F(MovieOpen, PictureBuffersAreZeroedAndSizedPerPlane) {
  MovieSpec spec = test::PatternMovieSpec(2, 16);
  spec.width = 37;
  spec.height = 21;
  spec.video_flags = VIDEO_ALPHA;
  VornMovie* movie = Open(Source::MEMORY, BuildMovie(spec), OPEN_ALPHA);
  ASSERT_NE(movie, nullptr) << LastError();
  const FramePlanes* p = movie->planes;
  ASSERT_NE(p, nullptr);
  // The plane set sits at the start of its own allocation.
  EXPECT_EQ(static_cast<void*>(movie->plane_allocation), static_cast<const void*>(p));
  EXPECT_EQ(p->buffer_count, 2u);
  // 37 and 21 round up to multiples of 8: 40 and 24; the chroma height is (21 + 1) / 2 = 11,
  // rounded up to 16.
  EXPECT_EQ(p->plane_width, 40u);
  EXPECT_EQ(p->plane_height, 24u);
  EXPECT_EQ(p->chroma_width, 24u);  // (37 + 1) / 2 = 19, rounded up to 24
  EXPECT_EQ(p->chroma_height, 16u);
  EXPECT_EQ(p->current, 0u);
  for (uint32_t b = 0; b < 2; ++b) {
    for (int plane = 0; plane < 4; ++plane) {
      const PlaneEntry& e = p->buffers[b][plane];
      const bool chroma = plane == PLANE_CHROMA_FIRST || plane == PLANE_CHROMA_SECOND;
      EXPECT_EQ(e.wanted, 1u);
      // Chroma rows are 32 bytes apart, luma and alpha rows 40.
      EXPECT_EQ(e.stride, chroma ? 32u : 40u);
      ASSERT_NE(e.pixels, nullptr);
      // Every plane starts on a 32-byte boundary.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e.pixels) % 32, 0u);
      const uint32_t bytes = e.stride * (chroma ? p->chroma_height : p->plane_height);
      // All bytes are zero from the open, so a decoder that skips blocks leaves black, not
      // leftovers.
      for (uint32_t k = 0; k < bytes; ++k) ASSERT_EQ(e.pixels[k], 0) << b << " " << plane;
      std::memset(e.pixels, 0xEE, bytes);  // every plane is writable over its whole size
    }
  }
  CloseMovie(movie);

  // Without picture buffers the planes stay null, yet has_picture_buffers reads 1.
  movie = Open(Source::MEMORY, BuildMovie(spec), OPEN_NO_PICTURE_BUFFERS);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->planes, nullptr);
  EXPECT_EQ(movie->has_picture_buffers, 1u);
  CloseMovie(movie);
}

// ---- placement: preload, ring, memory, borrowed handle ----

TEST_F(MovieOpen, PreloadsWhenTheRingWouldHoldNineTenths) {
  // SizeBuffer gives at least 266240 bytes; 9/10 of the movie's size decides.
  auto movie_of_size = [](uint32_t size_minus_8) {
    // Pads a four-frame movie with 0x55 trailer bytes so its declared size grows to size_minus_8
    // while the frames stay the same.
    MovieImage image = LayoutMovie(test::PatternMovieSpec(4, 100));
    image.trailer.assign(size_minus_8 - image.header.size_minus_8, 0x55);
    image.header.size_minus_8 = size_minus_8;
    return Serialize(image);
  };
  struct Case {
    uint32_t size_minus_8;
    uint32_t open_flags;
    bool preload;
  };
  // The cases step the movie's size past the point where preloading stops, then force preloading
  // with OPEN_PRELOAD and turn it off with OPEN_NO_READ_THREAD on a large movie.
  const Case cases[] = {
      {295822, 0, true},             // (295822 / 10) * 9 = 266238
      {295829, 0, true},             // 266240
      {295830, 0, false},            // 266247
      {295830, OPEN_PRELOAD, true},  // asked for
      {900000, OPEN_NO_READ_THREAD, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = movie_of_size(c.size_minus_8);
    VornMovie* movie = Open(Source::FILE_NAME, bytes, c.open_flags);
    ASSERT_NE(movie, nullptr) << LastError();
    // A preloaded movie shows it three ways: the OPEN_PRELOAD flag, a preload block and no ring
    // memory.
    EXPECT_EQ((movie->flags & OPEN_PRELOAD) != 0, c.preload) << c.size_minus_8;
    EXPECT_EQ(movie->preload != nullptr, c.preload) << c.size_minus_8;
    EXPECT_EQ(movie->ring_memory == nullptr, c.preload) << c.size_minus_8;
    // The ring's allocation is sized the same whether or not the movie preloads.
    EXPECT_EQ(movie->ring_allocation, 266240u);
    const MovieImage image = LayoutMovie(test::PatternMovieSpec(4, 100));
    // Whichever path is taken, the first packet is in place right after the open.
    EXPECT_EQ(PacketOf(movie), FrameBytes(bytes, image, 1));
    if (c.preload) {
      EXPECT_EQ(movie->reader.call_time, 0u);
      // The preload runs to the movie's end, followed by zeroed slack.
      const uint32_t first = image.index[0] & INDEX_OFFSET_MASK;
      // The preload starts at the first packet, so the movie's last byte sits at its total size
      // (size_minus_8 + 8) minus that offset, and the next byte is zeroed slack.
      EXPECT_EQ(movie->preload[c.size_minus_8 + 8 - first - 1], 0x55);
      EXPECT_EQ(movie->preload[c.size_minus_8 + 8 - first], 0);
    } else {
      // The ring is 262144 bytes (256 KiB) within a 266240-byte allocation, 4096 more.
      EXPECT_EQ(movie->reader.ring_size, 262144u);
      EXPECT_NE(movie->packet_buffer, nullptr);
    }
    CloseMovie(movie);
  }
}

// 400 frames of 3300 picture bytes and one track, too large to preload, are read through the ring
// with and without the read thread and prefill.
TEST_F(MovieOpen, StreamsFramePacketsThroughTheRing) {
  // About 1.3 MB at 25 fps with a small estimate: streamed through a 256 KiB ring.
  const MovieSpec spec = test::PatternMovieSpec(400, 3300, 1);
  const MovieImage image = LayoutMovie(spec);
  const std::vector<uint8_t> bytes = Serialize(image);
  for (uint32_t flags : {0u, OPEN_NO_PREFILL | OPEN_NO_READ_THREAD}) {
    VornMovie* movie = Open(Source::FILE_NAME, bytes, flags);
    ASSERT_NE(movie, nullptr) << LastError();
    EXPECT_EQ(movie->flags & OPEN_PRELOAD, 0u);
    // 3306-byte packets (4 + 1 sound bytes, 1 pad byte); raw entries, so a window ending on a
    // key frame counts its key bit.
    EXPECT_EQ(movie->read_estimate, 25u * 3306 + 1);
    EXPECT_EQ(movie->ring_allocation, 266240u);
    EXPECT_EQ(PacketOf(movie), FrameBytes(bytes, image, 1));
    // The order reads forward, then jumps to the last frame and back to frame 5, so the ring must
    // serve a backward seek too.
    for (uint32_t n : {2u, 3u, 90u, 91u, 400u, 5u}) {
      EXPECT_EQ(ReadFramePacket(movie, n), 1) << n;
      EXPECT_EQ(PacketOf(movie), FrameBytes(bytes, image, n)) << n;
      // PatternMovieSpec makes every tenth frame a key frame: frames 1, 11, 21 and on to 391.
      EXPECT_EQ(movie->packet_is_key, (n - 1) % 10 == 0 ? 1u : 0u) << n;
    }
    EXPECT_EQ(movie->reader.failed, 0u);
    CloseMovie(movie);
  }
}

// Streaming movies that use a read thread share one input service; those without a thread or with
// a preload get none.
TEST_F(MovieOpen, StreamingMoviesShareTheInputService) {
  const MovieSpec spec = test::PatternMovieSpec(400, 3300);
  const MovieImage image = LayoutMovie(spec);
  const std::vector<uint8_t> bytes = Serialize(image);
  const std::string path = dir_.Write("shared.vrn", bytes);
  VornMovie* first = OpenMovie(path.c_str(), 0);
  VornMovie* second = OpenMovie(path.c_str(), OPEN_NO_PREFILL);
  VornMovie* alone = OpenMovie(path.c_str(), OPEN_NO_READ_THREAD);
  VornMovie* preloaded = OpenMovie(path.c_str(), OPEN_PRELOAD);
  ASSERT_TRUE(first && second && alone && preloaded) << LastError();
  ASSERT_NE(first->io_service, nullptr);
  EXPECT_EQ(second->io_service, first->io_service);
  // A movie that shares the service holds a client mutex for it.
  EXPECT_NE(first->io_client.client_mutex, nullptr);
  EXPECT_EQ(alone->io_service, nullptr);
  EXPECT_EQ(preloaded->io_service, nullptr);
  // Frame reads on this thread and ring fills on the service thread share the reader.
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t n = 1; n <= 400; n += 7) {
      // Reads step 7 frames apart over three rounds, interleaving two shared streaming movies with
      // one that reads alone.
      for (VornMovie* movie : {first, second, alone}) {
        ASSERT_EQ(ReadFramePacket(movie, n), 1) << n;
        ASSERT_EQ(PacketOf(movie), FrameBytes(bytes, image, n)) << n;
      }
    }
  }
  // Closing in a different order from opening checks that the service stays up while any client
  // remains.
  CloseMovie(second);
  CloseMovie(first);
  CloseMovie(alone);
  CloseMovie(preloaded);
  // The service stopped with its last client; a new streaming movie starts another.
  VornMovie* again = OpenMovie(path.c_str(), 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->io_service, nullptr);
  CloseMovie(again);
}

// With OPEN_PRELOAD from memory, the preload, packet, frame index and track tables all point into
// the caller's block instead of copies.
TEST_F(MovieOpen, ReadsFromMemoryInPlace) {
  const MovieSpec spec = test::PatternMovieSpec(6, 50, 2);
  const MovieImage image = LayoutMovie(spec);
  const std::vector<uint8_t> bytes = Serialize(image);
  VornMovie* movie = Open(Source::MEMORY, bytes, OPEN_PRELOAD);
  ASSERT_NE(movie, nullptr) << LastError();
  const uint8_t* base = reinterpret_cast<const uint8_t*>(memory_.data());
  const uint32_t first = image.index[0] & INDEX_OFFSET_MASK;
  EXPECT_EQ(movie->preload, base + first);
  EXPECT_EQ(movie->packet, base + first);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(movie->frame_index), base + FrameIndexOffset(2));
  // With two tracks the TABLE_ID table starts 16 bytes past the 44-byte header.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(movie->track_tables[TABLE_ID]), base + 44 + 16);
  EXPECT_EQ(movie->track_tables[TABLE_ID][1], 1u);
  EXPECT_EQ(ReadFramePacket(movie, 6), 1);
  EXPECT_EQ(PacketOf(movie), FrameBytes(bytes, image, 6));
  CloseMovie(movie);  // must not free the caller's memory
  // The block's first bytes are still intact after the close.
  EXPECT_EQ(memory_[0] & 0xFFFFFF, 0x4E5256u);
}

// The movie starts 12345 bytes into a larger file, and the open reads from wherever the caller's
// handle already points.
TEST_F(MovieOpen, BorrowedHandleAtAnOffsetInsideALargerFile) {
  for (uint32_t frames : {4u, 400u}) {  // preloaded and streamed
    const MovieSpec spec = test::PatternMovieSpec(frames, 3300);
    const MovieImage image = LayoutMovie(spec);
    const std::vector<uint8_t> movie_bytes = Serialize(image);
    // 0xCC before the movie and 0xDD after it, so bytes read from the wrong place would not match
    // the packets.
    std::vector<uint8_t> file(12345 + movie_bytes.size() + 5000, 0xDD);
    std::fill(file.begin(), file.begin() + 12345, 0xCC);
    std::copy(movie_bytes.begin(), movie_bytes.end(), file.begin() + 12345);
    const std::string path = dir_.Write("carrier.bin", file);
    platform::FileHandle handle = platform::OpenFileForReading(path.c_str(), false);
    ASSERT_NE(handle, platform::INVALID_FILE);
    ASSERT_EQ(platform::SeekFile(handle, 12345, platform::SeekFrom::BEGIN), 12345);
    // OPEN_FROM_HANDLE passes the address of the handle instead of a path.
    VornMovie* movie = OpenMovie(&handle, OPEN_FROM_HANDLE);
    ASSERT_NE(movie, nullptr) << LastError();
    // Four frames are small enough to preload; 400 are streamed.
    EXPECT_EQ((movie->flags & OPEN_PRELOAD) != 0, frames == 4);
    EXPECT_EQ(movie->frame_count, frames);
    EXPECT_EQ(PacketOf(movie), FrameBytes(movie_bytes, image, 1));
    EXPECT_EQ(ReadFramePacket(movie, frames), 1);
    EXPECT_EQ(PacketOf(movie), FrameBytes(movie_bytes, image, frames));
    CloseMovie(movie);
    // The handle was only borrowed: it still reads.
    uint8_t first = 0;
    // After the close the handle still seeks and reads, and byte 0 of the file is still 0xCC.
    ASSERT_EQ(platform::SeekFile(handle, 0, platform::SeekFrom::BEGIN), 0);
    EXPECT_EQ(platform::ReadFileBytes(handle, &first, 1), 1u);
    EXPECT_EQ(first, 0xCC);
    platform::CloseFile(handle);
  }
}

// The file is cut 5000 bytes after the first packet, so frame 1 (3300 picture bytes) is complete
// and frame 2 is cut.
TEST_F(MovieOpen, ShortFileEndsInputThroughTheReader) {
  for (uint32_t frames : {4u, 400u}) {  // preloaded and streamed
    const MovieSpec spec = test::PatternMovieSpec(frames, 3300);
    const MovieImage image = LayoutMovie(spec);
    std::vector<uint8_t> bytes = Serialize(image);
    const uint32_t first = image.index[0] & INDEX_OFFSET_MASK;
    bytes.resize(first + 5000);  // frame 1 complete, frame 2 cut
    VornMovie* movie = Open(Source::FILE_NAME, bytes);
    ASSERT_NE(movie, nullptr) << LastError();
    EXPECT_EQ(PacketOf(movie), FrameBytes(Serialize(image), image, 1));
    // A preloaded movie still returns 1 for frame 2, while a streamed one returns 0; both mark the
    // reader as failed.
    EXPECT_EQ(ReadFramePacket(movie, 2), frames == 4 ? 1 : 0);
    EXPECT_EQ(movie->reader.failed, 1u);
    if (frames == 400) {
      // A packet the file could not deliver in full reads as zeros where it is missing.
      EXPECT_EQ(movie->packet[movie->packet_size - 1], 0);
    }
    CloseMovie(movie);
  }
}

// Random damage to the header, tables and index, sometimes with the file cut short, must either be
// refused with some text or open a movie whose packets can be read.
TEST_F(MovieOpen, RandomDamageIsRefusedOrReadsWithinBounds) {
  const MovieImage image = LayoutMovie(test::PatternMovieSpec(30, 40, 2));
  const std::vector<uint8_t> good = Serialize(image);
  const uint32_t tables_end = image.index[0] & INDEX_OFFSET_MASK;  // header, tables, index
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 random(20261212);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = good;
    const uint32_t changes = 1 + random() % 4;
    for (uint32_t k = 0; k < changes; ++k) {
      // Only bytes before the first packet are changed, so every case stresses the header checks.
      bytes[random() % tables_end] = static_cast<uint8_t>(random());
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    const uint32_t flags =
        (random() % 2 ? OPEN_PRELOAD : 0) | OPEN_NO_READ_THREAD | OPEN_NO_PICTURE_BUFFERS;
    VornMovie* movie = Open(Source::FILE_NAME, bytes, flags);
    if (!movie) {
      // A refusal must always leave a non-empty error text.
      EXPECT_NE(LastError()[0], '\0');
      continue;
    }
    ++opened;
    // Every packet, and the bytes a decoder may look at after it, lie inside a buffer.
    for (uint32_t n = 1; n <= movie->frame_count && n <= 64; ++n) {
      ReadFramePacket(movie, n);
      uint32_t sum = 0;
      // Reading 16 bytes past each packet lets a sanitizer build see whether the packet and its
      // slack lie inside a buffer.
      for (uint32_t k = 0; k < movie->packet_size + 16; ++k) sum += movie->packet[k];
      volatile uint32_t sink = sum;
      (void)sink;
    }
    CloseMovie(movie);
  }
  // More than 20 opened movies out of 400 rounds means the read checks above really run.
  EXPECT_GT(opened, 20);
}

// ---- pending settings and tracks ----

int32_t RefusingOpen(VornReader*, const void*, uint32_t) {
  // A replacement reader may set its own text before failing, and the open keeps that text.
  SetLastError("The source went away.");
  return 0;
}
// Fails without setting text, so the open falls back to ERROR_OPENING_FILE.
int32_t SilentlyRefusingOpen(VornReader*, const void*, uint32_t) {
  return 0;
}

TEST_F(MovieOpen, AReaderThatCannotOpenMayLeaveItsOwnText) {
  const std::string path = dir_.Write("movie.vrn", BuildMovie(test::PatternMovieSpec(2, 10)));
  // The stale text shows that the open replaces it in both cases.
  SetLastError("stale");
  SetOpenReader(RefusingOpen);
  EXPECT_EQ(OpenMovie(path.c_str(), OPEN_PENDING_READER), nullptr);
  EXPECT_STREQ(LastError(), "The source went away.");
  SetOpenReader(SilentlyRefusingOpen);
  EXPECT_EQ(OpenMovie(path.c_str(), OPEN_PENDING_READER), nullptr);
  EXPECT_STREQ(LastError(), ERROR_OPENING_FILE);
}

// Counts calls to CountingOpen so the test can see when a pending reader is used.
int32_t g_reader_opens = 0;
int32_t CountingOpen(VornReader* reader, const void* source, uint32_t flags) {
  ++g_reader_opens;
  // Forwards to OpenReader so the open goes on and succeeds.
  return OpenReader(reader, source, flags);
}

// Pending settings apply only when their open flag is given, and are then reset to their unset
// values (0xFFFFFFFF, or null for the reader).
TEST_F(MovieOpen, PendingSettingsAreConsumedAndReset) {
  const std::vector<uint8_t> big = BuildMovie(test::PatternMovieSpec(400, 3300));
  const std::vector<uint8_t> small = BuildMovie(test::PatternMovieSpec(4, 10));

  // Frame rate: only with its flag; consumed then.
  SetOpenFrameRate(50, 1);
  VornMovie* movie = Open(Source::MEMORY, small);
  ASSERT_NE(movie, nullptr);
  // Without OPEN_PENDING_RATE the file's 25 frames a second stays and the pending rate is left for
  // a later open.
  EXPECT_EQ(movie->rate_num, 25u);
  EXPECT_EQ(CurrentPendingSettings().rate_num, 50u);
  CloseMovie(movie);
  movie = Open(Source::MEMORY, small, OPEN_PENDING_RATE);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->rate_num, 50u);
  EXPECT_EQ(movie->rate_den, 1u);
  // The file's rate is kept apart from the chosen one, and history_length still follows the file's
  // rate.
  EXPECT_EQ(movie->file_rate_num, 25u);
  EXPECT_EQ(movie->late_tolerance, 40u);
  EXPECT_EQ(movie->history_length, 25u);  // from the file's rate
  EXPECT_EQ(CurrentPendingSettings().rate_num, 0xFFFFFFFFu);
  CloseMovie(movie);
  // A rate of 0/0 plays as fast as possible, with late tolerance 2000.
  SetOpenFrameRate(0, 0);  // as fast as possible
  movie = Open(Source::MEMORY, small, OPEN_PENDING_RATE);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->rate_num, 0u);
  EXPECT_EQ(movie->late_tolerance, 2000u);
  CloseMovie(movie);

  // Read buffer size and read speed.
  SetOpenReadBufferSize(600000);
  SetOpenReadSpeed(123456);
  movie = Open(Source::FILE_NAME, big, OPEN_NO_READ_THREAD);
  ASSERT_NE(movie, nullptr) << LastError();
  // Without their flags, neither the buffer size nor the read speed applies.
  EXPECT_EQ(movie->ring_allocation, 266240u);
  EXPECT_EQ(movie->reader.simulated_speed, 0u);
  EXPECT_EQ(CurrentPendingSettings().read_buffer_size, 600000u);
  CloseMovie(movie);
  movie = Open(
      Source::FILE_NAME, big,
      OPEN_NO_READ_THREAD | OPEN_PENDING_READ_BUFFER | OPEN_PENDING_READ_SPEED | OPEN_NO_PREFILL);
  ASSERT_NE(movie, nullptr) << LastError();
  // 659456 matches 600000 rounded up to whole 131072-byte blocks (5 of them) plus 4096; the
  // default 266240 is two such blocks plus 4096.
  EXPECT_EQ(movie->ring_allocation, 5u * 131072 + 4096);
  EXPECT_EQ(movie->reader.simulated_speed, 123456u);
  EXPECT_EQ(CurrentPendingSettings().read_buffer_size, 0xFFFFFFFFu);
  EXPECT_EQ(CurrentPendingSettings().read_speed, 0xFFFFFFFFu);
  CloseMovie(movie);

  // Replacement reader: used only with its flag, forgotten by every open from a file.
  g_reader_opens = 0;
  SetOpenReader(CountingOpen);
  // A memory open never calls the reader, even with OPEN_PENDING_READER, and leaves it pending.
  movie = Open(Source::MEMORY, small, OPEN_PENDING_READER);
  CloseMovie(movie);
  EXPECT_EQ(g_reader_opens, 0);
  EXPECT_EQ(CurrentPendingSettings().reader_open, CountingOpen);
  // A file open with the flag calls it once and then clears it.
  movie = Open(Source::FILE_NAME, small, OPEN_PENDING_READER);
  ASSERT_NE(movie, nullptr) << LastError();
  CloseMovie(movie);
  EXPECT_EQ(g_reader_opens, 1);
  EXPECT_EQ(CurrentPendingSettings().reader_open, nullptr);
  SetOpenReader(CountingOpen);
  // A file open without the flag also clears the pending reader, without calling it.
  movie = Open(Source::FILE_NAME, small);
  CloseMovie(movie);
  EXPECT_EQ(g_reader_opens, 1);
  EXPECT_EQ(CurrentPendingSettings().reader_open, nullptr);
}

// Track selection picks, for each requested id in order, the first file track with that id.
TEST_F(MovieOpen, SelectsTracksInTheOrderOfTheRequestedIds) {
  MovieSpec spec = test::PatternMovieSpec(3, 10, 3);
  // Tracks 1 and 2 both have id 5, so only the first of them can be chosen.
  spec.tracks[0].id = 0;
  spec.tracks[1].id = 5;
  spec.tracks[2].id = 5;
  const std::vector<uint8_t> bytes = BuildMovie(spec);
  struct Case {
    std::vector<uint32_t> ids;
    uint32_t flags;
    std::vector<uint32_t> selected;
  };
  const Case cases[] = {
      {{5, 0}, OPEN_PENDING_TRACKS, {1, 0}},  // first file track with each id, in request order
      {{0, 5}, OPEN_PENDING_TRACKS, {0, 1}},
      {{7, 5}, OPEN_PENDING_TRACKS, {1}},  // unknown ids are skipped
      {{}, OPEN_PENDING_TRACKS, {}},
      {{5, 0}, 0, {0}},  // without the flag the list is track id 0
  };
  for (const Case& c : cases) {
    SetOpenTracks(static_cast<uint32_t>(c.ids.size()), c.ids.data());
    VornMovie* movie = Open(Source::MEMORY, bytes, c.flags);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->selected_track_count, c.selected.size());
    for (size_t i = 0; i < c.selected.size(); ++i) {
      EXPECT_EQ(movie->open_track_index[i], c.selected[i]);
      // Each selected track starts at speed factor 0x10000.
      EXPECT_EQ(movie->tracks[i].speed_factor, 0x10000u);
    }
    EXPECT_EQ(movie->tracks[0].speed_factor, 0x10000u);  // even with no track chosen
    EXPECT_EQ(movie->open_track_count, 0u);              // nothing plays without a sound driver
    // After any open the pending track list is back to a single id 0.
    EXPECT_EQ(CurrentPendingSettings().track_count, 1u);
    EXPECT_EQ(CurrentPendingSettings().track_ids[0], 0u);
    CloseMovie(movie);
  }
  // More than 32 ids are cut to 32.
  std::vector<uint32_t> many(40, 5);
  SetOpenTracks(40, many.data());
  // MAX_PENDING_TRACKS caps the stored ids.
  EXPECT_EQ(CurrentPendingSettings().track_count, MAX_PENDING_TRACKS);
}

// ---- process-wide operations ----

VornMovie* g_hooked = nullptr;
// Records the movie the close hook was called with.
void RememberClose(VornMovie* movie) {
  g_hooked = movie;
}

// The hook set before CloseMovie receives that movie; after it is unset, CloseMovie(nullptr) must
// simply return.
TEST_F(MovieOpen, CloseHookSeesEveryClose) {
  VornMovie* movie = Open(Source::MEMORY, BuildMovie(test::PatternMovieSpec(2, 10)));
  ASSERT_NE(movie, nullptr);
  SetCloseHook(RememberClose);
  CloseMovie(movie);
  SetCloseHook(nullptr);
  EXPECT_EQ(g_hooked, movie);
  CloseMovie(nullptr);
}

// The stored error keeps the first 255 characters of a longer text.
TEST_F(MovieOpen, LastErrorHoldsAtMost255Characters) {
  const std::string longer(300, 'x');
  SetLastError(longer.c_str());
  EXPECT_EQ(std::string(LastError()), longer.substr(0, 255));
  VornMovie* movie = Open(Source::MEMORY, BuildMovie(test::PatternMovieSpec(2, 10)));
  // A successful open leaves an empty error.
  EXPECT_STREQ(LastError(), "");  // a successful open leaves no error behind
  CloseMovie(movie);
}

// What FakeEntry returns, so a test can choose the operation it offers.
SoundOpenTrackFn g_entry_result = nullptr;
int32_t FakeOpenTrack(SoundTrack*, uint32_t, uint32_t, uint32_t, uint32_t, VornMovie*) {
  return 0;
}
// A driver entry that offers g_entry_result as its open-track operation.
SoundOpenTrackFn FakeEntry(void*) {
  return g_entry_result;
}
// A driver entry that offers no operation at all.
SoundOpenTrackFn OtherEntry(void*) {
  return nullptr;
}

// Selecting a driver stores the operation its entry offers; a null offer leaves the stored one in
// place.
TEST_F(MovieOpen, SoundDriverEntryKeepsTheLastOpenOperation) {
  g_entry_result = FakeOpenTrack;
  EXPECT_EQ(SelectSoundDriver(FakeEntry), 1);
  EXPECT_EQ(CurrentSoundOpenTrack(), FakeOpenTrack);
  // An entry that offers nothing keeps the operation stored before.
  EXPECT_EQ(SelectSoundDriver(OtherEntry), 1);
  EXPECT_EQ(CurrentSoundOpenTrack(), FakeOpenTrack);
}

}  // namespace
}  // namespace vorn
