#include "video/value_streams.h"

#include <gtest/gtest.h>

#include <random>

#include "support/bit_by_bit_readers.h"
#include "support/stream_memory.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Packet;
using test::PlaneBits;
using test::StreamMemory;

// Streams of a plane 32 pixels wide (all batch-size fields are 10 bits) after the trees.
struct StreamsUnderTest {
  explicit StreamsUnderTest(const PlaneBits& bits, bool old_layout = false, uint32_t width = 32)
      : memory(width, 0xCC), packet(bits.Bytes()) {
    SetUpStreams(streams, memory.pointers(), width, old_layout);
    StartBitReader(reader, packet.start(), packet.limit());
    ReadStreamTrees(streams, reader);
  }
  ValueStream& operator[](uint32_t i) { return streams.streams[i]; }
  void Read(uint32_t i) { ReadStream(streams, i, reader); }
  std::vector<int> Bytes(uint32_t i) {
    ValueStream& s = streams.streams[i];
    return std::vector<int>(s.buffer, s.end_pos);
  }
  std::vector<int> SignedBytes(uint32_t i) {
    ValueStream& s = streams.streams[i];
    std::vector<int> out;
    for (uint8_t* p = s.buffer; p < s.end_pos; ++p) out.push_back(static_cast<int8_t>(*p));
    return out;
  }
  std::vector<int> Dc(uint32_t i) {
    ValueStream& s = streams.streams[i];
    std::vector<int> out;
    for (uint8_t* p = s.buffer; p < s.end_pos; p += 2) {
      int16_t v;
      std::memcpy(&v, p, 2);
      out.push_back(v);
    }
    return out;
  }
  bool Ended(uint32_t i) {
    ValueStream& s = streams.streams[i];
    return s.end_pos == s.buffer && s.read_pos == s.buffer + 4;
  }

  StreamMemory memory;
  Packet packet;
  PlaneStreams streams;
  BitReader reader;
};

TEST(StreamLimits, CountBitsAndCapacities) {
  const StreamLimits l = ComputeStreamLimits(1024);
  EXPECT_EQ(l.count_bits[STREAM_BLOCK_TYPES], 10u);
  EXPECT_EQ(l.capacity[STREAM_BLOCK_TYPES], 640u);
  EXPECT_EQ(l.count_bits[STREAM_COLOURS], 14u);
  EXPECT_EQ(l.capacity[STREAM_COLOURS], 8704u);
  EXPECT_EQ(l.count_bits[STREAM_RUNS], 13u);
  EXPECT_EQ(l.capacity[STREAM_RUNS], 6656u);
  EXPECT_EQ(l.count_bits[STREAM_INTRA_DC], 10u);
  EXPECT_EQ(l.capacity[STREAM_INTRA_DC], 640u);
  EXPECT_EQ(l.capacity[STREAM_INTER_DC], 640u);
  EXPECT_EQ(l.count_bits[STREAM_SUBBLOCK_TYPES], 10u);
  EXPECT_EQ(l.capacity[STREAM_SUBBLOCK_TYPES], 576u);
  EXPECT_EQ(l.capacity[STREAM_PATTERNS], 1536u);
  // The memory of every width holds its largest batch plus the room a block may take past it.
  for (uint32_t width : {8u, 16u, 24u, 352u, 1000u, 1024u, 8136u, 8192u, 32768u}) {
    EXPECT_TRUE(StreamMemoryFits(ComputeStreamSizes(width), width)) << width;
  }
  EXPECT_FALSE(StreamMemoryFits(ComputeStreamSizes(512), 1024));
  EXPECT_EQ(ComputeStreamLimits(8192).count_bits[STREAM_COLOURS], 17u);
}

