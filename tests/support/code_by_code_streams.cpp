#include <cstring>

#include "support/bit_by_bit_readers.h"
#include "video/code_tree.h"

namespace vorn::test {
namespace {

void EndStream(ValueStream& s) {
  s.end_pos = s.buffer;
  s.read_pos = s.buffer + kStreamFixedPlace;
}

void FillBytes(uint8_t* out, uint32_t value, uint32_t n) {
  std::memset(out, static_cast<int>(value & 0xFF), n);
}

// block_types / subblock_types: a 4-bit fill, or codes where 12..15 repeat the last value 4, 8, 12
// or 32 times. A run longer than the room left ends the batch; the rest keeps its old contents.
bool ReadBlockTypes(ValueStream& s, BitReader& reader, uint32_t n) {
  uint8_t* out = s.buffer;
  if (ReadBit(reader)) {
    FillBytes(out, ReadBits(reader, 4), n);
    return true;
  }
  static constexpr uint32_t kRunLength[4] = {4, 8, 12, 32};
  uint8_t last = 0;
  uint32_t i = 0;
  while (i < n) {
    const int code = ReadCode(reader, s.tree);
    if (code == kCodeStop) return false;
    if (code < 12) {
      last = static_cast<uint8_t>(code);
      out[i++] = last;
    } else {
      const uint32_t length = kRunLength[code - 12];
      if (length > n - i) break;
      FillBytes(out + i, last, length);
      i += length;
    }
  }
  return true;
}

uint8_t ColourByte(uint32_t v, bool old_layout) {
  if (!old_layout) return static_cast<uint8_t>(v);
  const uint32_t m = v & 127;
  return static_cast<uint8_t>((v & 128) ? 128 - m : 128 + m);
}

// One colour: the high nibble with the tree chosen by the previous high nibble (limit-tested), then
// the low nibble with the colours' own tree (untested).
bool ReadColour(PlaneStreams& streams, BitReader& reader, uint8_t* out) {
  const int high = ReadCode(reader, streams.colour_high_trees[streams.last_high]);
  if (high == kCodeStop) return false;
  const uint32_t low = ReadCodeUnchecked(reader, streams.streams[STREAM_COLOURS].tree);
  streams.last_high = static_cast<uint32_t>(high);
  *out = ColourByte(static_cast<uint32_t>(high) * 16 + low, streams.old_layout);
  return true;
}

bool ReadColours(PlaneStreams& streams, BitReader& reader, uint32_t n) {
  uint8_t* out = streams.streams[STREAM_COLOURS].buffer;
  if (ReadBit(reader)) {
    uint8_t colour;
    if (!ReadColour(streams, reader, &colour)) return false;
    FillBytes(out, colour, n);
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!ReadColour(streams, reader, out + i)) return false;
  }
  return true;
}

// patterns: low nibble (limit-tested), then high nibble, both with the stream's tree.
bool ReadPatterns(ValueStream& s, BitReader& reader, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int low = ReadCode(reader, s.tree);
    if (low == kCodeStop) return false;
    const uint32_t high = ReadCodeUnchecked(reader, s.tree);
    s.buffer[i] = static_cast<uint8_t>(high << 4 | static_cast<uint32_t>(low));
  }
  return true;
}

// x_offsets / y_offsets: magnitude 0..15 and, when nonzero, a sign bit.
bool ReadOffsets(ValueStream& s, BitReader& reader, uint32_t n) {
  if (ReadBit(reader)) {
    int32_t m = static_cast<int32_t>(ReadBits(reader, 4));
    if (m != 0 && ReadBit(reader)) m = -m;
    FillBytes(s.buffer, static_cast<uint32_t>(m), n);
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const int code = ReadCode(reader, s.tree);
    if (code == kCodeStop) return false;
    int32_t m = code;
    if (m != 0 && ReadBit(reader)) m = -m;
    s.buffer[i] = static_cast<uint8_t>(m);
  }
  return true;
}

// intra_dc / inter_dc: a start value, then groups of up to 8 deltas of a common width. Only the
// group width field looks at the limit. Values are 16-bit and wrap.
bool ReadDc(ValueStream& s, BitReader& reader, uint32_t n, bool is_signed) {
  uint16_t previous;
  if (is_signed) {
    uint32_t m = ReadBits(reader, 10);
    if (m != 0 && ReadBit(reader)) m = 0u - m;
    previous = static_cast<uint16_t>(m);
  } else {
    previous = static_cast<uint16_t>(ReadBits(reader, 11));
  }
  uint8_t* out = s.buffer;
  std::memcpy(out, &previous, 2);
  for (uint32_t i = 1; i < n;) {
    const uint32_t group_end = (n - i > 8) ? i + 8 : n;
    if (ReadWouldNeedLimitWord(reader, 4)) return false;
    const uint32_t width = ReadBits(reader, 4);
    for (; i < group_end; ++i) {
      if (width != 0) {
        uint32_t d = ReadBits(reader, width);
        if (d != 0 && ReadBit(reader)) d = 0u - d;
        previous = static_cast<uint16_t>(previous + d);
      }
      std::memcpy(out + 2 * i, &previous, 2);
    }
  }
  return true;
}

// runs: a 4-bit fill, or one code per value.
bool ReadRuns(ValueStream& s, BitReader& reader, uint32_t n) {
  if (ReadBit(reader)) {
    FillBytes(s.buffer, ReadBits(reader, 4), n);
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const int code = ReadCode(reader, s.tree);
    if (code == kCodeStop) return false;
    s.buffer[i] = static_cast<uint8_t>(code);
  }
  return true;
}

}  // namespace

void ReadStreamCodeByCode(PlaneStreams& streams, uint32_t index, BitReader& reader) {
  ValueStream& s = streams.streams[index];
  if (s.read_pos != s.end_pos) return;
  const uint32_t n = ReadBits(reader, s.count_bits);
  if (n == 0 || n > s.capacity) {
    EndStream(s);
    return;
  }
  const bool dc = index == STREAM_INTRA_DC || index == STREAM_INTER_DC;
  s.read_pos = s.buffer;
  s.end_pos = s.buffer + (dc ? 2 * n : n);
  bool complete = true;
  switch (index) {
    case STREAM_BLOCK_TYPES:
    case STREAM_SUBBLOCK_TYPES:
      complete = ReadBlockTypes(s, reader, n);
      break;
    case STREAM_COLOURS:
      complete = ReadColours(streams, reader, n);
      break;
    case STREAM_PATTERNS:
      complete = ReadPatterns(s, reader, n);
      break;
    case STREAM_X_OFFSETS:
    case STREAM_Y_OFFSETS:
      complete = ReadOffsets(s, reader, n);
      break;
    case STREAM_INTRA_DC:
      complete = ReadDc(s, reader, n, false);
      break;
    case STREAM_INTER_DC:
      complete = ReadDc(s, reader, n, true);
      break;
    case STREAM_RUNS:
      complete = ReadRuns(s, reader, n);
      break;
    default:
      break;
  }
  if (!complete) EndStream(s);
}

}  // namespace vorn::test
