/*
 * Tests DecodeVideo through the Frames helper. Each test builds packet bytes with FillPacket,
 * UniformPlane or CyclePlane, wraps them in Packet and calls Frames::Decode with decode flags,
 * video flags and a map switch. It then checks which planes of each buffer hold which colours, the
 * changed map, and the returned percentage. Cases cover both layouts with and without alpha,
 * flag-selected planes, one-buffer movies, percentage arithmetic, plane starts outside the packet
 * and randomly damaged packets.
 */
#include "video/decode_video.h"

#include <gtest/gtest.h>

#include <random>

#include "base/frame_planes.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Append;
using test::AppendWord;
using test::CyclePlane;
using test::FillPacket;
using test::Frames;
using test::Packet;
using test::UniformPlane;

TEST(DecodeVideo, PlanesAreFoundInBothLayoutsWithAndWithoutAlpha) {
  for (bool old_layout : {false, true}) {
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(testing::Message() << "old layout " << old_layout << " alpha " << alpha);
      Frames f(52, 30, 2, alpha);  // odd sizes: planes 56 x 32, chroma 32 x 16
      // With current set to 1 the decode writes buffer 0, and buffer 1 must keep its initial fill.
      f.planes.current = 1;
      Packet packet(FillPacket(f.planes, {old_layout, alpha}));
      const uint32_t flags = (old_layout ? DECODE_OLD_LAYOUT : 0) | (alpha ? DECODE_ALPHA : 0);
      // The last argument turns on the changed map, whose cells must all be marked 1 afterwards.
      const uint32_t percent = f.Decode(packet, flags, alpha ? VIDEO_ALPHA : 0, true);
      EXPECT_EQ(percent, 100u);
      // The old layout stores colours as signed offsets from 128.
      auto colour = [&](uint8_t v) {
        return old_layout ? static_cast<uint8_t>((v & 128) ? 128 - (v & 127) : 128 + v) : v;
      };
      EXPECT_TRUE(f.PlaneIs(0, PLANE_LUMA, colour(0x70)));
      EXPECT_TRUE(f.PlaneIs(0, PLANE_CHROMA_FIRST, colour(0xC1)));
      EXPECT_TRUE(f.PlaneIs(0, PLANE_CHROMA_SECOND, colour(0xC2)));
      if (alpha) {
        EXPECT_TRUE(f.PlaneIs(0, PLANE_ALPHA, colour(0xA0)));
        EXPECT_TRUE(f.PlaneIs(1, PLANE_ALPHA, Frames::Fill(1, PLANE_ALPHA)));
      }
      for (int p = 0; p < 3; ++p) EXPECT_TRUE(f.PlaneIs(1, p, Frames::Fill(1, p))) << p;
      for (uint8_t cell : f.map) EXPECT_EQ(cell, 1);
    }
  }
}

TEST(DecodeVideo, DecodeFlagsSelectThePlanes) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool luma, chroma, alpha;
  };
  // VIDEO_ALPHA marks the packet as holding alpha, but alpha is written only with DECODE_ALPHA;
  // with flags 0 luma and chroma are still found past the alpha data.
  const Case cases[] = {
      {"everything", DECODE_ALPHA, true, true, true},
      {"luma only (split call 1)", DECODE_NO_CHROMA, true, false, false},
      {"chroma and alpha (split call 2)", DECODE_NO_LUMA | DECODE_ALPHA, false, true, true},
      {"grey-scale", DECODE_NO_CHROMA | DECODE_ALPHA, true, false, true},
      {"alpha present in the packet but not wanted", 0, true, true, false},
  };
  for (const Case& c : cases) {
    Frames f(32, 16, 2, true);
    Packet packet(FillPacket(f.planes, {false, true}));
    f.Decode(packet, c.flags, VIDEO_ALPHA, true);
    EXPECT_EQ(f.PlaneIs(1, PLANE_LUMA, 0x70), c.luma) << c.name;
    EXPECT_EQ(f.PlaneIs(1, PLANE_CHROMA_FIRST, 0xC1), c.chroma) << c.name;
    EXPECT_EQ(f.PlaneIs(1, PLANE_CHROMA_SECOND, 0xC2), c.chroma) << c.name;
    EXPECT_EQ(f.PlaneIs(1, PLANE_ALPHA, 0xA0), c.alpha) << c.name;
    // A luma plane that is not selected keeps Frames' initial fill instead of the packet's 0x70.
    if (!c.luma) {
      EXPECT_TRUE(f.PlaneIs(1, PLANE_LUMA, Frames::Fill(1, PLANE_LUMA))) << c.name;
    }
  }
}

