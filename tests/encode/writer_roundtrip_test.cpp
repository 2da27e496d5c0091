// Decodes what the writer wrote and compares it with what the descriptions imply.
#include <gtest/gtest.h>

#include <cstring>

#include "core/frame_planes.h"
#include "encode/picture_writer.h"
#include "support/picture_generator.h"
#include "support/picture_model.h"
#include "support/stream_memory.h"
#include "video/decode_video.h"
#include "video/plane_decoder.h"
#include "video/stream_sizes.h"

namespace vorn {
namespace {

// What one plane decode produced: the pixels written over a copy of the starting buffer, the
// changed map and the decoder's result.
struct Decoded {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> map;
  PlaneResult result;
  size_t end_offset = 0;  // bytes of plane data the decoder used
};

// Decodes plane bytes that are followed by exactly 4 readable bytes.
Decoded DecodeBytes(const std::vector<uint8_t>& bytes, const PlaneDesc& plane,
                    const std::vector<uint8_t>& reference, const std::vector<uint8_t>& before,
                    uint32_t map_step, uint32_t map_columns, bool old_layout, bool same_buffer) {
  std::vector<uint8_t> packet(bytes);
  // The four padding bytes are zeros and lie inside limit, so the decoder may read them.
  packet.resize(bytes.size() + 4, 0);
  Decoded d;
  d.pixels = before;
  // The map has height / 8 + 1 rows; a 16-row plane gets 3.
  const uint32_t map_rows = plane.height / 8 + 1;
  d.map.assign(size_t{map_columns} * map_rows, 0);
  const test::StreamMemory streams(plane.width);
  PlaneInput in;
  // With same_buffer the decoder predicts from the very pixels it is overwriting, so later blocks
  // can see earlier writes.
  in.reference = same_buffer ? d.pixels.data() : reference.data();
  in.target = d.pixels.data();
  in.width = plane.width;
  in.height = plane.height;
  // A stride of 0 in the description means rows are packed at the plane's width.
  in.stride = plane.stride ? plane.stride : plane.width;
  in.data = packet.data();
  in.limit = packet.data() + packet.size();
  // A map step of 0 turns the changed map off by passing null.
  in.changed_map = map_step ? d.map.data() : nullptr;
  in.map_row_stride = map_columns;
  in.map_step = map_step;
  for (int i = 0; i < 9; ++i) in.stream_memory[i] = streams.pointers()[i];
  in.stream_sizes = streams.sizes();
  in.decode_flags = old_layout ? DECODE_OLD_LAYOUT : 0;
  d.result = DecodePlane(in);
  // end_offset is where the decoder stopped, compared below with the count of bytes written.
  d.end_offset = static_cast<size_t>(d.result.end - packet.data());
  return d;
}

std::vector<uint8_t> RandomBytes(size_t n, WriterRandom& random) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(random.Below(256));
  return v;
}

// Both buffer sets of a picture's planes, laid out as the decoder's frame buffers, over memory
// filled with random bytes or, without a generator, with zeros.
struct PictureBuffers {
  PictureBuffers(const RandomPictureSpec& spec, WriterRandom* random)
      : geometry(GeometryFor(spec.width, spec.height)) {
    // Two buffer sets of four planes each; the entries' strides and pixels are then filled in by
    // hand.
    LayoutFramePlanes(&planes, spec.width, spec.height, 2, spec.has_alpha);
    for (int set = 0; set < 2; ++set) {
      for (int p = 0; p < 4; ++p) {
        PlaneEntry& e = planes.buffers[set][p];
        const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
        // Chroma planes use the chroma stride and height; luma and alpha use the full plane size.
        e.stride = chroma ? geometry.chroma_stride : geometry.plane_width;
        const size_t size =
            size_t{e.stride} * (chroma ? geometry.chroma_height : geometry.plane_height);
        memory[set][p] = random ? RandomBytes(size, *random) : std::vector<uint8_t>(size, 0);
        // The entries point into this object's own vectors, so a copy of PictureBuffers would
        // still point at the original's memory.
        e.pixels = memory[set][p].data();
      }
    }
  }
  PictureGeometry geometry;
  FramePlanes planes;
  std::vector<uint8_t> memory[2][4];
};

// Writes a plane, decodes it and checks pixels, map, unchanged count and the end of its data.
void CheckPlane(const PlaneDesc& plane, const PlaneWriteOptions& options, uint32_t map_step,
                bool same_buffer, WriterRandom& random, const std::string& what) {
  // The model gets the same reference, starting pixels, map step and buffer sharing as the
  // decoder.
  BitWriter out;
  ASSERT_EQ(WritePlane(plane, options, out), "") << what;
  const std::vector<uint8_t> bytes = out.Bytes();
  const uint32_t stride = plane.stride ? plane.stride : plane.width;
  const std::vector<uint8_t> reference = RandomBytes(size_t{stride} * plane.height, random);
  // With same_buffer the starting pixels equal the reference, matching the single buffer the
  // decoder uses.
  const std::vector<uint8_t> before =
      same_buffer ? reference : RandomBytes(reference.size(), random);
  const PlaneModel model =
      ModelPlane(plane, options.old_layout, reference, before, map_step, same_buffer);
  const Decoded d = DecodeBytes(bytes, plane, reference, before, map_step, model.map_columns,
                                options.old_layout, same_buffer);
  // The decoder must stop exactly at the last written byte, neither short of it nor into the
  // padding.
  EXPECT_EQ(d.end_offset, bytes.size()) << what;
  EXPECT_EQ(d.result.unchanged_blocks, model.unchanged_blocks) << what;
  if (map_step) {
    EXPECT_TRUE(std::equal(model.map.begin(), model.map.end(), d.map.begin())) << what;
  }
  size_t wrong = 0;
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    // Pixels the model does not predict are skipped; only the first mismatch is reported in
    // detail, with its x, y and block row y / 8.
    if (!model.predicted[i] || d.pixels[i] == model.pixels[i]) continue;
    if (wrong++ == 0) {
      ADD_FAILURE() << what << ": first wrong pixel (" << i % stride << ", " << i / stride
                    << ") in block row " << i / stride / 8 << ": decoded " << int{d.pixels[i]}
                    << ", expected " << int{model.pixels[i]};
    }
  }
  EXPECT_EQ(wrong, 0u) << what;
}

