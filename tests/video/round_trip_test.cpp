// Planes and whole packets built by the picture writer from random block descriptions decode to
// what the writer's model predicts from the same descriptions.
#include <gtest/gtest.h>

#include "encode/picture_writer.h"
#include "support/bit_by_bit_readers.h"
#include "support/picture_generator.h"
#include "support/picture_model.h"
#include "video/decode_video.h"
#include "video/plane_decoder.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Packet;

// Each byte is the low 8 bits of one random.Next() call, so the bytes depend on how many draws
// came before on the same generator. The picture test relies on this when it replays a seed to
// rebuild buffer 0.
std::vector<uint8_t> RandomBytes(size_t n, WriterRandom& random) {
  std::vector<uint8_t> out(n);
  for (uint8_t& v : out) v = static_cast<uint8_t>(random.Next());
  return out;
}

// Compares a decoded plane with the model where the model predicts pixels.
void ExpectPlaneMatches(const std::vector<uint8_t>& decoded, const PlaneModel& model,
                        uint32_t width, uint32_t height, uint32_t stride, const char* what) {
  // Every predicted pixel that differs is counted, but the post-increment test gives only the
  // first five their own failure message. The total is then checked once at the end.
  uint32_t mismatches = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are indexed by stride, not width, so padding columns between width and stride are
      // never compared.
      const size_t i = size_t{y} * stride + x;
      // Pixels the model leaves unpredicted are skipped, whatever the decoder wrote there.
      if (model.predicted[i] && decoded[i] != model.pixels[i] && mismatches++ < 5) {
        ADD_FAILURE() << what << " pixel (" << x << "," << y << "): decoded " << int(decoded[i])
                      << ", model " << int(model.pixels[i]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << what;
}

// When map_step is 0, no changed map is passed to the decoder. one_buffer makes reference and
// target the same buffer. old_layout sets both the writer option and DECODE_OLD_LAYOUT.
struct PlaneCase {
  uint32_t width, height, stride;
  uint32_t map_step;
  bool old_layout;
  bool one_buffer;
};

TEST(RoundTrip, RandomPlanesDecodeAsModelled) {
  // Some shapes have stride wider than width (40 in 48, 24 in 32), so rows carry padding the
  // decoder must step over.
  const PlaneCase shapes[] = {{8, 8, 8, 1, false, false},     {64, 48, 64, 1, false, false},
                              {40, 24, 48, 2, false, false},  {56, 40, 56, 0, true, false},
                              {24, 56, 32, 2, true, false},   {48, 32, 48, 1, false, true},
                              {136, 16, 136, 1, false, false}};
  // The seed keeps counting across shapes, so all 84 trials (7 shapes × 12) use different seeds.
  uint32_t seed = 0;
  for (const PlaneCase& shape : shapes) {
    for (int trial = 0; trial < 12; ++trial, ++seed) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " seed " << seed);
      // One generator drives the plane description and then the reference and before bytes, in
      // that order. Reordering these calls changes the data for a given seed.
      WriterRandom random(seed * 7919 + 1);
      const PlaneDesc plane = RandomPlane(shape.width, shape.height, shape.stride, random);
      PlaneWriteOptions options = RandomWriteOptions(seed);
      options.old_layout = shape.old_layout;
      BitWriter bits;
      ASSERT_EQ(WritePlane(plane, options, bits), "");
      // The size is taken before the 32 trailing bits are appended, so the end check can require
      // the decoder to stop exactly at the plane's last byte.
      const size_t plane_bytes = bits.Bytes().size();
      // Another plane's bits follow, as in a packet: the decoder must stop at its own end.
      bits.WriteBits(0xDEADBEEF, 32);
      Packet packet(bits.Bytes());

      const size_t size = size_t{shape.stride} * shape.height;
      const std::vector<uint8_t> reference = RandomBytes(size, random);
      // With one buffer, before is a copy of reference, so the model sees what the decoder will
      // read from target.
      const std::vector<uint8_t> before = shape.one_buffer ? reference : RandomBytes(size, random);
      const PlaneModel model =
          ModelPlane(plane, shape.old_layout, reference, before, shape.map_step, shape.one_buffer);

      std::vector<uint8_t> target = before;
      // The map is one zero byte longer than the model's map. That byte is popped before the
      // comparison, so only the model's cells are compared.
      std::vector<uint8_t> map(model.map.size() + 1, 0);
      const test::StreamMemory memory(shape.width);
      PlaneInput in;
      in.reference = shape.one_buffer ? target.data() : reference.data();
      in.target = target.data();
      in.width = shape.width;
      in.height = shape.height;
      in.stride = shape.stride;
      in.data = packet.start();
      in.limit = packet.limit();
      in.changed_map = shape.map_step ? map.data() : nullptr;
      // The row stride comes from the model, so decoder and model lay out map cells alike.
      in.map_row_stride = model.map_columns;
      in.map_step = shape.map_step;
      for (uint32_t i = 0; i < STREAM_COUNT; ++i) in.stream_memory[i] = memory.pointers()[i];
      in.stream_sizes = memory.sizes();
      in.decode_flags = shape.old_layout ? DECODE_OLD_LAYOUT : 0;
      const PlaneResult result = DecodePlane(in);

      // Ending anywhere else means the decoder read into, or stopped short of, the trailing
      // 0xDEADBEEF word.
      EXPECT_EQ(result.end, packet.start() + plane_bytes);
      EXPECT_EQ(result.unchanged_blocks, model.unchanged_blocks);
      ExpectPlaneMatches(target, model, shape.width, shape.height, shape.stride, "plane");
      if (shape.map_step) {
        map.pop_back();
        EXPECT_EQ(map, model.map);
      }
    }
  }
}

