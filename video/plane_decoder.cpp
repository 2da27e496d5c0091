#include "video/plane_decoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include "base/frame_planes.h"
#include "video/bit_reader.h"
#include "video/transform.h"
#include "video/video_kernels.h"

namespace vorn {

const uint8_t run_patterns[16][64] = {
    {0,  8,  16, 24, 32, 40, 48, 56, 57, 49, 41, 33, 25, 17, 9,  1,  2,  10, 18, 26, 34, 42,
     50, 58, 59, 51, 43, 35, 27, 19, 11, 3,  4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 37,
     29, 21, 13, 5,  6,  14, 22, 30, 38, 46, 54, 62, 63, 55, 47, 39, 31, 23, 15, 7},
    {59, 58, 57, 56, 48, 49, 50, 51, 43, 42, 41, 40, 32, 33, 34, 35, 27, 26, 25, 24, 16, 17,
     18, 19, 11, 10, 9,  8,  0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 20, 21, 22, 23,
     31, 30, 29, 28, 36, 37, 38, 39, 47, 46, 45, 44, 52, 53, 54, 55, 63, 62, 61, 60},
    {25, 17, 18, 26, 27, 19, 11, 3,  2,  10, 9,  1,  0,  8,  16, 24, 32, 40, 48, 56, 57, 49,
     41, 42, 50, 58, 59, 51, 43, 35, 34, 33, 29, 21, 22, 30, 31, 23, 15, 7,  6,  14, 13, 5,
     4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 46, 54, 62, 63, 55, 47, 39, 38, 37},
    {3,  11, 2,  10, 1,  9,  0,  8,  16, 24, 17, 25, 18, 26, 19, 27, 35, 43, 34, 42, 33, 41,
     32, 40, 48, 56, 49, 57, 50, 58, 51, 59, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 28, 20, 29, 21, 30, 22, 31, 23, 15, 7,  14, 6,  13, 5,  12, 4},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 39, 38, 47, 46, 55, 54, 63, 62, 61, 60, 53, 52,
     45, 44, 37, 36, 35, 34, 43, 42, 51, 50, 59, 58, 57, 56, 49, 48, 41, 40, 33, 32},
    {0,  1,  2,  3,  8,  9,  10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41,
     42, 43, 48, 49, 50, 51, 56, 57, 58, 59, 4,  5,  6,  7,  12, 13, 14, 15, 20, 21, 22, 23,
     28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63},
    {6,  7,  15, 14, 13, 5,  12, 4,  3,  11, 2,  10, 9,  1,  0,  8,  16, 24, 17, 25, 18, 26,
     19, 27, 20, 28, 21, 29, 22, 30, 23, 31, 39, 47, 38, 46, 37, 45, 36, 44, 35, 43, 34, 42,
     33, 41, 32, 40, 49, 48, 56, 57, 58, 50, 59, 51, 60, 52, 61, 53, 54, 55, 63, 62},
    {0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 11, 10, 9,  8,  16, 17, 18, 19, 20, 21,
     22, 23, 31, 30, 29, 28, 27, 26, 25, 24, 32, 33, 34, 35, 36, 37, 38, 39, 47, 46, 45, 44,
     43, 42, 41, 40, 48, 49, 50, 51, 52, 53, 54, 55, 63, 62, 61, 60, 59, 58, 57, 56},
    {0,  8,  9,  1,  2,  3,  11, 10, 18, 19, 27, 26, 25, 17, 16, 24, 32, 40, 41, 33, 34, 35,
     43, 42, 50, 49, 48, 56, 57, 58, 59, 51, 52, 60, 61, 62, 63, 55, 54, 53, 45, 44, 36, 37,
     38, 46, 47, 39, 31, 23, 22, 30, 29, 28, 20, 21, 13, 12, 4,  5,  6,  14, 15, 7},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 38, 39, 46, 47, 54, 55, 62, 63, 60, 61, 52, 53,
     44, 45, 36, 37, 34, 35, 42, 43, 50, 51, 58, 59, 56, 57, 48, 49, 40, 41, 32, 33},
    {0,  8,  1,  9,  2,  10, 3,  11, 19, 27, 18, 26, 17, 25, 16, 24, 32, 40, 33, 41, 34, 42,
     35, 43, 51, 59, 50, 58, 49, 57, 48, 56, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 31, 23, 30, 22, 29, 21, 28, 20, 12, 4,  13, 5,  14, 6,  15, 7},
    {0,  8,  16, 24, 25, 26, 27, 19, 11, 3,  2,  1,  9,  17, 18, 10, 4,  12, 20, 28, 29, 30,
     31, 23, 15, 7,  6,  5,  13, 21, 22, 14, 36, 44, 52, 60, 61, 62, 63, 55, 47, 39, 38, 37,
     45, 53, 54, 46, 32, 40, 48, 56, 57, 58, 59, 51, 43, 35, 34, 33, 41, 49, 50, 42},
    {0,  8,  9,  1,  2,  3,  11, 10, 19, 27, 26, 18, 17, 16, 24, 25, 33, 32, 40, 41, 42, 34,
     35, 43, 51, 59, 58, 50, 49, 57, 56, 48, 52, 60, 61, 53, 54, 62, 63, 55, 47, 39, 38, 46,
     45, 44, 36, 37, 29, 28, 20, 21, 22, 30, 31, 23, 14, 15, 7,  6,  5,  13, 12, 4},
    {24, 16, 8,  0,  1,  2,  3,  11, 19, 27, 26, 25, 17, 10, 9,  18, 28, 20, 12, 4,  5,  6,
     7,  15, 23, 31, 30, 29, 21, 14, 13, 22, 60, 52, 44, 36, 37, 38, 39, 47, 55, 63, 62, 61,
     53, 46, 45, 54, 56, 48, 40, 32, 33, 34, 35, 43, 51, 59, 58, 57, 49, 42, 41, 50},
    {0,  8,  9,  1,  2,  10, 18, 17, 16, 24, 25, 26, 27, 19, 11, 3,  7,  6,  14, 15, 23, 22,
     21, 13, 5,  4,  12, 20, 28, 29, 30, 31, 63, 62, 54, 55, 47, 46, 45, 53, 61, 60, 52, 44,
     36, 37, 38, 39, 56, 48, 49, 57, 58, 50, 42, 41, 40, 32, 33, 34, 35, 43, 51, 59},
    {0,  1,  8,  9,  16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 58, 59, 50, 51, 42, 43,
     34, 35, 26, 27, 18, 19, 10, 11, 2,  3,  4,  5,  12, 13, 20, 21, 28, 29, 36, 37, 44, 45,
     52, 53, 60, 61, 62, 63, 54, 55, 46, 47, 38, 39, 30, 31, 22, 23, 14, 15, 6,  7},
};

