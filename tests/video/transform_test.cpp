#include "video/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "encode/bit_writer.h"
#include "support/bit_by_bit_readers.h"
#include "video_test_util.h"

namespace vorn {
namespace {

using test::Packet;
using test::ReaderOver;

// Writes a string of '0'/'1' bits (spaces ignored) in reading order.
void WriteBitString(BitWriter& w, const std::string& bits) {
  for (char c : bits) {
    if (c == '0' || c == '1') w.WriteBit(c == '1');
  }
}

size_t BitsUsed(const BitReader& r, const Packet& p) {
  return (r.next_word - p.start()) * 8 - r.bit_count;
}

TEST(QuantMatrices, CheckValues) {
  EXPECT_EQ(IntraQuant(0)[0], 65536u);
  EXPECT_EQ(IntraQuant(0)[1], 90901u);
  EXPECT_EQ(IntraQuant(3)[9], 346729u);
  EXPECT_EQ(IntraQuant(15)[63], 1138655u);
  EXPECT_EQ(InterQuant(0)[1], 96582u);
  EXPECT_EQ(InterQuant(3)[9], 299448u);
  EXPECT_EQ(InterQuant(15)[63], 452718u);
  const double scale[16] = {1, 4.0 / 3, 5.0 / 3, 2,  8.0 / 3, 3.5, 4,  5,
                            6, 8,       12,      17, 22,      28,  34, 44};
  for (uint32_t q = 0; q < 16; ++q) {
    const uint32_t expected = static_cast<uint32_t>(std::floor(65536 * scale[q] + 0.5));
    EXPECT_EQ(IntraQuant(q)[0], expected) << q;
    EXPECT_EQ(InterQuant(q)[0], expected) << q;
  }
}

struct CoefficientCase {
  const char* name;
  std::string bits;
  std::vector<std::pair<int, int>> raster_values;  // (raster position, value); others 0
};

TEST(ReadCoefficients, BitPlaneWalks) {
  const CoefficientCase cases[] = {
      {"no bit planes: only the 4-bit count is read", "0000", {}},
      // n = 1: (4, mode 0) is significant; 4 gets +1, 5..7 are put in front, the rest is zero.
      {"one plane", "1000 1 00 111 000000", {{2, 1}}},
      // n = 2. Plane 1: group 4..7 (4 = -3, 6 = +2, 5 and 7 in front), (8, mode 1) splits and adds
      // 12, 16, 20 at the back, coefficient 1 = +2, group 12..15 all put in front.
      // Plane 0: walks the front entries 15, 14, 13, 12, 7, 5 first (15 = -1, 12 = +1, 5 = +1),
      // then (8, mode 2) reads group 8..11 (8 = -1, 11 = +1).
      {"two planes with splits, back entries and front entries",
       "0100"
       " 1 0 1 1 1 0 0 0 1 1 0 0 0 1 0 0 0 0 1 1 1 1 1 0 0"
       " 1 1 0 0 1 0 0 1 0 1 0 1 1 1 0 0 0 0 0 0 0 0",
       {{2, -3}, {10, 2}, {1, 2}, {15, -1}, {6, 1}, {3, 1}, {4, -1}, {13, 1}}},
  };
  for (const CoefficientCase& c : cases) {
    BitWriter w;
    WriteBitString(w, c.bits);
    const size_t length = w.BitCount();
    w.WriteBits(0xFFFFFFFF, 32);
    w.WriteBits(0xFFFFFFFF, 32);
    Packet p(w.Bytes());
    BitReader r = ReaderOver(p);
    int16_t coefficients[64] = {};
    coefficients[0] = 77;
    ReadCoefficients(r, coefficients);
    EXPECT_EQ(BitsUsed(r, p), length) << c.name;
    int16_t expected[64] = {};
    expected[0] = 77;
    for (auto [position, value] : c.raster_values) expected[position] = static_cast<int16_t>(value);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(coefficients[i], expected[i]) << c.name << " at " << i;
  }
}

TEST(ReadCoefficients, ValueInPlaneThreeIsSignedMagnitudePlusEight) {
  // n = 4; plane 3: (4, mode 0) significant, coefficient 4 read with m = 5 (101) and sign 1.
  BitWriter w;
  w.WriteBits(4, 4);
  WriteBitString(w, "1 0");
  w.WriteBits(5, 3);
  w.WriteBit(1);
  w.WriteBits(0, 32);
  w.WriteBits(0, 32);
  Packet p(w.Bytes());
  BitReader r = ReaderOver(p);
  int16_t coefficients[64] = {};
  ReadCoefficients(r, coefficients);
  EXPECT_EQ(coefficients[2], -13);
}

struct ResidueCase {
  const char* name;
  uint32_t limit_count;
  std::string bits;  // the whole residue, including bits a limited read must not take
  size_t used;       // bits the read takes
  std::vector<std::pair<int, int>> values;  // (coefficient index, value)
};

TEST(ReadResidue, PassesRefinementsAndUpdateLimit) {
  // e = 1. Pass 1 (mask 2): group 0..3 gives 0 = +2, 2 = -2, puts 1 and 3 in front.
  // Pass 2 (mask 1): refinements 0 -> 3, 2 -> -3; 3 = +1 from the front, 1 stays; (4, mode 0)
  // gives 4 = -1 and puts 5..7 in front. Six updates in all.
  const std::string full =
      "100 0001 0 0 1 0 1 1"
      " 1 1 1 0 0 1 0 1 1 1 1 0 0 0";
  const ResidueCase cases[] = {
      {"all updates", 127, full, 3 + 10 + 14, {{0, 3}, {2, -3}, {3, 1}, {4, -1}}},
      {"limit count 4 ends after the fifth update", 4, full, 3 + 10 + 4, {{0, 3}, {2, -3}, {3, 1}}},
      {"limit count 0 ends after the first update", 0, full, 3 + 4 + 2, {{0, 2}}},
      // e = 7: +128 wraps to -128; the next pass treats it as negative and subtracts 64.
      // Eight passes: the first reads 9 bits, each later one a refinement bit and 6 entries.
      {"values wrap as signed bytes", 127, "111 0001 0 0 111 1", 3 + 9 + 7 * 7, {{0, 64}}},
  };
  for (const ResidueCase& c : cases) {
    BitWriter w;
    WriteBitString(w, c.bits);
    w.WriteBits(0, 32);
    w.WriteBits(0, 32);
    Packet p(w.Bytes());
    BitReader r = ReaderOver(p);
    int8_t residue[64] = {};
    ReadResidue(r, residue, c.limit_count);
    EXPECT_EQ(BitsUsed(r, p), c.used) << c.name;
    int8_t expected[64] = {};
    for (auto [index, value] : c.values) expected[index] = static_cast<int8_t>(value);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(residue[i], expected[i]) << c.name << " at " << i;
  }
}

TEST(AddResidue, AddsAtCoefficientPositionsAndWraps) {
  BitWriter w;
  WriteBitString(w, "100 0001 0 0 1 0 1 1 1 1 1 0 0 1 0 1 1 1 1 0 0 0");
  w.WriteBits(0, 32);
  Packet p(w.Bytes());
  BitReader r = ReaderOver(p);
  const uint32_t stride = 12;
  uint8_t reference[8 * 12];
  for (int i = 0; i < 8 * 12; ++i) reference[i] = static_cast<uint8_t>(i * 3);
  reference[0] = 255;
  uint8_t destination[8 * 12];
  std::memset(destination, 0xEE, sizeof destination);
  AddResidue(r, reference, destination, stride, 127);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 12; ++col) {
      const int i = row * 12 + col;
      int expected = col < 8 ? reference[i] : 0xEE;
      if (row == 0 && col == 0) expected = 2;                         // 255 + 3
      if (row == 1 && col == 0) expected = (reference[i] - 3) & 255;  // index 2
      if (row == 1 && col == 1) expected = reference[i] + 1;          // index 3
      if (row == 0 && col == 2) expected = reference[i] - 1;          // index 4
      EXPECT_EQ(destination[i], expected) << row << "," << col;
    }
  }
}