TEST(ValueStreams, BlockTypeBatches) {
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<uint32_t> codes;  // with `fill`: the fill value
    bool fill;
    std::vector<int> expected;  // 0xCC: old contents kept
  };
  const Case cases[] = {
      {"fill", 5, {9}, true, {9, 9, 9, 9, 9}},
      {"13 repeats the last value 8 times", 10, {7, 13, 2}, false, {7, 7, 7, 7, 7, 7, 7, 7, 7, 2}},
      {"a leading run repeats 0", 5, {12, 3}, false, {0, 0, 0, 0, 3}},
      {"runs of 4, 8, 12 and 32", 57, {1, 12, 14, 13, 15}, false, {}},
      {"a run longer than the room left ends the batch",
       6,
       {5, 12, 12},
       false,
       {5, 5, 5, 5, 5, 0xCC}},
  };
  for (const Case& c : cases) {
    for (uint32_t index : {STREAM_BLOCK_TYPES, STREAM_SUBBLOCK_TYPES}) {
      PlaneBits bits(32);
      bits.Trees();
      if (c.fill) {
        bits.Fill(index, c.n, c.codes[0]);
      } else {
        bits.Count(index, c.n);
        bits.w.WriteBit(0);
        for (uint32_t v : c.codes) bits.w.WriteBits(v, 4);
      }
      const size_t batch_end = bits.w.BitCount();
      bits.w.WriteBits(0xFFFF, 16);
      StreamsUnderTest s(bits);
      s.Read(index);
      std::vector<int> expected = c.expected;
      if (expected.empty()) expected = std::vector<int>(57, 1);
      EXPECT_EQ(s.Bytes(index), expected) << c.name;
      EXPECT_EQ(s[index].read_pos, s[index].buffer);
      const size_t used = (s.reader.next_word - s.packet.start()) * 8 - s.reader.bit_count;
      EXPECT_EQ(used, batch_end) << c.name;  // nothing read past the batch
    }
  }
}

TEST(ValueStreams, ColoursFollowTheHighNibbleTrees) {
  // High tree 5 is table 2 with 9 sent first: its symbol 0 ("00") stands for 9.
  auto trees = [](PlaneBits& bits) {
    bits.IdentityTree().IdentityTree();
    for (int i = 0; i < 16; ++i) {
      if (i == 5) {
        bits.ListTree(2, {9});
      } else {
        bits.IdentityTree();
      }
    }
    for (int i = 0; i < 5; ++i) bits.IdentityTree();
  };
  for (bool old_layout : {false, true}) {
    PlaneBits bits(32);
    trees(bits);
    bits.Count(STREAM_COLOURS, 3);
    bits.w.WriteBit(0);
    bits.w.WriteBits(5, 4);  // high 5 (tree 0)
    bits.w.WriteBits(3, 4);  // low 3
    bits.w.WriteBits(0, 2);  // tree 5, symbol 0 -> high 9
    bits.w.WriteBits(0xA, 4);
    bits.w.WriteBits(1, 4);  // tree 9 is the identity
    bits.w.WriteBits(2, 4);
    StreamsUnderTest s(bits, old_layout);
    s.Read(STREAM_COLOURS);
    const std::vector<int> expected = old_layout
                                          ? std::vector<int>{128 + 0x53, 128 - 0x1A, 128 + 0x12}
                                          : std::vector<int>{0x53, 0x9A, 0x12};
    EXPECT_EQ(s.Bytes(STREAM_COLOURS), expected);
    EXPECT_EQ(s.streams.last_high, 1u);
  }
  // Fill: exactly two codes, n copies; last_high is the high nibble of that value, and it carries
  // into the next batch.
  PlaneBits bits(32);
  trees(bits);
  bits.Count(STREAM_COLOURS, 4).w.WriteBit(1);
  bits.w.WriteBits(5, 4);
  bits.w.WriteBits(7, 4);
  bits.Count(STREAM_COLOURS, 1).w.WriteBit(0);
  bits.w.WriteBits(0, 2);
  bits.w.WriteBits(4, 4);
  StreamsUnderTest s(bits);
  s.Read(STREAM_COLOURS);
  EXPECT_EQ(s.Bytes(STREAM_COLOURS), (std::vector<int>{0x57, 0x57, 0x57, 0x57}));
  EXPECT_EQ(s.streams.last_high, 5u);
  s[STREAM_COLOURS].read_pos = s[STREAM_COLOURS].end_pos;
  s.Read(STREAM_COLOURS);
  EXPECT_EQ(s.Bytes(STREAM_COLOURS), (std::vector<int>{0x94}));
}