// Only the block types whose pixels are plain copies or colours.
PlaneDesc SimplePlane(uint32_t width, uint32_t height, WriterRandom& random) {
  // A stride of 0 asks for packed rows.
  PlaneDesc plane = RandomPlane(width, height, 0, random);
  for (std::vector<BlockDesc>& row : plane.rows) {
    for (BlockDesc& b : row) {
      // Scaled blocks are judged by their sub-type, so a scaled block with residue, intra or inter
      // content is replaced as well.
      const uint8_t t = b.type == kBlockScaled ? b.sub_type : b.type;
      if (t == kBlockResidue || t == kBlockIntra || t == kBlockInter) {
        const bool scaled = b.type == kBlockScaled;
        // The block is cleared and becomes a motion block with an x offset in -15 to 15, or, if it
        // was scaled, a scaled fill block of colour 77.
        b = BlockDesc{};
        if (scaled) {
          b.type = kBlockScaled;
          b.sub_type = kBlockFill;
        }
        b.type = scaled ? kBlockScaled : kBlockMotion;
        b.x_offset = static_cast<int8_t>(random.Range(-15, 15));
        b.colour = 77;
      }
    }
  }
  return plane;
}

TEST(WriterRoundTrip, SimpleBlockTypesDecodeToTheirPixels) {
  WriterRandom random(101);
  const uint32_t sizes[][2] = {{8, 8}, {16, 16}, {24, 40}, {64, 48}, {104, 24}};
  for (const auto& size : sizes) {
    for (int variant = 0; variant < 6; ++variant) {
      PlaneWriteOptions options = RandomWriteOptions(random.Next());
      // Odd variants use the old layout, and variant % 3 cycles the map step through 0, 1 and 2.
      options.old_layout = variant & 1;
      const PlaneDesc plane = SimplePlane(size[0], size[1], random);
      CheckPlane(plane, options, variant % 3, false, random,
                 std::to_string(size[0]) + "x" + std::to_string(size[1]) + " variant " +
                     std::to_string(variant));
    }
  }
}