TEST(DecodeVideo, OneBufferMovieDecodesIntoCurrent) {
  Frames f(16, 16, 1, false);
  Packet packet(FillPacket(f.planes, {false, false}));
  // A one-buffer Frames has only buffer 0, so the packet's colours must appear there.
  f.Decode(packet, 0, 0, false);
  EXPECT_TRUE(f.PlaneIs(0, PLANE_LUMA, 0x70));
  EXPECT_TRUE(f.PlaneIs(0, PLANE_CHROMA_SECOND, 0xC2));
}

TEST(DecodeVideo, ChangedPercentage) {
  struct Case {
    const char* name;
    std::vector<uint32_t> luma, chroma;  // block type cycles
    bool with_map;
    uint32_t flags;
    uint32_t percent;
  };
  // Block type 6 fills and 0 skips. The 64 x 32 luma plane has 32 blocks, so {6, 0, 0, 0} fills 8
  // of them: 25 %. Each 32 x 16 chroma plane has 8 blocks, and {0, 0, 0, 6} leaves 6 skips, which
  // count as 24 of 32 luma blocks unchanged: 25 %.
  const Case cases[] = {
      {"all skipped, no map", {0}, {0}, false, 0, 0},
      {"all filled", {6}, {6}, true, 0, 100},
      {"luma skipped, chroma filled: the least count wins", {0}, {6}, false, 0, 100},
      {"a quarter of the luma blocks filled", {6, 0, 0, 0}, {0}, false, 0, 25},
      {"half filled, no map", {6, 0}, {0}, false, 0, 50},
      // With a map the skip beside each fill shares its marked cell and is not counted.
      {"half filled, with a map", {6, 0}, {0}, true, 0, 100},
      {"chroma skips count 4 luma blocks each", {0}, {0, 0, 0, 6}, false, DECODE_NO_LUMA, 25},
      {"no plane decoded: nothing changed", {6}, {6}, false, DECODE_NO_LUMA | DECODE_NO_CHROMA, 0},
  };
  for (const Case& c : cases) {
    Frames f(64, 32, 2, false);
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> luma = CyclePlane(64, 32, c.luma, 0x70);
    // Only luma carries a size word, 4 plus its bytes, which places the chroma start; the two
    // chroma planes follow without one.
    AppendWord(bytes, static_cast<uint32_t>(4 + luma.size()));
    Append(bytes, luma);
    Append(bytes, CyclePlane(32, 16, c.chroma, 0xC1));
    Append(bytes, CyclePlane(32, 16, c.chroma, 0xC2));
    Packet packet(bytes);
    EXPECT_EQ(f.Decode(packet, c.flags, 0, c.with_map), c.percent) << c.name;
  }
  // An 8 x 8 movie has one luma block but a whole chroma block: a chroma-only call that finds
  // its chroma unchanged stays within 0..100.
  Frames tiny(8, 8, 2, false);
  std::vector<uint8_t> bytes;
  const std::vector<uint8_t> luma = UniformPlane(8, 8, 0, 0);
  AppendWord(bytes, static_cast<uint32_t>(4 + luma.size()));
  Append(bytes, luma);
  Append(bytes, UniformPlane(8, 8, 0, 0));
  Append(bytes, UniformPlane(8, 8, 0, 0));
  Packet packet(bytes);
  EXPECT_EQ(tiny.Decode(packet, DECODE_NO_LUMA, 0, false), 0u);
}

