/*
 * Tests DecodeFrame on a hand-built open movie. FrameMovie wires frame buffers, a two-slot sound
 * track whose second slot is played into a real decoder and ring, and a copy of a frame packet
 * built by FramePacket. Each test calls DecodeFrame with a parts value and then checks which
 * planes of buffer 1 hold the packet's fill colours, whether PCM reached the ring, the accumulated
 * changed percentage and the two time fields. The last test runs parts 1 and 2 at once on two
 * threads against one movie and expects the same result as a single call with parts 3.
 */
#include "core/decode_frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_decoder.h"
#include "base/clock.h"
#include "base/memory.h"
#include "core/movie.h"
#include "platform/thread.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Append;
using test::AppendWord;
using test::FillPacket;
using test::Frames;

// A hand-made open movie: two sound-track slots of which the second is played (with a real
// decoder and ring), a loaded frame packet and frame buffers with alpha.
class FrameMovie {
 public:
  FrameMovie(uint8_t revision, const std::vector<uint8_t>& frame_packet)
      : frames(40, 24, 2, true), ring(1 << 16), packet(frame_packet.size() + PACKET_SLACK, 0) {
    std::memcpy(packet.data(), frame_packet.data(), frame_packet.size());
    // Zeroing the whole movie first leaves every field not set below at zero.
    std::memset(static_cast<void*>(&movie), 0, sizeof movie);
    // Any revision other than 'i' selects the old layout, so the expected colours must go through
    // Colour.
    movie.flags = DECODE_ALPHA | (revision != 'i' ? DECODE_OLD_LAYOUT : 0);
    movie.video_flags = VIDEO_ALPHA;
    movie.planes = &frames.planes;
    movie.has_picture_buffers = 1;
    movie.decoder_sizes = ComputeStreamSizes(frames.planes.plane_width);
    movie.decode_block_map = frames.map.data();
    movie.blocks_per_row = frames.map_columns;
    movie.packet = packet.data();
    movie.packet_size = static_cast<uint32_t>(frame_packet.size());
    movie.track_count = 2;
    movie.open_track_count = 1;
    // played_slot is 1, so with two slots and one open track only the second slot's data should be
    // sent to the track's decoder.
    movie.open_track_index = &played_slot;
    std::memset(static_cast<void*>(&track), 0, sizeof track);
    track.decoder = OpenAudioDecoder(22050, 1, AUDIO_KIND_REAL);
    // All three ring pointers start at the ring's start, which lets SoundBytes measure output as
    // ring_write's distance from ring_start.
    track.ring_start = track.ring_read = track.ring_write = ring.data();
    track.ring_end = ring.data() + ring.size();
    track.ring_size = static_cast<uint32_t>(ring.size());
    movie.tracks = &track;
  }
  ~FrameMovie() { Free(track.decoder); }

  size_t SoundBytes() const { return static_cast<size_t>(track.ring_write - track.ring_start); }
  // Buffer 1 is checked because the decoded picture lands there while planes.current stays 0.
  bool Decoded(int plane, uint8_t colour) const { return frames.PlaneIs(1, plane, colour); }

  Frames frames;
  std::vector<uint8_t> ring;
  std::vector<uint8_t> packet;
  uint32_t played_slot = 1;
  SoundTrack track;
  VornMovie movie;
};

// A sound packet of one (zero) block yielding 256 bytes of PCM.
std::vector<uint8_t> SoundPacket() {
  std::vector<uint8_t> out;
  // The sound packet's leading word is 256, followed by 64 zero bytes of block data.
  AppendWord(out, 256);
  out.resize(out.size() + 64, 0);
  return out;
}