// The transform approximates a 2-D inverse DCT of the dequantised coefficients: a coefficient c
// at (r, j) with matrix entry m contributes c * m / 2^19 * K_r(y) * K_j(x) / (a(r) * a(j)), where
// K_k(n) = sqrt(2) cos((2n + 1) k pi / 16) for k > 0, K_0 = 1.
TEST(Transform, MatchesTheInverseDctWithinRounding) {
  std::mt19937 rng(11);
  auto a = [](int k) {
    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16);
  };
  auto basis = [](int k, int n) {
    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos((2 * n + 1) * k * std::numbers::pi / 16);
  };
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t q = rng() % 4;
    const uint32_t* matrix = (trial & 1) ? InterQuant(q) : IntraQuant(q);
    int16_t coefficients[64] = {};
    coefficients[0] = static_cast<int16_t>(rng() % 2048);
    for (int k = 0; k < 3; ++k) coefficients[rng() % 64] = static_cast<int16_t>(rng() % 61) - 30;
    double expected[64] = {};
    for (int i = 0; i < 64; ++i) {
      if (!coefficients[i]) continue;
      const int r = i / 8;
      const int j = i % 8;
      const double amplitude =
          coefficients[i] * static_cast<double>(matrix[i]) / 524288.0 / (a(r) * a(j));
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) expected[y * 8 + x] += amplitude * basis(r, y) * basis(j, x);
      }
    }
    int32_t out[64];
    InverseTransform(coefficients, matrix, out);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(out[i], expected[i], 2.5) << trial << " at " << i;
  }
}