// The decoder's block readers against the bit-by-bit ones on random planes of every block type:
// the same pixels, map and end of the plane's bits, with and without the old colour layout. Unlike
// the model above this covers blocks whose coefficients are sent as raw bits.
TEST(RoundTrip, RandomPlanesDecodeTheSameWithTheBitByBitReaders) {
  // The default decode, run with null kernels, is compared against these bit-by-bit readers.
  const VideoKernels bit_by_bit = test::BitByBitReaderKernels();
  const PlaneCase shapes[] = {
      {64, 48, 64, 1, false, false}, {136, 40, 144, 2, true, false}, {96, 64, 96, 1, false, true}};
  // Seeds run from 500 to 619 (3 shapes × 40 trials), apart from the first test's 0 to 83.
  uint32_t seed = 500;
  for (const PlaneCase& shape : shapes) {
    for (int trial = 0; trial < 40; ++trial, ++seed) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " seed " << seed);
      WriterRandom random(seed * 7919 + 1);
      const PlaneDesc plane = RandomPlane(shape.width, shape.height, shape.stride, random);
      PlaneWriteOptions options = RandomWriteOptions(seed);
      options.old_layout = shape.old_layout;
      BitWriter bits;
      ASSERT_EQ(WritePlane(plane, options, bits), "");
      // Cut short now and then, so that blocks meet the end of the data.
      std::vector<uint8_t> bytes = bits.Bytes();
      // On every fourth trial the data is cut to 1, 2 or 3 quarters. For example, 100 bytes with
      // Next() % 3 == 1 keeps 100 * 2 / 4 = 50 bytes.
      if (trial % 4 == 3) bytes.resize(bytes.size() * (1 + random.Next() % 3) / 4);
      const Packet packet(bytes);

      const size_t size = size_t{shape.stride} * shape.height;
      const std::vector<uint8_t> reference = RandomBytes(size, random);
      const std::vector<uint8_t> before = RandomBytes(size, random);
      const test::StreamMemory memory(shape.width);
      // Each call resets target to before and zeroes the map, so both runs start from identical
      // buffers.
      auto decode = [&](const VideoKernels* kernels, std::vector<uint8_t>& target,
                        std::vector<uint8_t>& map) {
        target = before;
        // One cell per 8×8 block plus one spare row and column. For example, 64×48 gives 9 * 7 =
        // 63 cells.
        map.assign(size_t{shape.width / 8 + 1} * (shape.height / 8 + 1), 0);
        PlaneInput in;
        in.reference = shape.one_buffer ? target.data() : reference.data();
        in.target = target.data();
        in.width = shape.width;
        in.height = shape.height;
        in.stride = shape.stride;
        in.data = packet.start();
        in.limit = packet.limit();
        in.changed_map = map.data();
        in.map_row_stride = shape.width / 8 + 1;  // room for chroma maps (a cell per block)
        in.map_step = shape.map_step;
        for (uint32_t i = 0; i < STREAM_COUNT; ++i) in.stream_memory[i] = memory.pointers()[i];
        in.stream_sizes = memory.sizes();
        in.decode_flags = shape.old_layout ? DECODE_OLD_LAYOUT : 0;
        in.kernels = kernels;
        return DecodePlane(in);
      };
      std::vector<uint8_t> got, want, got_map, want_map;
      const PlaneResult fast = decode(nullptr, got, got_map);
      const PlaneResult slow = decode(&bit_by_bit, want, want_map);
      // Equal end pointers show both readers consumed the same bits, including when the data is
      // cut short.
      EXPECT_EQ(fast.end, slow.end);
      EXPECT_EQ(fast.unchanged_blocks, slow.unchanged_blocks);
      EXPECT_TRUE(got == want);
      EXPECT_TRUE(got_map == want_map);
    }
  }
}

// These three flags become DECODE_OLD_LAYOUT, DECODE_ALPHA and DECODE_NO_CHROMA when decoding.
struct PictureCase {
  uint32_t width, height;
  bool old_layout, has_alpha, grayscale;
};