TEST(DecodeVideo, EmptyPlanesDoNotDivideByZero) {
  Frames f(0, 16, 2, false);
  // A zero-width plane has no blocks, so the percentage must come out 0 rather than dividing by a
  // zero block count.
  Packet packet({0, 0, 0, 0});
  EXPECT_EQ(f.Decode(packet, 0, 0, false), 0u);
}

TEST(DecodeVideo, PlaneStartsOutsideThePacketAreNotDecoded) {
  Frames f(32, 16, 2, false);
  struct Case {
    const char* name;
    uint32_t luma_size;
    bool luma, chroma;
  };
  const std::vector<uint8_t> luma = UniformPlane(32, 16, 6, 0x70);
  const std::vector<uint8_t> chroma = UniformPlane(16, 8, 6, 0xC1);
  const Case cases[] = {
      {"luma size pointing past the limit", 0x7FFFFFF0u, true, false},
      {"luma size of 0xFFFFFFFF", 0xFFFFFFFFu, true, false},
      {"chroma starting past the padding word", static_cast<uint32_t>(4 + luma.size() + 8), true,
       false},
  };
  for (const Case& c : cases) {
    Frames g(32, 16, 2, false);
    std::vector<uint8_t> bytes;
    // Only the size word and the luma bytes are in the packet, so no case has chroma data to
    // decode.
    AppendWord(bytes, c.luma_size);
    Append(bytes, luma);
    Packet packet(bytes);
    g.Decode(packet, 0, 0, true);
    EXPECT_EQ(g.PlaneIs(1, PLANE_LUMA, 0x70), c.luma) << c.name;
    EXPECT_EQ(g.PlaneIs(1, PLANE_CHROMA_FIRST, 0xC1), c.chroma) << c.name;
  }
  // An alpha size that points far past the packet stops before luma.
  Frames a(32, 16, 2, true);
  std::vector<uint8_t> bytes;
  // With DECODE_ALPHA the first word is alpha's size; pointing it past the packet leaves luma at
  // its initial fill.
  AppendWord(bytes, 0xFFFFFFFCu);
  Append(bytes, luma);
  Packet packet(bytes);
  a.Decode(packet, DECODE_ALPHA, VIDEO_ALPHA, false);
  EXPECT_TRUE(a.PlaneIs(1, PLANE_LUMA, Frames::Fill(1, PLANE_LUMA)));
}

// Damaged packets of every length and random content: decoding never touches memory outside the
// packet and its 4 padding bytes, or outside the planes (the sanitizer build checks this).
TEST(DecodeVideo, DamagedPacketsStayInBounds) {
  // A fixed seed makes the random packets the same on every run.
  std::mt19937 rng(1234);
  Frames f(40, 24, 2, true);
  const std::vector<uint8_t> good = FillPacket(f.planes, {false, true});
  // Every prefix of a good packet, from empty to complete, is decoded.
  for (size_t length = 0; length <= good.size(); ++length) {
    Packet packet(std::vector<uint8_t>(good.begin(), good.begin() + length), 0xFF);
    f.Decode(packet, DECODE_ALPHA, VIDEO_ALPHA, true);
  }
  for (int trial = 0; trial < 300; ++trial) {
    // Random packets are 0 to 699 bytes long.
    std::vector<uint8_t> bytes(rng() % 700);
    for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
    // Plausible trees (all table 0) make the block data reach deeper into the decoder.
    if (trial % 2 && bytes.size() > 16) {
      for (size_t i = 4; i < 16; ++i) bytes[i] = 0;
    }
    Packet packet(bytes, static_cast<uint8_t>(rng()));
    const uint32_t flags = (trial % 3 == 0 ? DECODE_OLD_LAYOUT : 0) | DECODE_ALPHA;
    f.planes.current = trial & 1;
    // Mixing the trial number's remainders varies the layout, the alpha flag, the target buffer
    // and whether a map is used across trials.
    const uint32_t percent = f.Decode(packet, flags, trial % 4 ? 0 : VIDEO_ALPHA, trial % 5);
    // The result must still lie within 0 to 100 for any input.
    EXPECT_LE(percent, 100u);
  }
}

}  // namespace
}  // namespace vorn