TEST(WriterRoundTrip, RandomPlanesOfEveryBlockType) {
  WriterRandom random(202);
  for (int round = 0; round < 60; ++round) {
    // Widths of 8 to 160 and heights of 8 to 96 in steps of 8; half the rounds pad the stride by 0
    // to 24 bytes.
    const uint32_t width = 8 * (1 + random.Below(20));
    const uint32_t height = 8 * (1 + random.Below(12));
    const uint32_t stride = random.Bit() ? width : width + 8 * random.Below(4);
    PlaneWriteOptions options = RandomWriteOptions(random.Next());
    options.old_layout = random.Bit();
    const PlaneDesc plane = RandomPlane(width, height, stride, random);
    // Map steps of 0 to 2, and random.Chance(15) decides whether reference and target share one
    // buffer.
    CheckPlane(plane, options, random.Below(3), random.Chance(15), random,
               "round " + std::to_string(round));
  }
}

// Whole packets through DecodeVideo: every plane lands where the layout puts it.
TEST(WriterRoundTrip, PacketsOfEveryLayout) {
  WriterRandom random(303);
  for (int round = 0; round < 24; ++round) {
    RandomPictureSpec spec;
    // Sizes of 1 to 90 by 1 to 70, so most are not multiples of 8.
    spec.width = 1 + random.Below(90);
    spec.height = 1 + random.Below(70);
    spec.old_layout = round & 1;
    spec.has_alpha = round & 2;
    spec.grayscale = round & 4;
    const PictureDesc picture = RandomPicture(spec, random.Next());
    const PictureWriteResult written = WritePicture(picture, RandomWriteOptions(random.Next()));
    ASSERT_EQ(written.error, "");

    PictureBuffers buffers(spec, &random);
    const PictureGeometry& g = buffers.geometry;
    FramePlanes& planes = buffers.planes;
    const auto& memory = buffers.memory;
    // Copies are taken before decoding: set 0 serves as the model's reference and set 1 as its
    // starting pixels, and the decoded planes are expected in set 1.
    planes.current = 0;
    const std::vector<uint8_t> reference[4] = {memory[0][0], memory[0][1], memory[0][2],
                                               memory[0][3]};
    const std::vector<uint8_t> before[4] = {memory[1][0], memory[1][1], memory[1][2], memory[1][3]};
    std::vector<uint8_t> packet = written.bytes;
    // Four padding bytes follow the data, but the end pointer passed below excludes them.
    packet.resize(packet.size() + 4);
    const uint32_t flags = (spec.old_layout ? DECODE_OLD_LAYOUT : 0) |
                           (spec.grayscale ? DECODE_NO_CHROMA : 0) |
                           (spec.has_alpha ? DECODE_ALPHA : 0);
    const uint32_t header = (spec.has_alpha ? VIDEO_ALPHA : 0) | (spec.grayscale ? 0x20000 : 0);
    const uint32_t percent =
        DecodeVideo(ComputeStreamSizes(g.plane_width), planes, nullptr, 0, packet.data(),
                    packet.data() + written.bytes.size(), flags, header);

    const PlaneDesc* descs[4] = {&picture.luma, &picture.chroma_first, &picture.chroma_second,
                                 &picture.alpha};
    uint32_t least = 0xFFFFFFFF;
    for (int p = 0; p < 4; ++p) {
      // Luma is always present, alpha only with has_alpha, and both chroma planes only without
      // greyscale; an absent plane's buffer must stay as it was.
      const bool present = p == 0 || (p == 3 ? spec.has_alpha : !spec.grayscale);
      if (!present) {
        EXPECT_EQ(memory[1][p], before[p]) << "plane " << p << " is not in the packet";
        continue;
      }
      const PlaneModel model = ModelPlane(*descs[p], spec.old_layout, reference[p], before[p], 0);
      // Chroma unchanged counts are taken four times before comparison; least ends as the smallest
      // count over the present planes.
      least = std::min(least, (p == 1 || p == 2 ? 4 : 1) * model.unchanged_blocks);
      size_t wrong = 0;
      for (size_t i = 0; i < model.pixels.size(); ++i) {
        wrong += model.predicted[i] && model.pixels[i] != memory[1][p][i];
      }
      EXPECT_EQ(wrong, 0u) << "round " << round << " plane " << p;
    }
    // blocks is width * height / 64; a 64x48 plane gives 48, and with least at 12 the expected
    // percent is (48 - 12) * 100 / 48 = 75.
    const uint32_t blocks = g.plane_width * g.plane_height >> 6;
    EXPECT_EQ(percent, (blocks - least) * 100 / blocks) << "round " << round;
  }
}