TEST(RoundTrip, RandomPicturesDecodeAsModelled) {
  // Sizes such as 61x37 and 9x9 leave GeometryFor to pad the planes past the picture size.
  const PictureCase shapes[] = {{64, 48, false, false, false}, {61, 37, true, false, false},
                                {50, 30, false, true, false},  {33, 17, true, true, false},
                                {72, 40, false, true, true},   {9, 9, false, false, false}};
  // This seed builds the picture and the write options, fills the buffers, and is replayed at the
  // end to rebuild buffer 0.
  uint64_t seed = 100;
  for (const PictureCase& shape : shapes) {
    for (int trial = 0; trial < 6; ++trial, ++seed) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " seed " << seed);
      RandomPictureSpec spec;
      spec.width = shape.width;
      spec.height = shape.height;
      spec.old_layout = shape.old_layout;
      spec.has_alpha = shape.has_alpha;
      spec.grayscale = shape.grayscale;
      const PictureDesc picture = RandomPicture(spec, seed);
      PlaneWriteOptions options = RandomWriteOptions(seed);
      const PictureWriteResult written = WritePicture(picture, options);
      ASSERT_EQ(written.error, "");
      Packet packet(written.bytes);

      const PictureGeometry g = GeometryFor(shape.width, shape.height);
      WriterRandom random(seed);
      FramePlanes planes;
      // The model treats buffer 0 as the reference and buffer 1 as the target's prior contents.
      // The checks read buffer 1 and require buffer 0 to be unchanged.
      planes.buffer_count = 2;
      planes.plane_width = g.plane_width;
      planes.plane_height = g.plane_height;
      planes.chroma_width = g.chroma_width;
      planes.chroma_height = g.chroma_height;
      planes.current = 0;
      std::vector<uint8_t> storage[2][4];
      const PlaneDesc* descs[4] = {&picture.luma, &picture.chroma_first, &picture.chroma_second,
                                   &picture.alpha};
      // Draws go buffer by buffer, then plane by plane, so buffer 0's four planes take the first
      // draws after seeding.
      for (int b = 0; b < 2; ++b) {
        for (int p = 0; p < 4; ++p) {
          const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
          const uint32_t stride = chroma ? g.chroma_stride : g.plane_width;
          const uint32_t rows = chroma ? g.chroma_height : g.plane_height;
          storage[b][p] = RandomBytes(size_t{stride} * rows, random);
          planes.buffers[b][p] = {1, storage[b][p].data(), stride};
        }
      }
      // The model of each plane, in decoding order so the map carries over between planes.
      const uint32_t map_columns = (g.plane_width + 15) / 16;
      std::vector<uint8_t> map(map_columns * ((g.plane_height + 15) / 16), 0);
      std::vector<uint8_t> expected[4];
      std::vector<uint8_t> predicted[4];
      // Alpha is skipped when absent and chroma when grayscale, leaving expected[p] empty for
      // those planes.
      const int order[4] = {PLANE_ALPHA, PLANE_LUMA, PLANE_CHROMA_FIRST, PLANE_CHROMA_SECOND};
      for (int p : order) {
        if (p == PLANE_ALPHA && !shape.has_alpha) continue;
        if ((p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND) && shape.grayscale) continue;
        const PlaneModel m =
            ModelPlane(*descs[p], shape.old_layout, storage[0][p], storage[1][p],
                       (p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND) ? 2 : 1);
        expected[p] = m.pixels;
        predicted[p] = m.predicted;
      }
      const uint32_t flags = (shape.old_layout ? DECODE_OLD_LAYOUT : 0) |
                             (shape.has_alpha ? DECODE_ALPHA : 0) |
                             (shape.grayscale ? DECODE_NO_CHROMA : 0);
      // The percentage returned is only checked to be at most 100; the pixels are what the test
      // verifies.
      const uint32_t percent =
          DecodeVideo(ComputeStreamSizes(g.plane_width), planes, map.data(), map_columns,
                      packet.start(), packet.end(), flags, shape.has_alpha ? VIDEO_ALPHA : 0);
      EXPECT_LE(percent, 100u);
      for (int p = 0; p < 4; ++p) {
        const PlaneEntry& e = planes.buffers[1][p];
        const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
        const uint32_t w = chroma ? g.chroma_width : g.plane_width;
        const uint32_t h = chroma ? g.chroma_height : g.plane_height;
        // Planes that were not modelled were not decoded, so there is nothing to compare.
        if (expected[p].empty()) continue;
        PlaneModel m;
        m.pixels = expected[p];
        m.predicted = predicted[p];
        ExpectPlaneMatches(storage[1][p], m, w, h, e.stride, p == 0 ? "luma" : "other plane");
      }
      // The reference buffer is never written.
      WriterRandom again(seed);
      for (int p = 0; p < 4; ++p) {
        const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
        const uint32_t stride = chroma ? g.chroma_stride : g.plane_width;
        const uint32_t rows = chroma ? g.chroma_height : g.plane_height;
        EXPECT_EQ(storage[0][p], RandomBytes(size_t{stride} * rows, again)) << p;
      }
    }
  }
}

}  // namespace
}  // namespace vorn