TEST(ValueStreams, PatternsOffsetsDcAndRuns) {
  PlaneBits bits(32);
  bits.Trees();
  bits.Patterns({0x12, 0xF0, 0x0E});
  bits.Offsets(STREAM_X_OFFSETS, {0, -15, 7, -1});
  bits.Count(STREAM_Y_OFFSETS, 3).w.WriteBit(1);  // fill -6
  bits.w.WriteBits(6, 4);
  bits.w.WriteBit(1);
  bits.Count(STREAM_X_OFFSETS, 2).w.WriteBit(1);  // fill 0: no sign bit
  bits.w.WriteBits(0, 4);
  bits.Dc(STREAM_INTRA_DC, {2047, 0, 5, 5, 6, 100, 90, 91, 92, 2000});
  // inter_dc: start 0 without a sign bit, a group of width 0 repeating it, values wrapping.
  bits.Count(STREAM_INTER_DC, 4);
  bits.w.WriteBits(0, 10);
  bits.w.WriteBits(0, 4);
  bits.Count(STREAM_INTER_DC, 3);
  bits.w.WriteBits(1023, 10);
  bits.w.WriteBit(1);
  bits.w.WriteBits(15, 4);
  bits.w.WriteBits(32767, 15);
  bits.w.WriteBit(1);
  bits.w.WriteBits(32767, 15);
  bits.w.WriteBit(1);
  bits.Fill(STREAM_RUNS, 3, 15);
  bits.Codes(STREAM_RUNS, {0, 15, 4});
  StreamsUnderTest s(bits);
  s.Read(STREAM_PATTERNS);
  EXPECT_EQ(s.Bytes(STREAM_PATTERNS), (std::vector<int>{0x12, 0xF0, 0x0E}));
  s.Read(STREAM_X_OFFSETS);
  EXPECT_EQ(s.SignedBytes(STREAM_X_OFFSETS), (std::vector<int>{0, -15, 7, -1}));
  s.Read(STREAM_Y_OFFSETS);
  EXPECT_EQ(s.SignedBytes(STREAM_Y_OFFSETS), (std::vector<int>{-6, -6, -6}));
  s[STREAM_X_OFFSETS].read_pos = s[STREAM_X_OFFSETS].end_pos;
  s.Read(STREAM_X_OFFSETS);
  EXPECT_EQ(s.SignedBytes(STREAM_X_OFFSETS), (std::vector<int>{0, 0}));
  s.Read(STREAM_INTRA_DC);
  EXPECT_EQ(s.Dc(STREAM_INTRA_DC), (std::vector<int>{2047, 0, 5, 5, 6, 100, 90, 91, 92, 2000}));
  s.Read(STREAM_INTER_DC);
  EXPECT_EQ(s.Dc(STREAM_INTER_DC), (std::vector<int>{0, 0, 0, 0}));
  s[STREAM_INTER_DC].read_pos = s[STREAM_INTER_DC].end_pos;
  s.Read(STREAM_INTER_DC);
  EXPECT_EQ(s.Dc(STREAM_INTER_DC), (std::vector<int>{-1023, 31746, -1021}));
  s.Read(STREAM_RUNS);
  EXPECT_EQ(s.Bytes(STREAM_RUNS), (std::vector<int>{15, 15, 15}));
  s[STREAM_RUNS].read_pos = s[STREAM_RUNS].end_pos;
  s.Read(STREAM_RUNS);
  EXPECT_EQ(s.Bytes(STREAM_RUNS), (std::vector<int>{0, 15, 4}));
}

