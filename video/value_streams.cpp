#include "video/value_streams.h"

#include <bit>
#include <cstring>

namespace vorn {
namespace {

// Integer base-2 logarithm plus one, i.e. the number of bits of x.
uint32_t CountBits(uint64_t x) {
  return static_cast<uint32_t>(std::bit_width(x));
}

// Capacity in bytes a stream's memory must offer for a batch of `capacity` values.
uint64_t BatchBytes(uint32_t index, uint64_t capacity) {
  switch (index) {
    case STREAM_COLOURS:
    case STREAM_RUNS:
      return capacity + kColourSpare;
    case STREAM_PATTERNS:
      return capacity + kPatternSpare;
    case STREAM_INTRA_DC:
    case STREAM_INTER_DC:
      return 2 * capacity;
    default:
      return capacity;
  }
}

struct Limits64 {
  uint64_t count_source[STREAM_COUNT];
  uint64_t capacity[STREAM_COUNT];
};

Limits64 ComputeLimits64(uint32_t width) {
  const uint64_t w = width;
  const uint64_t b = w / 8;
  const uint64_t per_block = (b + 527) & ~uint64_t{15};
  Limits64 l;
  l.count_source[STREAM_BLOCK_TYPES] = b + 511;
  l.capacity[STREAM_BLOCK_TYPES] = per_block;
  l.count_source[STREAM_SUBBLOCK_TYPES] = w / 16 + 511;
  l.capacity[STREAM_SUBBLOCK_TYPES] = (w / 16 + 527) & ~uint64_t{15};
  l.count_source[STREAM_COLOURS] = 64 * b + 511;
  l.capacity[STREAM_COLOURS] = 64 * b + 512;
  l.count_source[STREAM_PATTERNS] = 8 * b + 511;
  l.capacity[STREAM_PATTERNS] = (8 * b + 527) & ~uint64_t{15};
  l.count_source[STREAM_X_OFFSETS] = b + 511;
  l.capacity[STREAM_X_OFFSETS] = per_block;
  l.count_source[STREAM_Y_OFFSETS] = b + 511;
  l.capacity[STREAM_Y_OFFSETS] = per_block;
  l.count_source[STREAM_INTRA_DC] = b + 511;
  l.capacity[STREAM_INTRA_DC] = ((2 * b + 1039) & ~uint64_t{15}) / 2;
  l.count_source[STREAM_INTER_DC] = b + 511;
  l.capacity[STREAM_INTER_DC] = l.capacity[STREAM_INTRA_DC];
  l.count_source[STREAM_RUNS] = 48 * b + 511;
  l.capacity[STREAM_RUNS] = 48 * b + 512;
  return l;
}

void EndStream(ValueStream& s) {
  s.end_pos = s.buffer;
  s.read_pos = s.buffer + kStreamFixedPlace;
}

void FillBytes(uint8_t* out, uint32_t value, uint32_t n) {
  std::memset(out, static_cast<int>(value & 0xFF), n);
}

// A batch's bits: the shared reader's state taken into a 64-bit buffer for the batch and handed
// back when it is done. Codes obey the shared reader's limit rule: a code stops (consumes nothing)
// when the shared reader would hold fewer bits than the tree's longest code and its next word lies
// at or past the limit. Both follow from the number of bits used, so the rule is worked out from
// the position only near the limit; everywhere else a code is one lookup in the buffer.
class StreamBits : public WideBits {
 public:
  explicit StreamBits(const BitReader& reader) : WideBits(reader) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(start);
    const uintptr_t to = reinterpret_cast<uintptr_t>(limit);
    limit_words_ = to > from ? static_cast<int64_t>((to - from + 3) / 4) : 0;
    safe_end_ = 32 * limit_words_ - 7;
    Refill();
  }

  // True when a code whose tree's longest code is `max_length` bits would stop here.
  bool CodeStops(uint32_t max_length) const {
    const int64_t position = Position();
    if (position <= safe_end_) [[likely]]
      return false;
    const int64_t words = position <= 0 ? 0 : (position + 31) / 32;
    const int64_t held = 32 * words - position;
    return held < static_cast<int64_t>(max_length) && words >= limit_words_;
  }
  // True when no code of the next `bits` bits can stop.
  bool Safe(uint32_t bits) const { return Position() + bits <= safe_end_; }

