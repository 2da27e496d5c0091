#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

// One code of the picture decoder's 16 fixed prefix-code tables (video/code_tree.h). `bits` holds
// the code with its first-read bit as bit 0, so writing `length` bits of `bits` emits the code.
struct FixedCode {
  uint32_t bits;
  uint32_t length;
};

// The code of `symbol` (0..15) in fixed table `table_index` (0..15).
FixedCode FixedCodeFor(int table_index, int symbol);
// Longest code of a table, in bits (4..7), measured over the table's codes.
uint32_t FixedCodeMaxLength(int table_index);

// Writes a bit stream the way the picture decoder's bit reader consumes it: fields go LSB-first
// into little-endian 32-bit words; the first bit written is bit 0 of the first word and a field of
// n bits has its first bit as its least significant bit. Fields may straddle words.
class BitWriter {
 public:
  // Writes the low `n` bits of `value`, 0 <= n <= 32.
  void WriteBits(uint32_t value, uint32_t n) {
    const uint64_t field = n == 32 ? value : (value & ((1u << (n & 31)) - 1));
    pending_ |= field << pending_count_;
    pending_count_ += n;
    if (pending_count_ >= 8) MoveWholeBytes();
  }
  void WriteBit(uint32_t bit) { WriteBits(bit & 1, 1); }
  // Writes the code of `symbol` from fixed table `table_index`.
  void WriteCode(int table_index, int symbol);
  // Pads with zero bits up to the next 32-bit word boundary (nothing when already aligned).
  void AlignToWord();
  // Appends whole bytes; the writer must be on a byte boundary.
  void WriteBytes(const uint8_t* data, size_t size);
  // Appends the bits of another writer.
  void Append(const BitWriter& other);

  // Number of bits written so far.
  size_t BitCount() const { return bytes_.size() * 8 + pending_count_; }
  // The bytes written so far; a partial last word is padded with zero bits to a whole word.
  std::vector<uint8_t> Bytes() const;
  // The same as little-endian 32-bit words.
  std::vector<uint32_t> Words() const;

 private:
  // Moves the complete bytes of `pending_` to `bytes_`.
  void MoveWholeBytes();

  std::vector<uint8_t> bytes_;  // complete bytes
  uint64_t pending_ = 0;        // bits not yet in bytes_, first bit at bit 0
  uint32_t pending_count_ = 0;  // 0..7 between calls
};

}  // namespace vorn