// Damaged data (ended streams, cut packets, flipped bytes) must never make the decoder read or
// write outside its buffers; the sanitizer build checks that.
TEST(WriterRoundTrip, DamagedPacketsStayInBounds) {
  WriterRandom random(404);
  for (int round = 0; round < 60; ++round) {
    RandomPictureSpec spec;
    spec.width = 8 + random.Below(120);
    spec.height = 8 + random.Below(60);
    spec.old_layout = random.Bit();
    spec.has_alpha = random.Bit();
    PlaneWriteOptions options = RandomWriteOptions(random.Next());
    std::vector<StreamDamage> damages;
    // Three damages, each on a random plane, stream and row 0 to 3, with either a zero size or a
    // size above capacity.
    for (int d = 0; d < 3; ++d) {
      StreamDamage damage;
      damage.plane = random.Below(4);
      damage.stream = static_cast<PictureStream>(random.Below(kPictureStreamCount));
      damage.row = random.Below(4);
      damage.kind = random.Bit() ? StreamDamage::kSizeZero : StreamDamage::kSizeOverCapacity;
      damages.push_back(damage);
    }
    const PictureWriteResult written =
        WritePicture(RandomPicture(spec, random.Next()), options, damages);
    std::vector<uint8_t> bytes = written.bytes;
    // Half the time the packet is cut by CutPicture with two random arguments.
    if (random.Bit()) bytes = CutPicture(written, random.Below(4), random.Below(200));
    // Up to three random bytes are XORed with a value of 1 to 255, so each flip changes its byte.
    for (uint32_t flips = random.Below(4); flips > 0 && !bytes.empty(); --flips) {
      bytes[random.Below(static_cast<uint32_t>(bytes.size()))] ^=
          static_cast<uint8_t>(1 + random.Below(255));
    }

    // Contents do not matter here, so both buffer sets start zeroed.
    PictureBuffers buffers(spec, nullptr);
    const PictureGeometry& g = buffers.geometry;
    FramePlanes& planes = buffers.planes;
    // One map cell per 16x16 area plus a spare row and column; the row stride passed below is
    // width / 16 + 1.
    std::vector<uint8_t> map((g.plane_width / 16 + 1) * (g.plane_height / 16 + 1));
    std::vector<uint8_t> packet = bytes;
    packet.resize(packet.size() + 4);
    const uint32_t flags =
        (spec.old_layout ? DECODE_OLD_LAYOUT : 0) | (spec.has_alpha ? DECODE_ALPHA : 0);
    const uint32_t percent = DecodeVideo(
        ComputeStreamSizes(g.plane_width), planes, map.data(), g.plane_width / 16 + 1,
        packet.data(), packet.data() + bytes.size(), flags, spec.has_alpha ? VIDEO_ALPHA : 0);
    // Apart from staying inside its buffers, the decoder must only report a percentage of at most
    // 100.
    EXPECT_LE(percent, 100u);
  }
}

}  // namespace
}  // namespace vorn