namespace {

inline constexpr uint64_t kEveryByte = 0x0101010101010101u;

// Runs of moved blocks up to this long are taken block by block, longer ones by runs of equal
// offsets.
inline constexpr uint32_t kShortMotionRun = 8;

// For each pattern byte, the eight pixels of its row as they lie in memory: 0xFF where the bit
// (bit k for pixel k) selects the second colour.
struct PatternMasks {
  uint64_t rows[256];
};
constexpr PatternMasks BuildPatternMasks() {
  PatternMasks masks{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    for (uint32_t c = 0; c < 8; ++c) {
      const uint32_t shift = std::endian::native == std::endian::little ? 8 * c : 56 - 8 * c;
      if ((bits >> c) & 1) masks.rows[bits] |= uint64_t{0xFF} << shift;
    }
  }
  return masks;
}
inline constexpr PatternMasks kPatternMasks = BuildPatternMasks();

// The number of leading bytes, in memory order, in which two words agree (diff != 0).
inline uint32_t SameBytes(uint64_t diff) {
  return static_cast<uint32_t>(std::endian::native == std::endian::little
                                   ? std::countr_zero(diff)
                                   : std::countl_zero(diff)) /
         8;
}

// How many of the `most` bytes from `a` on repeat a[0] while those from `b` on repeat b[0] (at
// least 1): eight bytes compared at a time, also the last few, as long as eight bytes from both
// places lie within `readable` bytes (at least `most`); bytes past `most` count as different.
inline uint32_t RepeatCount(const uint8_t* a, const uint8_t* b, uint32_t most, size_t readable) {
  const uint64_t first_a = a[0] * kEveryByte, first_b = b[0] * kEveryByte;
  uint32_t n = 1;
  for (; n < most && n + size_t{8} <= readable; n += 8) {
    uint64_t word_a, word_b;
    std::memcpy(&word_a, a + n, 8);
    std::memcpy(&word_b, b + n, 8);
    const uint64_t diff = (word_a ^ first_a) | (word_b ^ first_b);
    if (diff != 0) return std::min(n + SameBytes(diff), most);
  }
  if (n >= most) return most;
  while (n < most && a[n] == a[0] && b[n] == b[0]) ++n;
  return n;
}

// Bytes that may be read from `at` on inside a stream's memory.
inline size_t Readable(const ValueStream& s, const uint8_t* at) {
  return static_cast<size_t>(s.buffer + s.capacity - at);
}

// Map cells are shared with a concurrent decode of another plane of the same frame: both only
// ever store 1, so relaxed byte-wide atomics suffice.
inline void MarkCell(uint8_t* cell) {
  std::atomic_ref<uint8_t>(*cell).store(1, std::memory_order_relaxed);
}
inline bool CellMarked(uint8_t* cell) {
  return std::atomic_ref<uint8_t>(*cell).load(std::memory_order_relaxed) != 0;
}

inline void EnsureValues(ValueStream& s) {
  if (s.read_pos >= s.end_pos) s.read_pos = s.buffer + kStreamFixedPlace;
}

inline bool HasValue(const ValueStream& s) {
  return s.read_pos < s.end_pos;
}

class PlaneDecoder {
 public:
  explicit PlaneDecoder(const PlaneInput& input)
      : in_(input), width_(input.width & ~7u), height_(input.height & ~7u) {}

