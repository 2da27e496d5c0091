/*
 * Builds the fixed-code lookup once from the code tree's FixedCodeBits and FixedCodeLength, and
 * implements the BitWriter's byte side. WriteBits gathers bits in a 64-bit pending word, and
 * MoveWholeBytes moves each full byte out, low bits first, so that fewer than 8 bits stay pending
 * between calls. Bytes and Words read the stream without changing it. They pad the trailing
 * partial byte, then the last word, with zero bits.
 */
#include "encode/bit_writer.h"

#include <array>
#include <cassert>

#include "video/code_tree.h"

namespace vorn {
namespace {

struct CodeTables {
  std::array<std::array<FixedCode, 16>, 16> codes;
  std::array<uint32_t, 16> max_length;
};

CodeTables BuildCodeTables() {
  CodeTables t{};
  for (int table = 0; table < 16; ++table) {
    uint32_t longest = 0;
    for (int symbol = 0; symbol < 16; ++symbol) {
      const FixedCode code{FixedCodeBits(table, symbol), FixedCodeLength(table, symbol)};
      t.codes[table][symbol] = code;
      if (code.length > longest) longest = code.length;
    }
    t.max_length[table] = longest;
  }
  return t;
}

// A function-local static builds the tables on first use, so every later lookup is an array read.
const CodeTables& Tables() {
  static const CodeTables tables = BuildCodeTables();
  return tables;
}

}  // namespace

FixedCode FixedCodeFor(int table_index, int symbol) {
  assert(table_index >= 0 && table_index < 16 && symbol >= 0 && symbol < 16);
  // The masks keep the index inside the arrays even when the assert is compiled out: 17 reads
  // entry 1.
  return Tables().codes[table_index & 15][symbol & 15];
}

uint32_t FixedCodeMaxLength(int table_index) {
  return Tables().max_length[table_index & 15];
}

void BitWriter::MoveWholeBytes() {
  while (pending_count_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(pending_));
    pending_ >>= 8;
    pending_count_ -= 8;
  }
}

void BitWriter::WriteCode(int table_index, int symbol) {
  const FixedCode code = FixedCodeFor(table_index, symbol);
  WriteBits(code.bits, code.length);
}

void BitWriter::AlignToWord() {
  // Example: with 45 bits written, used is 13 and 19 zero bits follow, reaching 64.
  const size_t used = BitCount() % 32;
  if (used != 0) {
    size_t pad = 32 - used;
    while (pad > 0) {
      const uint32_t n = pad > 32 ? 32 : static_cast<uint32_t>(pad);
      WriteBits(0, n);
      pad -= n;
    }
  }
}

void BitWriter::WriteBytes(const uint8_t* data, size_t size) {
  assert(pending_count_ == 0);
  bytes_.insert(bytes_.end(), data, data + size);
}

void BitWriter::Append(const BitWriter& other) {
  // On a byte boundary the other writer's bytes can be copied directly. Otherwise each byte must
  // go through WriteBits so that it shifts by the pending offset. In both cases the other writer's
  // pending bits go last, which keeps the bit order.
  if (pending_count_ == 0) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  } else {
    for (uint8_t byte : other.bytes_) WriteBits(byte, 8);
  }
  WriteBits(static_cast<uint32_t>(other.pending_), other.pending_count_);
}

std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out = bytes_;
  // The partial byte is added only to the copy, so the writer can keep writing after this call.
  if (pending_count_ > 0) out.push_back(static_cast<uint8_t>(pending_));
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

std::vector<uint32_t> BitWriter::Words() const {
  const std::vector<uint8_t> bytes = Bytes();
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    // Byte 4i becomes the least significant byte, which gives the stream's little-endian words.
    words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
               static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  }
  return words;
}

}  // namespace vorn
