#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace vorn {

// Reads one plane's bit stream: little-endian 32-bit words, bit 0 of a word first; a field of n
// bits has its first-read bit as its least significant bit.
//
// `limit` is the end of the video packet plus 4 bytes. A packet is always followed by 4 readable
// bytes, so every byte below `limit` may be read; a damaged packet can make the reader run further.
// Bytes at or past `limit` are therefore read as zero (a word that straddles it keeps its bytes
// below the limit), while `next_word` still advances one word per load. Well-formed packets never
// read at or past the limit, so their decoded result is unaffected.
struct BitReader {
  uint32_t bits = 0;                   // not yet consumed bits; the next one is bit 0
  uint32_t bit_count = 0;              // valid low bits of `bits`, 0..31 between reads
  const uint8_t* next_word = nullptr;  // next 32-bit word to load (not necessarily aligned)
  const uint8_t* limit = nullptr;      // packet end + 4
};

// True when `p` is at or past `limit`.
inline bool AtOrPast(const uint8_t* p, const uint8_t* limit) {
  return reinterpret_cast<uintptr_t>(p) >= reinterpret_cast<uintptr_t>(limit);
}

// Assembles the word at `p` from the bytes below `limit`, zeros above it.
inline uint32_t LoadWordNearLimit(const uint8_t* p, const uint8_t* limit) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(limit);
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (at + i < at || at + i >= end) break;
    w |= static_cast<uint32_t>(p[i]) << (8 * i);
  }
  return w;
}

// Loads the little-endian word at `p`, reading nothing at or past `limit`.
inline uint32_t LoadWord(const uint8_t* p, const uint8_t* limit) {
  if (reinterpret_cast<uintptr_t>(p) <= reinterpret_cast<uintptr_t>(limit) - 4) [[likely]] {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
      w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    }
    return w;
  }
  return LoadWordNearLimit(p, limit);
}

// Loads the 8 bytes at `p` as a little-endian value, reading nothing at or past `limit` (those
// bytes read as zero).
inline uint64_t LoadBytes64(const uint8_t* p, const uint8_t* limit) {
  if (reinterpret_cast<uintptr_t>(p) <= reinterpret_cast<uintptr_t>(limit) - 8) [[likely]] {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      uint64_t swapped = 0;
      for (int i = 0; i < 8; ++i) swapped |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
      v = swapped;
    }
    return v;
  }
  return LoadWordNearLimit(p, limit) | uint64_t{LoadWordNearLimit(p + 4, limit)} << 32;
}

inline void StartBitReader(BitReader& reader, const uint8_t* data, const uint8_t* limit) {
  reader.bits = 0;
  reader.bit_count = 0;
  reader.next_word = data;
  reader.limit = limit;
}

// Reads an n-bit field, 1 <= n <= 31 (the format uses up to 16, batch sizes of very wide planes
// 17).
inline uint32_t ReadBits(BitReader& reader, uint32_t n) {
  const uint32_t mask = (1u << n) - 1;
  if (reader.bit_count >= n) {
    const uint32_t value = reader.bits & mask;
    reader.bits >>= n;
    reader.bit_count -= n;
    return value;
  }
  const uint32_t w = LoadWord(reader.next_word, reader.limit);
  reader.next_word += 4;
  const uint32_t value = (reader.bits | (w << reader.bit_count)) & mask;
  reader.bits = w >> (n - reader.bit_count);
  reader.bit_count += 32 - n;
  return value;
}

inline uint32_t ReadBit(BitReader& reader) {
  return ReadBits(reader, 1);
}

// True when a fixed-width read of n bits would have to load the word at or past the limit.
inline bool ReadWouldNeedLimitWord(const BitReader& reader, uint32_t n) {
  return reader.bit_count < n && AtOrPast(reader.next_word, reader.limit);
}

// A reader's bits in a 64-bit buffer refilled a byte at a time without a branch, so that after
// Refill() at least 56 bits are buffered. Bytes at or past the limit read as zero, as for the
// shared reader. The buffer's bits above `count` are the stream's following bits or zero. The
// block readers and the value streams take the shared reader's state into one of these for a
// block or a batch; Done() hands it back exactly as the shared reader would hold it after the same
// reads, worked out from the number of bits used: `next_word` past the last word they needed and
// `bit_count` what is left of it.
struct WideBits {
  uint64_t buffer;
  uint32_t count;
  const uint8_t* next_byte;
  const uint8_t* limit;
  const uint8_t* start;  // the shared reader's next_word and bit_count at the start
  uint32_t start_count;

  explicit WideBits(const BitReader& reader)
      : buffer(reader.bits & ((uint64_t{1} << reader.bit_count) - 1)),
        count(reader.bit_count),
        next_byte(reader.next_word),
        limit(reader.limit),
        start(reader.next_word),
        start_count(reader.bit_count) {}

  void Refill() {
    buffer |= LoadBytes64(next_byte, limit) << count;
    next_byte += (63 - count) >> 3;  // the bytes now whole in the buffer
    count |= 56;
  }
  void Skip(uint32_t n) {  // n <= count
    buffer >>= n;
    count -= n;
  }
  // Bits used since `start` (negative while the shared reader's buffered bits last).
  int64_t Position() const { return 8 * (next_byte - start) - static_cast<int64_t>(count); }
  void Done(BitReader& reader) {
    Refill();
    const uint64_t used = start_count + 8 * static_cast<uint64_t>(next_byte - start) - count;
    if (used <= start_count) {
      reader.bit_count = start_count - static_cast<uint32_t>(used);
    } else {
      const uint64_t words = (used - start_count + 31) / 32;
      reader.next_word = start + 4 * words;
      reader.bit_count = static_cast<uint32_t>(start_count + 32 * words - used);
    }
    reader.bits = static_cast<uint32_t>(buffer) & ((1u << reader.bit_count) - 1);
  }
};

}  // namespace vorn