  PlaneResult Run();

 private:
  ValueStream& Stream(uint32_t index) { return streams_.streams[index]; }

  int16_t TakeDc(uint32_t index) {
    ValueStream& s = Stream(index);
    EnsureValues(s);
    int16_t v;
    std::memcpy(&v, s.read_pos, 2);
    s.read_pos += 2;
    return v;
  }

  // Takes the offset pair and returns the motion source, or null when it lies outside the
  // reference plane (tested on addresses: a source crossing a side edge into the neighbouring
  // row is accepted).
  const uint8_t* MotionSource(uint32_t x, uint32_t y) {
    ValueStream& xs = Stream(STREAM_X_OFFSETS);
    ValueStream& ys = Stream(STREAM_Y_OFFSETS);
    if (ys.read_pos >= ys.end_pos) {
      ys.read_pos = ys.buffer + kStreamFixedPlace;
      xs.read_pos = xs.buffer + kStreamFixedPlace;
    }
    const int64_t dx = static_cast<int8_t>(*xs.read_pos++);
    const int64_t dy = static_cast<int8_t>(*ys.read_pos++);
    const int64_t stride = in_.stride;
    const int64_t offset = static_cast<int64_t>(y) * stride + x + dx + dy * stride;
    if (offset < 0 || offset > last_source_) return nullptr;
    return in_.reference + offset;
  }

  // Builders of an 8x8 block; colours, patterns and runs are tested once per block, right before
  // the block takes its first value from them.
  void BuildFill(uint8_t out[64]) {
    ValueStream& colours = Stream(STREAM_COLOURS);
    EnsureValues(colours);
    std::memset(out, *colours.read_pos++, 64);
  }

  void BuildPattern(uint8_t out[64]) {
    ValueStream& colours = Stream(STREAM_COLOURS);
    EnsureValues(colours);
    const uint8_t a = *colours.read_pos++;
    const uint8_t b = *colours.read_pos++;
    ValueStream& patterns = Stream(STREAM_PATTERNS);
    EnsureValues(patterns);
    const uint64_t colour_a = a * kEveryByte, colour_b = b * kEveryByte;
    for (uint32_t r = 0; r < 8; ++r) {
      const uint64_t mask = kPatternMasks.rows[*patterns.read_pos++];
      const uint64_t row = (colour_b & mask) | (colour_a & ~mask);
      std::memcpy(out + 8 * r, &row, 8);
    }
  }

  void BuildRaw(uint8_t out[64]) {
    ValueStream& colours = Stream(STREAM_COLOURS);
    EnsureValues(colours);
    std::memcpy(out, colours.read_pos, 64);
    colours.read_pos += 64;
  }

  // Lays out runs along one of the 16 orders into the block buffer, whose positions that no run
  // reaches keep their earlier contents. The runs are laid out in the order's sequence first, a
  // run of one colour by word-wide stores, and then put in place by one pass.
  void BuildRun() {
    const uint8_t* order = run_patterns[ReadBits(reader_, 4)];
    ValueStream& runs = Stream(STREAM_RUNS);
    ValueStream& colours = Stream(STREAM_COLOURS);
    EnsureValues(runs);
    bool colours_tested = false;
    auto test_colours = [&] {
      if (!colours_tested) EnsureValues(colours);
      colours_tested = true;
    };
    uint8_t line[64 + 8];  // room for the last word-wide store of a run
    uint32_t remaining = 64;
    uint32_t i = 0;
    for (;;) {
      const uint32_t length = *runs.read_pos++ + 1u;
      if (length > remaining) break;
      remaining -= length;
      const bool single = ReadBit(reader_) != 0;
      test_colours();
      if (single) {
        const uint64_t word = *colours.read_pos++ * kEveryByte;
        for (uint32_t k = 0; k < length; k += 8) std::memcpy(line + i + k, &word, 8);
      } else {
        std::memcpy(line + i, colours.read_pos, length);
        colours.read_pos += length;
      }
      i += length;
      if (remaining <= 1) break;
    }
    if (i == 63) {
      test_colours();
      line[i++] = *colours.read_pos++;
    }
#pragma GCC unroll 8
    for (uint32_t k = 0; k < i; ++k) block_[order[k]] = line[k];
  }

  void ReadIntraCoefficients(int16_t coefficients[64]) {
    std::memset(coefficients, 0, 64 * sizeof(int16_t));
    coefficients[0] = TakeDc(STREAM_INTRA_DC);
    kernels_.read_coefficients(reader_, coefficients);
  }

  // Decodes one block of type `type` at (x, y); returns how far the walk advances.
  uint32_t DecodeBlock(uint32_t type, uint32_t x, uint32_t y);
  uint32_t DecodeScaled(uint32_t x, uint32_t y, uint8_t* cell_first, uint8_t* cell_second);

  // Skipped and moved blocks of a row whose sources lie side by side are copied together, as one
  // run of 8 rows, when the row is done or the next copy does not continue the run. Only used when
  // the reference and the target are apart: the copies then read nothing that a block writes.
  struct WaitingCopy {
    const uint8_t* source = nullptr;
    uint32_t x = 0;
    uint32_t width = 0;  // 0: no copy waiting
  };
  void CopyLater(const uint8_t* source, uint32_t x, uint32_t width) {
    JoinCopy(copy_, source, x, width);
  }
  // The same on a copy held in a local (map cells are bytes, and a byte store may alias a member,
  // so a loop that marks cells keeps its waiting copy in registers this way).
  void JoinCopy(WaitingCopy& copy, const uint8_t* source, uint32_t x, uint32_t width) {
    // (With no copy waiting, a "continuation" of width 0 starts the same copy as a new one.)
    if ((x == copy.x + copy.width) & (source == copy.source + copy.width)) {
      copy.width += width;
      return;
    }
    MakeCopy(copy);
    copy = {source, x, width};
  }
  void MakeCopy(const WaitingCopy& copy) {
    if (copy.width == 0) return;
    if (copy.width == 8) {  // most runs: one block, its eight rows moved here without a call
      CopyBlockRows(copy.source, row_target_ + copy.x, in_.stride);
    } else {
      kernels_.copy_rows(copy.source, row_target_ + copy.x, in_.stride, copy.width);
    }
  }
  void CopyRun() {
    MakeCopy(copy_);
    copy_.width = 0;
  }

  // The cell of block column `column`: a luma cell holds two blocks, a chroma cell one; without a
  // map every column has the one scratch cell.
  uint8_t* Cell(uint32_t column) {
    return map_row_ + (column >> cell_shift_);
  }

  // How many of `count` blocks from x on have an unmarked cell (with a map).
  uint32_t UnmarkedBlocks(uint32_t x, uint32_t count) {
    if (count <= 2) {  // most runs: one or two blocks, without a loop
      const uint32_t column = x / 8;
      const uint32_t first = !CellMarked(Cell(column));
      return count == 1 ? first : first + !CellMarked(Cell(column + 1));
    }
    // Longer runs cell by cell: an unmarked cell counts each of its blocks in the run, all of them
    // but in the first and last cells, which the run may share with blocks before and after it.
    const uint32_t column = x / 8, end = column + count;
    const uint32_t first = column >> cell_shift_, last = (end - 1) >> cell_shift_;
    uint32_t inner = 0;
    for (uint32_t cell = first + 1; cell < last; ++cell) inner += !CellMarked(map_row_ + cell);
    const uint32_t in_first = ((first + 1) << cell_shift_) - column;
    const uint32_t in_last = end - (last << cell_shift_);
    return (inner << cell_shift_) + in_first * !CellMarked(map_row_ + first) +
           in_last * !CellMarked(map_row_ + last);
  }

  // Marks the cells of `count` blocks from x on, each cell once: they lie side by side, a luma
  // cell holding two blocks (without a map, all are the scratch cell).
  void MarkCells(uint32_t x, uint32_t count) {
    uint8_t* const first = Cell(x / 8);
    uint8_t* const last = Cell(x / 8 + count - 1);
    if (count <= 2) {  // one or two cells, the same one marked twice when they share it
      MarkCell(first);
      MarkCell(last);
      return;
    }
    for (uint8_t* cell = first; cell <= last; ++cell) MarkCell(cell);
  }

  // `count` skipped blocks from x on: each counts as unchanged while its map cell is clear.
  void SkipRun(const uint8_t* row_reference, uint32_t x, uint32_t count) {
    if (map_step_ == 0) {
      unchanged_ += count;
    } else {
      unchanged_ += UnmarkedBlocks(x, count);
    }
    CopyLater(row_reference + x, x, 8 * count);
  }

  // `count` moved blocks from x on; a block whose source lies outside the reference is not copied.
  // Short runs go block by block; in longer ones neighbours with the same offsets are taken
  // together: their sources lie side by side, and the ones inside the reference form one stretch.
  void MotionRun(uint32_t x, uint32_t y, uint32_t count) {
    ValueStream& xs = Stream(STREAM_X_OFFSETS);
    ValueStream& ys = Stream(STREAM_Y_OFFSETS);
    const int64_t stride = in_.stride;
    const int64_t last = last_source_;
    if (count <= kShortMotionRun && ys.end_pos - ys.read_pos >= static_cast<ptrdiff_t>(count)) {
      // Block by block: most runs of equal offsets are one block long, where measuring each run
      // cost more than the blocks it covered. Blocks with the same offsets join in the copy.
      const int8_t* dxs = reinterpret_cast<const int8_t*>(xs.read_pos);
      const int8_t* dys = reinterpret_cast<const int8_t*>(ys.read_pos);
      xs.read_pos += count;
      ys.read_pos += count;
      const int64_t row_offset = static_cast<int64_t>(y) * stride;
      const uint8_t* const reference = in_.reference;
      uint8_t* const map_row = map_row_;
      const uint32_t cell_shift = cell_shift_;
      WaitingCopy copy = copy_;
      for (uint32_t i = 0; i < count; ++i, x += 8) {
        MarkCell(map_row + ((x / 8) >> cell_shift));
        const int64_t offset = row_offset + x + dxs[i] + dys[i] * stride;
        // Inside the reference (0 <= offset <= last) by one unsigned test.
        if (static_cast<uint64_t>(offset) <= static_cast<uint64_t>(last)) {
          JoinCopy(copy, reference + offset, x, 8);
        }
      }
      copy_ = copy;
      return;
    }
    while (count != 0) {
      if (ys.read_pos >= ys.end_pos) {  // from the fixed place, one block at a time
        MarkCell(Cell(x / 8));
        const uint8_t* source = MotionSource(x, y);
        if (source) CopyLater(source, x, 8);
        x += 8;
        --count;
        continue;
      }
      const uint8_t* dxs = xs.read_pos;
      const uint8_t* dys = ys.read_pos;
      const uint32_t most =
          static_cast<uint32_t>(std::min<size_t>(count, static_cast<size_t>(ys.end_pos - dys)));
      const uint32_t same =
          RepeatCount(dxs, dys, most, std::min(Readable(xs, dxs), Readable(ys, dys)));
      xs.read_pos += same;
      ys.read_pos += same;
      MarkCells(x, same);
      const int64_t first_offset = static_cast<int64_t>(y) * stride + x +
                                   static_cast<int8_t>(dxs[0]) +
                                   static_cast<int8_t>(dys[0]) * stride;
      // Blocks i with 0 <= first_offset + 8 i <= last: mostly all of them.
      int64_t from = 0, to = same;
      if (first_offset < 0 || first_offset + 8 * (to - 1) > last) [[unlikely]] {
        from = first_offset >= 0 ? 0 : (7 - first_offset) / 8;
        to = first_offset > last ? 0 : std::min<int64_t>(same, (last - first_offset) / 8 + 1);
      }
      if (from < to) {
        CopyLater(in_.reference + first_offset + 8 * from, x + static_cast<uint32_t>(8 * from),
                  static_cast<uint32_t>(8 * (to - from)));
      }
      x += 8 * same;
      count -= same;
    }
  }