// Frame packet: slot 0 (not played) with 8 bytes of junk, slot 1 with the sound packet, then the
// picture: uniform fill planes (alpha 0xA0, luma 0x70, chroma 0xC1 and 0xC2).
std::vector<uint8_t> FramePacket(const FramePlanes& planes, bool old_layout) {
  std::vector<uint8_t> out;
  // Slot 0's word plus its 8 junk bytes take 12 bytes, so slot 1's count word starts at offset 12,
  // which the bounds test overwrites.
  AppendWord(out, 8);
  Append(out, {1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<uint8_t> sound = SoundPacket();
  AppendWord(out, static_cast<uint32_t>(sound.size()));
  Append(out, sound);
  Append(out, FillPacket(planes, {old_layout, true}));
  return out;
}

uint8_t Colour(uint8_t v, bool old_layout) {
  // Old-layout values are signed offsets from 128: 0x70 gives 240, 0xC1 gives 128 - 65 = 63 and
  // 0xA0 gives 96.
  return old_layout ? static_cast<uint8_t>((v & 128) ? 128 - (v & 127) : 128 + v) : v;
}

TEST(DecodeFrame, DecodePartsSplitTheWork) {
  struct Case {
    uint8_t revision;
    uint32_t parts;
    bool luma, chroma, alpha, sound;
  };
  // For revision 'i', parts 1 decodes only luma and parts 2 the rest with the sound; for 'h',
  // parts 1 decodes nothing and parts 2 everything.
  const Case cases[] = {
      {'i', 3, true, true, true, true},     {'i', 1, true, false, false, false},
      {'i', 2, false, true, true, true},    {'h', 3, true, true, true, true},
      {'h', 1, false, false, false, false}, {'h', 2, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << c.revision << " parts " << c.parts);
    const bool old_layout = c.revision != 'i';
    Frames shape(40, 24, 2, true);
    FrameMovie m(c.revision, FramePacket(shape.planes, old_layout));
    // Nonzero start times let the test check that both clocks only grow and that their total
    // growth fits within the measured elapsed time.
    m.movie.audio_time = 1000;
    m.movie.video_time = 2000;
    const uint32_t before = Clock();
    EXPECT_EQ(DecodeFrame(&m.movie, c.parts), 1);
    const uint32_t elapsed = Clock() - before;
    EXPECT_EQ(m.Decoded(PLANE_LUMA, Colour(0x70, old_layout)), c.luma);
    EXPECT_EQ(m.Decoded(PLANE_CHROMA_FIRST, Colour(0xC1, old_layout)), c.chroma);
    EXPECT_EQ(m.Decoded(PLANE_CHROMA_SECOND, Colour(0xC2, old_layout)), c.chroma);
    EXPECT_EQ(m.Decoded(PLANE_ALPHA, Colour(0xA0, old_layout)), c.alpha);
    EXPECT_EQ(m.SoundBytes() != 0, c.sound);
    const bool any_video = c.luma || c.chroma || c.alpha;
    EXPECT_EQ(m.movie.accumulated_changed_percent, any_video ? 100u : 0u);
    EXPECT_GE(m.movie.audio_time, 1000u);
    EXPECT_GE(m.movie.video_time, 2000u);
    // Subtracting the 3000 start total leaves the time added by the call, which cannot exceed the
    // Clock difference around it.
    EXPECT_LE(m.movie.audio_time + m.movie.video_time - 3000, elapsed);
    EXPECT_EQ(m.frames.planes.current, 0u);  // the caller flips it later
  }
}

TEST(DecodeFrame, AccumulatedPercentageOnlyRises) {
  Frames shape(40, 24, 2, true);
  FrameMovie m('i', FramePacket(shape.planes, false));
  // Starting at 30 shows that a fully filled picture raises the value to 100.
  m.movie.accumulated_changed_percent = 30;
  DecodeFrame(&m.movie, 3);
  EXPECT_EQ(m.movie.accumulated_changed_percent, 100u);
  // All-skip picture: 0 % does not lower the value gathered so far.
  std::vector<uint8_t> packet;
  // Two zero slot counts leave no sound data; the next word is luma's size word, 4 plus the
  // plane's bytes.
  AppendWord(packet, 0);
  AppendWord(packet, 0);
  const std::vector<uint8_t> luma = test::UniformPlane(40, 24, 0, 0);
  AppendWord(packet, static_cast<uint32_t>(4 + luma.size()));
  Append(packet, luma);
  FrameMovie skip('i', packet);
  // Clearing the video flags and setting DECODE_NO_CHROMA makes the all-skip luma plane the only
  // picture data decoded.
  skip.movie.video_flags = 0;
  skip.movie.flags = DECODE_NO_CHROMA;
  skip.movie.accumulated_changed_percent = 30;
  DecodeFrame(&skip.movie, 3);
  EXPECT_EQ(skip.movie.accumulated_changed_percent, 30u);
}

TEST(DecodeFrame, SoundCountsPastThePacketEndDecodeNoPicture) {
  Frames shape(40, 24, 2, true);
  std::vector<uint8_t> packet = FramePacket(shape.planes, false);
  packet[12 + 0] = 0xFF;  // slot 1's count: far past the end
  packet[12 + 3] = 0x7F;
  FrameMovie m('i', packet);
  DecodeFrame(&m.movie, 3);
  // Luma still holds Frames' initial fill, so no picture was decoded and the percentage stays 0.
  EXPECT_TRUE(m.Decoded(PLANE_LUMA, Frames::Fill(1, PLANE_LUMA)));
  EXPECT_EQ(m.movie.accumulated_changed_percent, 0u);
  EXPECT_NE(m.SoundBytes(), 0u);  // the sound packet up to the frame's end is still decoded
  // A count of 0xFFFFFFFC must not wrap the position back into the packet.
  packet[12 + 0] = 0xFC;
  packet[12 + 1] = 0xFF;
  packet[12 + 2] = 0xFF;
  packet[12 + 3] = 0xFF;
  FrameMovie wrap('i', packet);
  DecodeFrame(&wrap.movie, 3);
  EXPECT_TRUE(wrap.Decoded(PLANE_LUMA, Frames::Fill(1, PLANE_LUMA)));
}

TEST(DecodeFrame, SplitCallsOnTwoThreadsMatchOneCall) {
  Frames shape(40, 24, 2, true);
  const std::vector<uint8_t> packet = FramePacket(shape.planes, false);
  FrameMovie whole('i', packet);
  DecodeFrame(&whole.movie, 3);
  // Twenty rounds give the two threads many chances to interleave differently.
  for (int round = 0; round < 20; ++round) {
    FrameMovie split('i', packet);
    // The library's own threads: they exist on every system the library runs on.
    const auto luma_part = [](void* movie) -> uint32_t {
      DecodeFrame(static_cast<VornMovie*>(movie), 1);
      return 0;
    };
    const auto other_part = [](void* movie) -> uint32_t {
      DecodeFrame(static_cast<VornMovie*>(movie), 2);
      return 0;
    };
    // Both threads are created suspended with a 256 KiB stack and started back to back so their
    // work overlaps.
    platform::Thread* luma = platform::MakeSuspendedThread(luma_part, &split.movie, 256 * 1024);
    platform::Thread* other = platform::MakeSuspendedThread(other_part, &split.movie, 256 * 1024);
    ASSERT_NE(luma, nullptr);
    ASSERT_NE(other, nullptr);
    platform::StartThread(luma);
    platform::StartThread(other);
    ASSERT_EQ(platform::WaitThread(luma, 60000), 1);
    ASSERT_EQ(platform::WaitThread(other, 60000), 1);
    platform::CloseThread(luma);
    platform::CloseThread(other);
    for (int p = 0; p < 4; ++p) {
      const PlaneEntry& a = whole.frames.planes.buffers[1][p];
      const PlaneEntry& b = split.frames.planes.buffers[1][p];
      const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
      // Chroma planes are compared over chroma_height rows, the others over plane_height, each row
      // at the buffer's stride.
      const size_t bytes =
          size_t{a.stride} * (chroma ? shape.planes.chroma_height : shape.planes.plane_height);
      EXPECT_EQ(std::memcmp(a.pixels, b.pixels, bytes), 0) << p;
    }
    EXPECT_EQ(split.frames.map, whole.frames.map);
    EXPECT_EQ(split.movie.accumulated_changed_percent, 100u);
    EXPECT_EQ(split.SoundBytes(), whole.SoundBytes());
  }
}

}  // namespace
}  // namespace vorn