  uint32_t Bits(uint32_t n) {  // n <= 31
    if (count < n) Refill();
    const uint32_t value = static_cast<uint32_t>(buffer) & ((1u << n) - 1);
    Skip(n);
    return value;
  }
  uint32_t Code(const CodeTree& tree) {
    if (count < 8) Refill();
    const uint32_t entry = tree.lookup[buffer & ((1u << tree.max_length) - 1)];
    Skip(entry >> 4);
    return tree.symbols[entry & 15];
  }

 private:
  int64_t limit_words_;  // words from `start` to the first one at or past the limit
  int64_t safe_end_;     // no code that starts at or before this position can stop
};

// The type table of a tree, built like the offset table: at index (1 << w) | bits, the first
// literal followed by the entry of the w - length bits after it; a run code ends the entry and is
// kept in it, a code longer than w ends it.
void BuildTypeTable(TypeTable& table, const CodeTree& tree) {
  const uint32_t mask = (1u << tree.max_length) - 1;
  table.values[1] = 0;
  table.counts[1] = 0;
  for (uint32_t w = 1; w <= 8; ++w) {
    for (uint32_t i = 0; i < (1u << w); ++i) {
      const uint32_t entry = tree.lookup[i & mask];
      const uint32_t length = entry >> 4;
      const uint32_t value = tree.symbols[entry & 15];
      const uint32_t at = (1u << w) | i;
      if (length > w) {
        table.values[at] = 0;
        table.counts[at] = 0;
        continue;
      }
      if (value >= 12) {
        table.values[at] = 0;
        table.counts[at] = static_cast<uint16_t>((value - 11) << 12 | length << 4);
        continue;
      }
      const uint32_t rest = (1u << (w - length)) | (i >> length);
      table.values[at] = value | table.values[rest] << 8;
      table.counts[at] = static_cast<uint16_t>(table.counts[rest] + (1u << 8) + length);
    }
  }
  table.built = true;
}

// block_types / subblock_types: a 4-bit fill, or codes where 12..15 repeat the last value 4, 8, 12
// or 32 times. A run longer than the room left ends the batch; the rest keeps its old contents.
// With a type table (long batches of block_types), the literals of eight peeked bits and a run code
// after them are taken at once while no code of them can meet the limit; the literals' bytes are
// merged into the eight at the position, so that bytes past them keep their contents until a later
// value is written there.
bool ReadBlockTypes(ValueStream& s, TypeTable* table, StreamBits& bits, uint32_t n) {
  uint8_t* out = s.buffer;
  if (bits.Bits(1)) {
    FillBytes(out, bits.Bits(4), n);
    return true;
  }
  const CodeTree& tree = s.tree;
  if (table && n >= 32) {
    if (!table->built) BuildTypeTable(*table, tree);
  } else {
    table = nullptr;
  }
  static constexpr uint32_t kRunLength[4] = {4, 8, 12, 32};
  uint8_t last = 0;
  uint32_t i = 0;
  while (i < n) {
    uint32_t code;
    if (table && n - i >= 8 && bits.Safe(8)) {
      if (bits.count < 8) bits.Refill();
      const uint32_t peek = static_cast<uint32_t>(bits.buffer) & 255;
      const uint32_t taken = table->counts[256 + peek];
      if (taken != 0) {
        const uint32_t count = (taken >> 8) & 15;
        if (count != 0) {
          const uint64_t keep = count == 8 ? 0 : ~uint64_t{0} << (8 * count);
          uint64_t word;
          std::memcpy(&word, out + i, 8);
          word = (word & keep) | (table->values[256 + peek] & ~keep);
          std::memcpy(out + i, &word, 8);
          i += count;
          last = out[i - 1];
        }
        bits.Skip((taken & 15) + ((taken >> 4) & 15));
        if ((taken >> 12) == 0) continue;
        code = 11 + (taken >> 12);
      } else {
        if (bits.CodeStops(tree.max_length)) return false;
        code = bits.Code(tree);
      }
    } else {
      if (bits.CodeStops(tree.max_length)) return false;
      code = bits.Code(tree);
    }
    if (code < 12) {
      last = static_cast<uint8_t>(code);
      out[i++] = last;
      continue;
    }
    const uint32_t length = kRunLength[code - 12];
    if (length > n - i) break;
    const uint64_t word = uint64_t{last} * 0x0101010101010101u;
    switch (code) {
      case 12:
        std::memcpy(out + i, &word, 4);
        break;
      case 13:
        std::memcpy(out + i, &word, 8);
        break;
      case 14:
        std::memcpy(out + i, &word, 8);
        std::memcpy(out + i + 4, &word, 8);
        break;
      default:
        for (uint32_t k = 0; k < 32; k += 8) std::memcpy(out + i + k, &word, 8);
        break;
    }
    i += length;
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
bool ReadColour(PlaneStreams& streams, StreamBits& bits, uint8_t* out) {
  const CodeTree& high_tree = streams.colour_high_trees[streams.last_high];
  if (bits.CodeStops(high_tree.max_length)) return false;
  const uint32_t high = bits.Code(high_tree);
  const uint32_t low = bits.Code(streams.streams[STREAM_COLOURS].tree);
  streams.last_high = high;
  *out = ColourByte(high * 16 + low, streams.old_layout);
  return true;
}

bool ReadColours(PlaneStreams& streams, StreamBits& bits, uint32_t n) {
  uint8_t* out = streams.streams[STREAM_COLOURS].buffer;
  if (bits.Bits(1)) {
    uint8_t colour;
    if (!ReadColour(streams, bits, &colour)) return false;
    FillBytes(out, colour, n);
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!ReadColour(streams, bits, out + i)) return false;
  }
  return true;
}

// patterns: low nibble (limit-tested), then high nibble, both with the stream's tree.
bool ReadPatterns(ValueStream& s, StreamBits& bits, uint32_t n) {
  const CodeTree& tree = s.tree;
  for (uint32_t i = 0; i < n; ++i) {
    if (bits.CodeStops(tree.max_length)) return false;
    const uint32_t low = bits.Code(tree);
    const uint32_t high = bits.Code(tree);
    s.buffer[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// The offset table of a tree: for every 8-bit peek, the values of the whole offsets (code and sign
// bit) it holds, one byte each, their number and their bits. Entries of a w-bit peek are built
// from those of shorter peeks: at index (1 << w) | bits, the first offset followed by the entry of
// the w - length bits after it. The first offset of w bits is that of the same bits as a byte
// (the bits above them 0), worked out once per byte.
void BuildOffsetTable(OffsetTable& table, const CodeTree& tree) {
  const uint32_t mask = (1u << tree.max_length) - 1;
  uint8_t first_value[256], first_length[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t entry = tree.lookup[i & mask];
    const uint32_t code_length = entry >> 4;
    const uint32_t m = tree.symbols[entry & 15];
    const uint32_t negative = (m != 0) & (i >> code_length);
    first_value[i] = static_cast<uint8_t>(negative ? 0u - m : m);
    first_length[i] = static_cast<uint8_t>(code_length + (m != 0));
  }
  table.values[1] = 0;
  table.counts[1] = 0;
  for (uint32_t w = 1; w <= 8; ++w) {
    for (uint32_t i = 0; i < (1u << w); ++i) {
      const uint32_t length = first_length[i];
      const uint32_t at = (1u << w) | i;
      if (length > w) {
        table.values[at] = 0;
        table.counts[at] = 0;
        continue;
      }
      const uint32_t rest = (1u << (w - length)) | (i >> length);
      table.values[at] = first_value[i] | table.values[rest] << 8;
      table.counts[at] = static_cast<uint16_t>(table.counts[rest] + (1u << 8) + length);
    }
  }
  table.built = true;
}

// x_offsets / y_offsets: magnitude 0..15 and, when nonzero, a sign bit. Long batches take the
// values of eight peeked bits at once from the offset table, while the codes of the next 64 bits
// cannot meet the limit and eight values are left; each step stores eight bytes, of which the ones
// past its values are written again by the following steps. A batch is long from 128 values: a
// plane's table, built at its first long batch, costs about as much as reading several hundred
// offsets code by code, more than planes whose batches are all short (small colour planes) read.
bool ReadOffsets(ValueStream& s, OffsetTable& table, StreamBits& bits, uint32_t n) {
  if (bits.Bits(1)) {
    int32_t m = static_cast<int32_t>(bits.Bits(4));
    if (m != 0 && bits.Bits(1)) m = -m;
    FillBytes(s.buffer, static_cast<uint32_t>(m), n);
    return true;
  }
  const CodeTree& tree = s.tree;
  uint32_t i = 0;
  if (n >= 128) {
    if (!table.built) BuildOffsetTable(table, tree);
    const uint64_t* values = table.values + 256;
    const uint16_t* counts = table.counts + 256;
    // Seven steps of at most 8 bits and 8 values each from one refill, while 56 values are left
    // and the codes of 64 bits past the seven steps cannot meet the limit either (so that, as after
    // a single step, the bytes written past the last value are written again before the batch can
    // stop); then step by step.
    while (n - i >= 56 && bits.Safe(56 + 64)) {
      bits.Refill();
#pragma GCC unroll 7
      for (uint32_t k = 0; k < 7; ++k) {
        const uint32_t peek = static_cast<uint32_t>(bits.buffer) & 255;
        std::memcpy(s.buffer + i, &values[peek], 8);
        i += counts[peek] >> 8;
        bits.Skip(counts[peek] & 15);
      }
    }
    while (n - i >= 8 && bits.Safe(64)) {
      if (bits.count < 8) bits.Refill();
      const uint32_t peek = static_cast<uint32_t>(bits.buffer) & 255;
      std::memcpy(s.buffer + i, &values[peek], 8);
      i += counts[peek] >> 8;
      bits.Skip(counts[peek] & 15);
    }
  }
  for (; i < n; ++i) {
    if (bits.CodeStops(tree.max_length)) return false;
    uint32_t m = bits.Code(tree);
    if (m != 0 && bits.Bits(1)) m = 0u - m;
    s.buffer[i] = static_cast<uint8_t>(m);
  }
  return true;
}

// intra_dc / inter_dc: a start value, then groups of up to 8 deltas of a common width. Only the
// group width field looks at the limit. Values are 16-bit and wrap.
bool ReadDc(ValueStream& s, StreamBits& bits, uint32_t n, bool is_signed) {
  uint16_t previous;
  if (is_signed) {
    uint32_t m = bits.Bits(10);
    if (m != 0 && bits.Bits(1)) m = 0u - m;
    previous = static_cast<uint16_t>(m);
  } else {
    previous = static_cast<uint16_t>(bits.Bits(11));
  }
  uint8_t* out = s.buffer;
  std::memcpy(out, &previous, 2);
  for (uint32_t i = 1; i < n;) {
    const uint32_t group_end = (n - i > 8) ? i + 8 : n;
    if (bits.CodeStops(4)) return false;
    const uint32_t width = bits.Bits(4);
    for (; i < group_end; ++i) {
      if (width != 0) {
        uint32_t d = bits.Bits(width);
        if (d != 0 && bits.Bits(1)) d = 0u - d;
        previous = static_cast<uint16_t>(previous + d);
      }
      std::memcpy(out + 2 * i, &previous, 2);
    }
  }
  return true;
}

// runs: a 4-bit fill, or one code per value.
bool ReadRuns(ValueStream& s, StreamBits& bits, uint32_t n) {
  if (bits.Bits(1)) {
    FillBytes(s.buffer, bits.Bits(4), n);
    return true;
  }
  const CodeTree& tree = s.tree;
  for (uint32_t i = 0; i < n; ++i) {
    if (bits.CodeStops(tree.max_length)) return false;
    s.buffer[i] = static_cast<uint8_t>(bits.Code(tree));
  }
  return true;
}

}  // namespace

StreamLimits ComputeStreamLimits(uint32_t width) {
  const Limits64 l = ComputeLimits64(width);
  StreamLimits out;
  for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
    out.count_bits[i] = CountBits(l.count_source[i]);
    out.capacity[i] = static_cast<uint32_t>(l.capacity[i]);
  }
  return out;
}

bool StreamMemoryFits(const StreamSizes& sizes, uint32_t width) {
  const Limits64 l = ComputeLimits64(width);
  for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
    uint64_t need = BatchBytes(i, l.capacity[i]);
    const uint64_t fixed_place_need = kStreamFixedPlace + BatchBytes(i, 1);
    if (need < fixed_place_need) need = fixed_place_need;
    if (CountBits(l.count_source[i]) > 31 || sizes.bytes[i] < need) return false;
  }
  return true;
}

void SetUpStreams(PlaneStreams& streams, uint8_t* const memory[STREAM_COUNT], uint32_t width,
                  bool old_layout) {
  const StreamLimits limits = ComputeStreamLimits(width);
  for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
    ValueStream& s = streams.streams[i];
    s.read_pos = nullptr;
    s.end_pos = nullptr;
    s.buffer = memory[i];
    s.count_bits = limits.count_bits[i];
    s.capacity = limits.capacity[i];
  }
  streams.last_high = 0;
  streams.old_layout = old_layout;
  for (OffsetTable& table : streams.offset_tables) table.built = false;
  streams.type_table.built = false;
}

void ReadStreamTrees(PlaneStreams& streams, BitReader& reader) {
  ValueStream* s = streams.streams;
  s[STREAM_BLOCK_TYPES].tree = ReadCodeTree(reader);
  s[STREAM_SUBBLOCK_TYPES].tree = ReadCodeTree(reader);
  for (CodeTree& tree : streams.colour_high_trees) tree = ReadCodeTree(reader);
  s[STREAM_COLOURS].tree = ReadCodeTree(reader);
  s[STREAM_PATTERNS].tree = ReadCodeTree(reader);
  s[STREAM_X_OFFSETS].tree = ReadCodeTree(reader);
  s[STREAM_Y_OFFSETS].tree = ReadCodeTree(reader);
  s[STREAM_RUNS].tree = ReadCodeTree(reader);
  streams.last_high = 0;
  for (OffsetTable& table : streams.offset_tables) table.built = false;
  streams.type_table.built = false;
}

void ReadStream(PlaneStreams& streams, uint32_t index, BitReader& reader) {
  ValueStream& s = streams.streams[index];
  if (s.read_pos != s.end_pos) return;
  StreamBits bits(reader);
  const uint32_t n = bits.Bits(s.count_bits);
  bool complete = true;
  if (n == 0 || n > s.capacity) {
    complete = false;
  } else {
    const bool dc = index == STREAM_INTRA_DC || index == STREAM_INTER_DC;
    s.read_pos = s.buffer;
    s.end_pos = s.buffer + (dc ? 2 * n : n);
    switch (index) {
      case STREAM_BLOCK_TYPES:
        complete = ReadBlockTypes(s, &streams.type_table, bits, n);
        break;
      case STREAM_SUBBLOCK_TYPES:
        complete = ReadBlockTypes(s, nullptr, bits, n);
        break;
      case STREAM_COLOURS:
        complete = ReadColours(streams, bits, n);
        break;
      case STREAM_PATTERNS:
        complete = ReadPatterns(s, bits, n);
        break;
      case STREAM_X_OFFSETS:
      case STREAM_Y_OFFSETS:
        complete = ReadOffsets(s, streams.offset_tables[index - STREAM_X_OFFSETS], bits, n);
        break;
      case STREAM_INTRA_DC:
        complete = ReadDc(s, bits, n, false);
        break;
      case STREAM_INTER_DC:
        complete = ReadDc(s, bits, n, true);
        break;
      case STREAM_RUNS:
        complete = ReadRuns(s, bits, n);
        break;
      default:
        break;
    }
  }
  bits.Done(reader);
  if (!complete) EndStream(s);
}

}  // namespace vorn