  const PlaneInput& in_;
  const uint32_t width_;
  const uint32_t height_;
  // The offset of the last block's first pixel in the reference: a source lies inside it from 0
  // to here.
  const int64_t last_source_ = static_cast<int64_t>(in_.stride) * (height_ - 8) + width_ - 8;
  const VideoKernels& kernels_ = in_.kernels ? *in_.kernels : ActiveVideoKernels();
  PlaneStreams streams_;
  BitReader reader_;
  uint8_t block_[64] = {};  // run blocks are laid out here
  uint8_t* map_row_ = nullptr;
  uint32_t map_step_ = 0;
  uint32_t cell_shift_ = 0;  // block column to cell (Cell)
  uint32_t unchanged_ = 0;
  uint8_t* row_target_ = nullptr;  // the target's current block row
  WaitingCopy copy_;
};

uint32_t PlaneDecoder::DecodeScaled(uint32_t x, uint32_t y, uint8_t* cell_first,
                                    uint8_t* cell_second) {
  if (width_ - x < 16) return 8;
  auto mark_both = [&] {
    MarkCell(cell_first);
    MarkCell(cell_second);
  };
  // On an odd block row the area belongs to the scaled block of the row above.
  if (y & 8) {
    mark_both();
    return 16;
  }
  ValueStream& subblock_types = Stream(STREAM_SUBBLOCK_TYPES);
  if (!HasValue(subblock_types)) {
    mark_both();
    return 16;
  }
  const uint32_t sub_type = *subblock_types.read_pos++;
  const bool writes = sub_type == BLOCK_RUN || sub_type == BLOCK_INTRA || sub_type == BLOCK_FILL ||
                      sub_type == BLOCK_PATTERN || sub_type == BLOCK_RAW;
  if (!writes) {
    mark_both();
    return 16;
  }
  if (height_ - y < 16) return 8;
  mark_both();
  uint8_t* destination = in_.target + static_cast<size_t>(y) * in_.stride + x;
  const VideoKernels& kernels = kernels_;
  uint8_t tile[64];
  switch (sub_type) {
    case BLOCK_RUN:
      BuildRun();
      kernels.put_block_doubled(block_, destination, in_.stride);
      break;
    case BLOCK_INTRA: {
      int16_t coefficients[64];
      ReadIntraCoefficients(coefficients);
      const uint32_t q = ReadBits(reader_, 4);
      kernels.transform_put_scaled(coefficients, IntraQuant(q), destination, in_.stride);
      break;
    }
    case BLOCK_FILL:
      BuildFill(tile);
      kernels.put_block_doubled(tile, destination, in_.stride);
      break;
    case BLOCK_PATTERN:
      BuildPattern(tile);
      kernels.put_block_doubled(tile, destination, in_.stride);
      break;
    default:
      BuildRaw(tile);
      kernels.put_block_doubled(tile, destination, in_.stride);
      break;
  }
  return 16;
}

uint32_t PlaneDecoder::DecodeBlock(uint32_t type, uint32_t x, uint32_t y) {
  const uint32_t column = x / 8;
  uint8_t* cell = Cell(column);
  const size_t position = static_cast<size_t>(y) * in_.stride + x;
  uint8_t* destination = in_.target + position;
  const uint32_t stride = in_.stride;
  const VideoKernels& kernels = kernels_;
  if (type == BLOCK_SKIP) {
    if (in_.reference != in_.target)
      CopyBlockWith(kernels, in_.reference + position, destination, stride);
    if (map_step_ == 0 || !CellMarked(cell)) ++unchanged_;
    return 8;
  }
  if (type == BLOCK_SCALED) {
    return DecodeScaled(x, y, cell, Cell(column + 1));
  }
  if (type > BLOCK_RAW) return 8;  // types 10..15 leave the block as it is
  MarkCell(cell);
  uint8_t tile[64];
  switch (type) {
    case BLOCK_MOTION: {
      const uint8_t* source = MotionSource(x, y);
      if (source) CopyBlockWith(kernels, source, destination, stride);
      break;
    }
    case BLOCK_RUN:
      BuildRun();
      kernels.put_block(block_, destination, stride);
      break;
    case BLOCK_RESIDUE: {
      const uint8_t* source = MotionSource(x, y);
      if (!source) break;
      const uint32_t limit_count = ReadBits(reader_, 7);
      uint8_t residue[64];
      kernels.read_residue(reader_, residue, limit_count);
      kernels.residue_add(residue, source, destination, stride);
      break;
    }
    case BLOCK_INTRA: {
      int16_t coefficients[64];
      ReadIntraCoefficients(coefficients);
      const uint32_t q = ReadBits(reader_, 4);
      kernels.transform_put(coefficients, IntraQuant(q), destination, stride);
      break;
    }
    case BLOCK_FILL: {
      ValueStream& colours = Stream(STREAM_COLOURS);
      EnsureValues(colours);
      const uint8_t colour = *colours.read_pos++;
      for (uint32_t r = 0; r < 8; ++r) std::memset(destination + r * stride, colour, 8);
      break;
    }
    case BLOCK_INTER: {
      const uint8_t* source = MotionSource(x, y);
      if (!source) break;
      int16_t coefficients[64] = {};
      coefficients[0] = TakeDc(STREAM_INTER_DC);
      kernels.read_coefficients(reader_, coefficients);
      const uint32_t q = ReadBits(reader_, 4);
      kernels.transform_add(coefficients, InterQuant(q), destination, source, stride);
      break;
    }
    case BLOCK_PATTERN:
      BuildPattern(tile);
      kernels.put_block(tile, destination, stride);
      break;
    default:  // BLOCK_RAW
      BuildRaw(tile);
      kernels.put_block(tile, destination, stride);
      break;
  }
  return 8;
}

PlaneResult PlaneDecoder::Run() {
  PlaneResult result{in_.data, 0};
  if (!StreamMemoryFits(in_.stream_sizes, width_)) return result;
  SetUpStreams(streams_, in_.stream_memory, width_, (in_.decode_flags & DECODE_OLD_LAYOUT) != 0);
  StartBitReader(reader_, in_.data, in_.limit);
  ReadStreamTrees(streams_, reader_);

  uint8_t scratch_cell = 0;
  uint32_t map_row_stride = in_.map_row_stride;
  map_row_ = in_.changed_map;
  map_step_ = in_.map_step;
  if (map_step_ == 0 || map_row_ == nullptr) {
    map_row_ = &scratch_cell;
    map_row_stride = 0;
    map_step_ = 0;
  }
  // Block columns to cells: halved for luma (map step 1), as they are for chroma (2), and all to
  // the scratch cell without a map (any column shifted down by 31 is 0).
  cell_shift_ = map_step_ == 1 ? 1 : map_step_ == 0 ? 31 : 0;

  // Whether skipped and moved blocks may wait to be copied in runs: the two planes must not share
  // a byte.
  const size_t plane_bytes = static_cast<size_t>(in_.stride) * (height_ ? height_ - 1 : 0) + width_;
  const uintptr_t reference = reinterpret_cast<uintptr_t>(in_.reference);
  const uintptr_t target = reinterpret_cast<uintptr_t>(in_.target);
  const bool runs =
      height_ != 0 && (reference + plane_bytes <= target || target + plane_bytes <= reference);

  ValueStream& block_types = Stream(STREAM_BLOCK_TYPES);
  for (uint32_t y = 0; y < height_; y += 8) {
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
      const ValueStream& s = Stream(i);
      if (s.read_pos == s.end_pos) ReadStream(streams_, i, reader_);  // only empty ones refill
    }
    AlignOffsetStreams(streams_);
    const size_t row_offset = static_cast<size_t>(y) * in_.stride;
    row_target_ = in_.target + row_offset;
    const uint8_t* const row_reference = in_.reference + row_offset;
    for (uint32_t x = 0; x < width_;) {
      if (AtOrPast(reader_.next_word, in_.limit) || !HasValue(block_types)) {
        x += 8;
        continue;
      }
      // Skipped and moved blocks come in runs of one type: each run is taken at once.
      const uint8_t* types = block_types.read_pos;
      const uint32_t type = *types;
      if (runs && (type == BLOCK_SKIP || type == BLOCK_MOTION)) {
        const size_t left = static_cast<size_t>(block_types.end_pos - types);
        const uint32_t most = static_cast<uint32_t>(std::min<size_t>(left, (width_ - x) / 8));
        const uint32_t count = RepeatCount(types, types, most, Readable(block_types, types));
        block_types.read_pos += count;
        if (type == BLOCK_SKIP) {
          SkipRun(row_reference, x, count);
        } else {
          MotionRun(x, y, count);
        }
        x += 8 * count;
        continue;
      }
      ++block_types.read_pos;
      x += DecodeBlock(type, x, y);
    }
    CopyRun();
    if (map_step_ == 2 || (map_step_ == 1 && (y & 8))) map_row_ += map_row_stride;
  }
  result.end = reader_.next_word;
  result.unchanged_blocks = unchanged_;
  return result;
}

}  // namespace

PlaneResult DecodePlane(const PlaneInput& input) {
  PlaneDecoder decoder(input);
  return decoder.Run();
}

}  // namespace vorn