TEST(ValueStreams, RefillOnlyWhenEmptyAndEndedStates) {
  PlaneBits bits(32);
  bits.Trees();
  bits.Fill(STREAM_RUNS, 2, 3);
  bits.End(STREAM_BLOCK_TYPES);
  bits.Count(STREAM_PATTERNS, 1000);  // above the capacity of 544 for this width
  bits.w.WriteBits(0x3FF, 10);        // left unread
  StreamsUnderTest s(bits);
  // Both positions start null: empty.
  EXPECT_EQ(s[STREAM_RUNS].read_pos, nullptr);
  s.Read(STREAM_RUNS);
  const BitReader after_batch = s.reader;
  ++s[STREAM_RUNS].read_pos;  // one of two values used: the next refill reads nothing
  s.Read(STREAM_RUNS);
  EXPECT_EQ(s.reader.bit_count, after_batch.bit_count);
  EXPECT_EQ(s.reader.next_word, after_batch.next_word);
  s.Read(STREAM_BLOCK_TYPES);
  EXPECT_TRUE(s.Ended(STREAM_BLOCK_TYPES));
  s.Read(STREAM_PATTERNS);
  EXPECT_TRUE(s.Ended(STREAM_PATTERNS));
  s.Read(STREAM_BLOCK_TYPES);  // ended: reads nothing more
  EXPECT_EQ(ReadBits(s.reader, 10), 0x3FFu);
}

TEST(ValueStreams, CodeStoppedByTheLimitEndsTheStreamAndDropsTheBatch) {
  // The runs batch claims 60 codes but the packet ends after a few: the zero padding word after
  // the packet is still decoded, the code that needs the word at the limit ends the stream.
  PlaneBits bits(32);
  bits.Trees();
  bits.Count(STREAM_RUNS, 60).w.WriteBit(0);
  bits.w.WriteBits(0x321, 12);
  StreamsUnderTest s(bits);
  s.Read(STREAM_RUNS);
  EXPECT_TRUE(s.Ended(STREAM_RUNS));
  EXPECT_EQ(s.reader.next_word, s.packet.limit());
  // A DC group field that needs the word at the limit ends a DC stream the same way; its start
  // value is read without a test.
  PlaneBits dc(32);
  dc.Trees();
  dc.Count(STREAM_INTRA_DC, 100);
  dc.w.WriteBits(5, 11);
  dc.w.AlignToWord();
  StreamsUnderTest t(dc);
  t.Read(STREAM_INTRA_DC);
  EXPECT_TRUE(t.Ended(STREAM_INTRA_DC));
}

TEST(ValueStreams, OffsetAlignmentCanMakeAnEndedStreamEmptyAgain) {
  PlaneBits bits(32);
  bits.Trees();
  bits.End(STREAM_X_OFFSETS);
  bits.Offsets(STREAM_Y_OFFSETS, {1, 2, 3});
  bits.Offsets(STREAM_X_OFFSETS, {-4, -5, -6});
  StreamsUnderTest s(bits);
  s.Read(STREAM_X_OFFSETS);
  s.Read(STREAM_Y_OFFSETS);
  ASSERT_TRUE(s.Ended(STREAM_X_OFFSETS));
  AlignOffsetStreams(s.streams);  // y at index 0: x's read position becomes its buffer = end
  EXPECT_EQ(s[STREAM_X_OFFSETS].read_pos, s[STREAM_X_OFFSETS].end_pos);
  s.Read(STREAM_X_OFFSETS);  // so the next refill reads a batch
  EXPECT_EQ(s.SignedBytes(STREAM_X_OFFSETS), (std::vector<int>{-4, -5, -6}));
  s[STREAM_Y_OFFSETS].read_pos += 2;
  AlignOffsetStreams(s.streams);
  EXPECT_EQ(s[STREAM_X_OFFSETS].read_pos, s[STREAM_X_OFFSETS].buffer + 2);
}

