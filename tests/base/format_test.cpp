/*
 * Checks the format layer's header, frame-index, rate, display and track rules against headers
 * from the movie writer and hand-made values. Most header cases start from a header that
 * LayoutMovie laid out and alter one field. They then expect CheckHeader to give one specific
 * error text, or none. The other tests feed index arrays, rates, display options and track format
 * words to the helper functions and compare the results with hand-worked numbers.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encode/movie_writer.h"

namespace vorn {
namespace {

// A header that passes every check, laid out from a 64 x 48 sample movie of three frames; each
// case alters a fresh copy of it.
MovieHeader GoodHeader() {
  MovieSpec spec = SampleMovieSpec(64, 48, 3, true);
  return LayoutMovie(spec).header;
}

TEST(FormatHeader, StoreAndParseRoundTrip) {
  MovieHeader h = GoodHeader();
  // Distinct bytes in the upper half show the field stored little-endian at offset 36: 0x70120000
  // lands as 00 00 12 70 in bytes 36 to 39.
  h.video_flags = 0x70120000;
  uint8_t bytes[HEADER_SIZE];
  StoreHeader(h, bytes);
  EXPECT_EQ(0, std::memcmp(bytes, "VRNi", 4));
  EXPECT_EQ(bytes[36], 0x00);
  EXPECT_EQ(bytes[38], 0x12);
  EXPECT_EQ(bytes[39], 0x70);
  const MovieHeader back = ParseHeader(bytes);
  // Comparing the whole struct needs ParseHeader to rebuild every field, not only the bytes
  // checked above.
  EXPECT_EQ(0, std::memcmp(&h, &back, sizeof h));
}

TEST(FormatHeader, ChecksInOrderWithTheirTexts) {
  struct Case {
    const char* what;
    void (*change)(MovieHeader&);
    const char* error;
  };
  // Where one case breaks two rules, the first rule checked decides the text: the signature comes
  // before the frame count, and the frame count before any corruption check. Revisions 'e' and 'j'
  // are rejected and 'f' is accepted.
  const Case cases[] = {
      {"good", [](MovieHeader&) {}, nullptr},
      {"bad signature", [](MovieHeader& h) { h.signature[1] = 'X'; }, ERROR_NOT_VORN},
      {"revision e", [](MovieHeader& h) { h.revision = 'e'; }, ERROR_NOT_VORN},
      {"revision j", [](MovieHeader& h) { h.revision = 'j'; }, ERROR_NOT_VORN},
      {"revision f", [](MovieHeader& h) { h.revision = 'f'; }, nullptr},
      {"bad signature beats no frames",
       [](MovieHeader& h) {
         h.signature[0] = 'v';
         h.frame_count = 0;
       },
       ERROR_NOT_VORN},
      {"no frames", [](MovieHeader& h) { h.frame_count = 0; }, ERROR_NO_FRAMES},
      {"no frames beats a corrupt header",
       [](MovieHeader& h) {
         h.frame_count = 0;
         h.rate_num = 0;
         h.width = 99999;
         h.index_capacity = 5000000;
       },
       ERROR_NO_FRAMES},
      {"capacity below frames", [](MovieHeader& h) { h.index_capacity = h.frame_count - 1; },
       ERROR_CORRUPT_HEADER},
      {"largest frame above size", [](MovieHeader& h) { h.largest_frame = h.size_minus_8 + 1; },
       ERROR_CORRUPT_HEADER},
      {"largest frame equal to size", [](MovieHeader& h) { h.largest_frame = h.size_minus_8; },
       nullptr},
      {"tables larger than the movie",
       [](MovieHeader& h) { h.size_minus_8 = h.index_capacity * (h.track_count + 1) * 4 - 1; },
       ERROR_CORRUPT_HEADER},
      {"tables exactly the movie",
       [](MovieHeader& h) {
         // The tables take index_capacity four-byte entries for the frame index and for each
         // track. A movie exactly that large passes, and largest_frame is cleared so its own bound
         // cannot decide.
         h.size_minus_8 = h.index_capacity * (h.track_count + 1) * 4;
         h.largest_frame = 0;
       },
       nullptr},
      {"width 32767", [](MovieHeader& h) { h.width = 32767; }, nullptr},
      {"width 32768", [](MovieHeader& h) { h.width = 32768; }, ERROR_CORRUPT_HEADER},
      {"height 32768", [](MovieHeader& h) { h.height = 32768; }, ERROR_CORRUPT_HEADER},
      {"width 0", [](MovieHeader& h) { h.width = 0; }, ERROR_CORRUPT_HEADER},
      {"height 0", [](MovieHeader& h) { h.height = 0; }, ERROR_CORRUPT_HEADER},
      {"rate_num 0", [](MovieHeader& h) { h.rate_num = 0; }, ERROR_CORRUPT_HEADER},
      {"rate_den 0", [](MovieHeader& h) { h.rate_den = 0; }, ERROR_CORRUPT_HEADER},
      {"256 tracks",
       [](MovieHeader& h) {
         // size_minus_8 is enlarged so the table-size rule cannot fail, leaving only the limit of
         // 256 tracks to decide.
         h.track_count = 256;
         h.size_minus_8 = 1u << 30;
       },
       nullptr},
      {"257 tracks",
       [](MovieHeader& h) {
         h.track_count = 257;
         h.size_minus_8 = 1u << 30;
       },
       ERROR_CORRUPT_HEADER},
      {"capacity 1000000",
       [](MovieHeader& h) {
         // As above, a large size leaves only the capacity limit of 1000000 to decide.
         h.index_capacity = 1000000;
         h.size_minus_8 = 0xF0000000u;
       },
       nullptr},
      {"capacity 1000001",
       [](MovieHeader& h) {
         h.index_capacity = 1000001;
         h.size_minus_8 = 0xF0000000u;
       },
       ERROR_CORRUPT_HEADER},
      {"largest possible tables",
       [](MovieHeader& h) {
         // At both limits the tables take 1000000 * 257 * 4 = 1028000000 bytes, which still fits
         // the largest 32-bit size.
         h.index_capacity = 1000000;
         h.track_count = 256;
         h.size_minus_8 = 0xFFFFFFFFu;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    MovieHeader h = GoodHeader();
    c.change(h);
    const char* error = CheckHeader(h, HEADER_SIZE);
    // ASSERT_NE keeps a missing error from reaching EXPECT_STREQ, and c.what names the failing
    // case.
    if (c.error) {
      ASSERT_NE(error, nullptr) << c.what;
      EXPECT_STREQ(error, c.error) << c.what;
    } else {
      EXPECT_EQ(error, nullptr) << c.what << ": " << error;
    }
  }
}

TEST(FormatHeader, ShortHeaderIsNotAVornFile) {
  const MovieHeader h = GoodHeader();
  // A length shorter than a full header counts as not a Vorn file, even though the header's fields
  // would pass.
  EXPECT_STREQ(CheckHeader(h, 43), ERROR_NOT_VORN);
  EXPECT_STREQ(CheckHeader(h, 0), ERROR_NOT_VORN);
}

TEST(FormatHeader, RevisionMarks) {
  // 'f' and 'g' share both flag bits, 'h' keeps only 0x8000 and 'i' has none.
  EXPECT_EQ(RevisionFlags('f'), 0x18000u);
  EXPECT_EQ(RevisionFlags('g'), 0x18000u);
  EXPECT_EQ(RevisionFlags('h'), 0x8000u);
  EXPECT_EQ(RevisionFlags('i'), 0u);
}

TEST(FormatLayout, WorkedExamples) {
  // 1024 x 720, 1251 frames at 25/1, no sound: first frame at 5052, only frame 1 a key frame.
  MovieSpec big;
  big.width = 1024;
  big.height = 720;
  for (int i = 0; i < 1251; ++i) {
    WriterFrame f;
    f.key = i == 0;
    f.picture.assign(10 + i % 7, 0);
    big.frames.push_back(f);
  }
  // The index holds one entry per frame plus one for the movie's end, and the low bit marks a key
  // frame. So the first entry is offset 5052 plus 1, and the second, one 10-byte frame later (0 %
  // 7 adds nothing to 10), carries no bit.
  const MovieImage image = LayoutMovie(big);
  EXPECT_EQ(image.index.size(), 1252u);
  EXPECT_EQ(image.index[0], 5053u);
  EXPECT_EQ(image.index[1], 5052u + 10);
  EXPECT_EQ(CheckHeader(image.header, HEADER_SIZE), nullptr);

  MovieSpec one = SampleMovieSpec(224, 252, 1, false);
  one.rate_num = 10;
  const MovieImage small = LayoutMovie(one);
  EXPECT_EQ(small.index.size(), 2u);
  // The single key frame starts at 52, giving 53, and the serialized bytes are size_minus_8 + 8
  // long.
  EXPECT_EQ(small.index[0], 53u);
  EXPECT_EQ(Serialize(small).size(), small.header.size_minus_8 + 8);
}

TEST(FormatIndex, StrictOrderPacketSizeAndMovieEnd) {
  const uint32_t size_minus_8 = 292;  // movie ends at 300
  struct Case {
    const char* what;
    std::vector<uint32_t> index;
    uint32_t largest;
    bool good;
  };
  // Strict increase is checked on raw entries, so 100 then 101 passes. Packet sizes and the
  // movie's end use offsets with the key bit cleared. In the good case the packets are 50, 50 and
  // 100, so largest 100 passes and 99 fails; 302 ends past 300, while 300 | 1 masks back to 300.
  const Case cases[] = {
      {"good", {101, 150, 200, 300}, 100, true},
      {"key bit counts in the order", {100, 101, 150, 300}, 150, true},
      {"equal raw entries", {101, 150, 150, 300}, 150, false},
      {"decreasing", {101, 200, 150, 300}, 150, false},
      {"packet larger than largest_frame", {101, 150, 200, 300}, 99, false},
      {"last frame ends past the movie", {101, 150, 200, 302}, 102, false},
      {"last frame ends past the movie (key bit ignored)", {101, 150, 200, 300 | 1}, 100, true},
      {"frame starts past the movie", {400, 500, 600, 700}, 100, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFrameIndex(c.index.data(), 3, c.largest, size_minus_8), c.good) << c.what;
  }
  // With size_minus_8 46 the movie ends at 54, exactly where the frame ends. With 45 it ends at
  // 53, and a largest_frame of 1 is below the two-byte packet.
  const uint32_t one[] = {53, 54};  // a key frame of two bytes (52 to 54)
  EXPECT_TRUE(CheckFrameIndex(one, 1, 2, 46));
  EXPECT_FALSE(CheckFrameIndex(one, 1, 1, 46));
  EXPECT_FALSE(CheckFrameIndex(one, 1, 2, 45));
}

TEST(FormatIndex, ReadEstimate) {
  // Frame sizes 10, 50, 10, 10, 40, 30 at two frames per second: busiest pair is frames 5-6.
  const uint32_t index[] = {1001, 1010, 1060, 1070, 1080, 1120, 1150};
  // ReadEstimate returns the largest sum of raw differences over rate consecutive frames and
  // stores that window's zero-based first frame; 99 makes a missing write visible. Raw sizes are
  // 9, 50, 10, 10, 40, 30, so the pairs sum to 59, 60, 20, 50, 70, and the last wins with first 4.
  uint32_t first = 99;
  EXPECT_EQ(ReadEstimate(index, 6, 2, &first), 70u);
  EXPECT_EQ(first, 4u);
  // One frame per second: the largest single frame (the first of equals wins).
  EXPECT_EQ(ReadEstimate(index, 6, 1, &first), 50u);
  EXPECT_EQ(first, 1u);
  // Raw entries, key bit included: 1001 -> 1060 is 59, not 60.
  EXPECT_EQ(ReadEstimate(index, 6, 6, &first), 149u);
  // Fewer frames than a second: the whole span scaled to r frames.
  EXPECT_EQ(ReadEstimate(index, 6, 25, &first), 149u * 25 / 6);
  // With integer division, 149 * 25 / 6 is 620.
  EXPECT_EQ(first, 0u);
  // The product needs 64 bits.
  const uint32_t wide[] = {1, 0x7FFFFFF1u};
  // The span 0x7FFFFFF0 times 2 is 0xFFFFFFE0; times 3 it passes 32 bits, and the result is
  // clamped to 0xFFFFFFFF.
  EXPECT_EQ(ReadEstimate(wide, 1, 2, &first), 0xFFFFFFE0u);
  EXPECT_EQ(ReadEstimate(wide, 1, 3, &first), 0xFFFFFFFFu);  // saturates
}

TEST(FormatRate, WholeFramesPerSecond) {
  // num / den is rounded to the nearest whole number: 30000 / 1001 is about 29.97, giving 30.
  EXPECT_EQ(WholeFramesPerSecond(25, 1), 25u);
  EXPECT_EQ(WholeFramesPerSecond(30000, 1001), 30u);
  EXPECT_EQ(WholeFramesPerSecond(1, 3), 1u);                      // at least 1
  EXPECT_EQ(WholeFramesPerSecond(5, 2), 3u);                      // rounds half up
  EXPECT_EQ(WholeFramesPerSecond(0xFFFFFFFFu, 0xFFFFFFFFu), 1u);  // no 32-bit overflow
}

TEST(FormatDisplay, OptionAndDoubledSize) {
  // The option sits in the top four bits. A nonzero option from the opener replaces the file's,
  // and 7 is returned as given.
  EXPECT_EQ(EffectiveDisplayOption(0, 0x30000000), 3u);           // the file's
  EXPECT_EQ(EffectiveDisplayOption(0x10000000, 0x30000000), 1u);  // the opener's
  EXPECT_EQ(EffectiveDisplayOption(0x70000000, 0x40000000), 7u);  // forced none
  // Options 1 and 2 double the height, 3 doubles the width, 4 and 5 double both, and 0, 6 and 7
  // leave 320 x 240 unchanged.
  const uint32_t expected[8][2] = {{320, 240}, {320, 480}, {320, 480}, {640, 240},
                                   {640, 480}, {640, 480}, {320, 240}, {320, 240}};
  for (uint32_t option = 0; option < 8; ++option) {
    uint32_t w = 0, h = 0;
    DisplaySize(option, 320, 240, &w, &h);
    EXPECT_EQ(w, expected[option][0]) << option;
    EXPECT_EQ(h, expected[option][1]) << option;
  }
}

TEST(FormatTracks, BufferSizeAndTwoSecondLimit) {
  // The size is the data size plus a quarter, rounded up to a multiple of 256, plus 16. So 4096
  // gives 5120 + 16, and 4097 gives 5121, which rounds to 5376. The largest input saturates
  // instead of wrapping.
  EXPECT_EQ(TrackBufferBytes(0), 16u);
  EXPECT_EQ(TrackBufferBytes(4096), 5120u + 16);
  EXPECT_EQ(TrackBufferBytes(4097), 5376u + 16);  // 5121 rounds up to 5376
  EXPECT_EQ(TrackBufferBytes(0xFFFFFFFFu), 0xFFFFFFFFu);
  const uint32_t mono8 = 8000;  // 8000 Hz, 8-bit mono: two seconds are 16000 bytes
  // The limit is two seconds of data plus 16 bytes: 16000 + 16 for 8-bit mono at 8000 Hz, and
  // 44100 * 4 * 2 + 16 = 352816 for 16-bit stereo at 44100 Hz.
  EXPECT_TRUE(TrackBufferFits(16016, mono8, 8000));
  EXPECT_FALSE(TrackBufferFits(16017, mono8, 8000));
  const uint32_t stereo16 = TRACK_STEREO | TRACK_16BIT | 44100;
  EXPECT_TRUE(TrackBufferFits(352816, stereo16, 44100));
  EXPECT_FALSE(TrackBufferFits(352817, stereo16, 44100));
  // With both transform bits set the kind is 0; with only the DCT bit it is 1.
  EXPECT_EQ(TrackTransformKind(TRACK_TRANSFORM_REAL | TRACK_TRANSFORM_DCT), 0u);
  EXPECT_EQ(TrackTransformKind(TRACK_TRANSFORM_DCT), 1u);
  EXPECT_FALSE(TrackHasSound(TRACK_STEREO | TRACK_16BIT | 44100));
}

}  // namespace
}  // namespace vorn