TEST(Transform, OutputsWrapInsteadOfClamping) {
  struct Case {
    int16_t dc;
    uint8_t put;  // every pixel of TransformPut
  };
  // (32 v + 127) >> 8: 1024 -> 128; 2400 -> 300 -> 44; -32 -> -4 -> 252.
  const Case cases[] = {{1024, 128}, {2400, 44}, {-32, 252}, {0, 0}};
  for (const Case& c : cases) {
    int16_t coefficients[64] = {};
    coefficients[0] = c.dc;
    uint8_t put[8 * 8];
    TransformPut(coefficients, IntraQuant(0), put, 8);
    for (uint8_t v : put) EXPECT_EQ(v, c.put) << c.dc;
    uint8_t reference[8 * 8];
    for (int i = 0; i < 64; ++i) reference[i] = static_cast<uint8_t>(200 + i);
    uint8_t added[8 * 8];
    TransformAdd(coefficients, IntraQuant(0), added, reference, 8);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(added[i], static_cast<uint8_t>(reference[i] + c.put));
  }
}

TEST(Transform, LargeValuesWrapWithoutUndefinedBehaviour) {
  int16_t coefficients[64];
  for (int i = 0; i < 64; ++i) coefficients[i] = (i & 1) ? 32767 : -32768;
  uint8_t out[8 * 8];
  TransformPut(coefficients, IntraQuant(15), out, 8);  // runs clean under the sanitizers
  int32_t wide[64];
  InverseTransform(coefficients, IntraQuant(15), wide);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(wide[i]));
}

TEST(Transform, ScaledOutputDoublesEveryPixel) {
  std::mt19937 rng(5);
  int16_t coefficients[64] = {};
  for (int i = 0; i < 64; ++i) coefficients[i] = static_cast<int16_t>(rng() % 201) - 100;
  uint8_t put[8 * 8];
  TransformPut(coefficients, InterQuant(2), put, 8);
  uint8_t scaled[16 * 20];
  std::memset(scaled, 0x5A, sizeof scaled);
  TransformPutScaled(coefficients, InterQuant(2), scaled, 20);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(scaled[y * 20 + x], x < 16 ? put[(y / 2) * 8 + x / 2] : 0x5A) << y << "," << x;
    }
  }
}

TEST(Transform, AddReadsEachReferenceRowBeforeWritingIt) {
  // One frame buffer: the reference is the block one row below the destination. Row by row from
  // the top, every destination row is the untouched reference row below it plus the result.
  uint8_t plane[9 * 8];
  for (int i = 0; i < 9 * 8; ++i) plane[i] = static_cast<uint8_t>(i);
  uint8_t original[9 * 8];
  std::memcpy(original, plane, sizeof plane);
  int16_t coefficients[64] = {};
  coefficients[0] = 1024;  // +128 everywhere
  TransformAdd(coefficients, IntraQuant(0), plane, plane + 8, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(plane[i], static_cast<uint8_t>(original[i + 8] + 128));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// Random streams, each started at another bit offset and with plane counts and bit densities from
// sparse to dense, ending near the packet's end now and then.
TEST(BlockReaders, MatchTheBitByBitWalkInValuesAndReaderState) {
  std::mt19937 random(77);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t density = 1 + random() % 7;  // a bit is 1 with probability density / 8
    std::vector<uint8_t> bytes(8 + random() % 120);
    for (uint8_t& byte : bytes) {
      byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (random() % 8 < density) byte |= static_cast<uint8_t>(1 << bit);
      }
    }
    const uint32_t skip = random() % 40;
    const bool residue = round % 3 == 0;
    const uint32_t limit_count = random() % 128;
    SCOPED_TRACE(testing::Message() << "round " << round << (residue ? " residue" : ""));
    const Packet p(bytes);
    BitReader fast = ReaderOver(p), reference = ReaderOver(p);
    if (skip > 0) {
      ReadBits(fast, skip % 31 + 1);
      ReadBits(reference, skip % 31 + 1);
    }
    if (residue && round % 2 == 0) {
      int8_t got[64] = {}, want[64] = {};
      ReadResidue(fast, got, limit_count);
      test::ReadResidueBitByBit(reference, want, limit_count);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(got[k], want[k]) << "index " << k;
    } else if (residue) {  // raster order, into memory that held other bytes
      uint8_t got[64], want[64];
      std::memset(got, 0xA5, sizeof got);
      std::memset(want, 0x5A, sizeof want);
      ReadResidueRaster(fast, got, limit_count);
      test::ReadResidueRasterBitByBit(reference, want, limit_count);
      ASSERT_EQ(0, std::memcmp(got, want, sizeof got));
    } else {
      int16_t got[64] = {}, want[64] = {};
      ReadCoefficients(fast, got);
      test::ReadCoefficientsBitByBit(reference, want);
      ASSERT_EQ(0, std::memcmp(got, want, sizeof got));
    }
    ASSERT_EQ(fast.next_word, reference.next_word);
    ASSERT_EQ(fast.bit_count, reference.bit_count);
    ASSERT_EQ(fast.bits, reference.bits);
  }
}

}  // namespace
}  // namespace vorn