// Random bits with a chosen share of 1 bits (in eighths), so that batches of every kind, short and
// long codes, fills and ended streams all occur.
std::vector<uint8_t> RandomBits(std::mt19937& rng, size_t bytes, uint32_t ones_in_eight) {
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if (rng() % 8 < ones_in_eight) b |= static_cast<uint8_t>(1u << bit);
    }
  }
  return out;
}

// One plane's streams over their own memory, read with ReadStream or with the code-by-code
// reference.
struct StreamSide {
  StreamSide(uint32_t width, const test::Packet& packet, size_t start_byte, bool old_layout)
      : memory(width, 0xCC) {
    SetUpStreams(streams, memory.pointers(), width, old_layout);
    StartBitReader(reader, packet.start() + start_byte, packet.limit());
    ReadStreamTrees(streams, reader);
  }
  test::StreamMemory memory;
  PlaneStreams streams;
  BitReader reader;
};

void ExpectSameState(const StreamSide& fast, const StreamSide& reference, uint32_t width) {
  EXPECT_EQ(fast.reader.next_word, reference.reader.next_word);
  EXPECT_EQ(fast.reader.bit_count, reference.reader.bit_count);
  EXPECT_EQ(fast.reader.bits, reference.reader.bits);
  EXPECT_EQ(fast.streams.last_high, reference.streams.last_high);
  const StreamSizes sizes = ComputeStreamSizes(width);
  for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
    const ValueStream& a = fast.streams.streams[i];
    const ValueStream& b = reference.streams.streams[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.read_pos ? a.read_pos - a.buffer : -1, b.read_pos ? b.read_pos - b.buffer : -1);
    EXPECT_EQ(a.end_pos ? a.end_pos - a.buffer : -1, b.end_pos ? b.end_pos - b.buffer : -1);
    EXPECT_EQ(std::memcmp(a.buffer, b.buffer, sizes.bytes[i]), 0);
  }
}

// ReadStream against the reader that takes one code or field at a time from the shared reader, on
// random bit streams: the same values, the same bytes in every stream memory (a batch cut short by
// the limit leaves what it wrote), the same positions and the same reader state, row after row as
// the plane decoder refills the streams, with the packet's end anywhere (also before the reader's
// start, as after a damaged block).
TEST(ValueStreams, MatchTheCodeByCodeReaderOnRandomStreams) {
  std::mt19937 rng(2024);
  const uint32_t widths[] = {16, 40, 128, 512, 1024};
  for (uint32_t trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    const uint32_t width = widths[rng() % 5];
    const size_t size = 4 * (rng() % 1200);
    const test::Packet packet(RandomBits(rng, size, 1 + rng() % 7), static_cast<uint8_t>(rng()));
    const size_t start_byte = (rng() % 4 == 0) ? 4 * (rng() % (size / 4 + 3)) : 0;
    const bool old_layout = rng() % 4 == 0;
    StreamSide fast(width, packet, start_byte, old_layout);
    StreamSide reference(width, packet, start_byte, old_layout);
    for (uint32_t row = 0; row < 30; ++row) {
      for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        ReadStream(fast.streams, i, fast.reader);
        test::ReadStreamCodeByCode(reference.streams, i, reference.reader);
      }
      AlignOffsetStreams(fast.streams);
      AlignOffsetStreams(reference.streams);
      ExpectSameState(fast, reference, width);
      if (testing::Test::HasFailure()) return;
      // Blocks take values: some, all, or (a used-up stream) from the fixed place on.
      for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        ValueStream& a = fast.streams.streams[i];
        ValueStream& b = reference.streams.streams[i];
        const ptrdiff_t left = b.end_pos - b.read_pos;
        const uint32_t how = rng() % 3;
        if (how == 2 || left < 0) {
          const uint32_t past = kStreamFixedPlace + rng() % 8;
          a.read_pos = a.buffer + past;
          b.read_pos = b.buffer + past;
        } else {
          const ptrdiff_t take = how == 0 ? static_cast<ptrdiff_t>(rng() % (left + 1)) : left;
          a.read_pos += take;
          b.read_pos += take;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn
