#pragma once
#include <array>
#include <cstdint>

#include "video/bit_reader.h"

namespace vorn {

// Longest code of each fixed code table, in bits; it is also the width of the table's lookup.
inline constexpr uint8_t kCodeMaxLength[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};
// Byte offset of each table's lookup inside `kCodeLookup`.
inline constexpr uint16_t kCodeLookupOffset[16] = {0,   16,  48,  80,  112, 144, 176, 208,
                                                   272, 336, 400, 464, 528, 592, 720, 848};
inline constexpr uint32_t kCodeLookupSize = 976;

// The codes of the 16 fixed tables, symbols 0..15, first-read bit leftmost.
inline constexpr const char* kFixedCodeText[16][16] = {
    {"0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110", "0001", "1001", "0101", "1101",
     "0011", "1011", "0111", "1111"},
    {"0", "1000", "11000", "10100", "11100", "10010", "11010", "10110", "11110", "11001", "10101",
     "11101", "10011", "11011", "10111", "11111"},
    {"00", "01", "1000", "1001", "10100", "10101", "10110", "10111", "11000", "11001", "11010",
     "11011", "11100", "11101", "11110", "11111"},
    {"00", "010", "011", "1000", "1001", "1010", "10110", "10111", "11000", "11001", "11010",
     "11011", "11100", "11101", "11110", "11111"},
    {"000", "001", "010", "011", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"000", "001", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "1101",
     "11100", "11101", "11110", "11111"},
    {"00", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"0", "100", "101", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "10", "11000", "11001", "110100", "110101", "110110", "110111", "111000", "111001",
     "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "1010", "1011", "11000", "11001", "11010", "11011", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "100", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "10", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "101", "110", "111000", "111001", "111010", "111011", "1111000", "1111001",
     "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"0", "100", "101", "110", "11100", "111010", "1110110", "1110111", "1111000", "1111001",
     "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"00", "01", "100", "101", "110", "111000", "111001", "111010", "111011", "111100", "1111010",
     "1111011", "1111100", "1111101", "1111110", "1111111"},
};

// Length in bits of the code of `symbol` in fixed table `table`.
constexpr uint32_t FixedCodeLength(int table, int symbol) {
  const char* text = kFixedCodeText[table][symbol];
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// The code of `symbol` in fixed table `table` as a number whose bit 0 is the first-read bit.
constexpr uint32_t FixedCodeBits(int table, int symbol) {
  const char* text = kFixedCodeText[table][symbol];
  uint32_t value = 0;
  for (uint32_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '1') value |= 1u << i;
  }
  return value;
}

namespace code_tree_detail {

// Entry i of a table's lookup is (length << 4) | symbol of the code equal to the low `length` bits
// of i. An entry left at 0 (no code matches) or matched twice marks the table as broken.
struct LookupBuild {
  std::array<uint8_t, kCodeLookupSize> bytes{};
  bool complete = true;
};

constexpr LookupBuild BuildLookup() {
  LookupBuild build;
  for (int table = 0; table < 16; ++table) {
    const uint32_t width = kCodeMaxLength[table];
    const uint32_t offset = kCodeLookupOffset[table];
    if (offset + (1u << width) > kCodeLookupSize) build.complete = false;
    if (table + 1 < 16 && offset + (1u << width) != kCodeLookupOffset[table + 1]) {
      build.complete = false;
    }
    for (uint32_t i = 0; i < (1u << width); ++i) {
      uint32_t matches = 0;
      for (int symbol = 0; symbol < 16; ++symbol) {
        const uint32_t length = FixedCodeLength(table, symbol);
        if (length > width) build.complete = false;
        if ((i & ((1u << length) - 1)) == FixedCodeBits(table, symbol)) {
          build.bytes[offset + i] = static_cast<uint8_t>(length << 4 | symbol);
          ++matches;
        }
      }
      if (matches != 1) build.complete = false;
    }
  }
  if (kCodeLookupOffset[15] + (1u << kCodeMaxLength[15]) != kCodeLookupSize) build.complete = false;
  return build;
}

inline constexpr LookupBuild kLookupBuild = BuildLookup();
static_assert(kLookupBuild.complete, "every fixed code table must be a complete prefix code");

}  // namespace code_tree_detail

// The 16 lookup tables one after another, built at compile time from `kFixedCodeText`.
inline constexpr std::array<uint8_t, kCodeLookupSize> kCodeLookup =
    code_tree_detail::kLookupBuild.bytes;

// Which fixed code a value stream uses and which value each of its symbols stands for.
struct CodeTree {
  uint32_t table_index = 0;         // 0..15
  uint32_t max_length = 4;          // lookup width, 4..7
  const uint8_t* lookup = nullptr;  // the table's part of kCodeLookup
  uint8_t symbols[16] = {};         // symbols[s] is the value of code symbol s
};

// Reads a tree's description from the bit stream (no limit check).
CodeTree ReadCodeTree(BitReader& reader);

// ReadCode's answer when the next code would need the word at or past the limit.
inline constexpr int kCodeStop = -1;

namespace code_tree_detail {

// One table lookup and the consumption of the code's bits. With `kTestLimit` a code that would
// have to peek at the word at or past the reader's limit consumes nothing and gives kCodeStop.
template <bool kTestLimit>
inline int DecodeCode(BitReader& reader, const CodeTree& tree) {
  const uint32_t mask = (1u << tree.max_length) - 1;
  uint32_t entry;
  if (reader.bit_count >= tree.max_length) {
    entry = tree.lookup[reader.bits & mask];
    const uint32_t length = entry >> 4;
    reader.bits >>= length;
    reader.bit_count -= length;
  } else {
    if constexpr (kTestLimit) {
      if (AtOrPast(reader.next_word, reader.limit)) return kCodeStop;
    }
    const uint32_t w = LoadWord(reader.next_word, reader.limit);
    entry = tree.lookup[(reader.bits | (w << reader.bit_count)) & mask];
    const uint32_t length = entry >> 4;
    if (length <= reader.bit_count) {
      reader.bits >>= length;
      reader.bit_count -= length;
    } else {
      reader.next_word += 4;
      reader.bits = w >> (length - reader.bit_count);
      reader.bit_count += 32 - length;
    }
  }
  return tree.symbols[entry & 15];
}

}  // namespace code_tree_detail

// Decodes one code and returns its value 0..15, or kCodeStop (nothing consumed) when it would have
// to peek at the word at or past the reader's limit.
inline int ReadCode(BitReader& reader, const CodeTree& tree) {
  return code_tree_detail::DecodeCode<true>(reader, tree);
}

// Decodes one code without looking at the limit (for the second code of a two-code value).
inline uint32_t ReadCodeUnchecked(BitReader& reader, const CodeTree& tree) {
  return static_cast<uint32_t>(code_tree_detail::DecodeCode<false>(reader, tree));
}

}  // namespace vorn
