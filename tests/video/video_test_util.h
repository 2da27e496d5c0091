#pragma once
// Helpers for the picture decoder tests: packets with exactly 4 readable bytes after their end
// (so the address sanitizer catches any read beyond them) and plane bitstreams built field by
// field with the BitWriter.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/writer/bit_writer.h"
#include "video/bit_reader.h"
#include "video/value_streams.h"

namespace vorn::test {

// A packet in its own heap block: the bytes, then 4 readable padding bytes, nothing more.
class Packet {
 public:
  explicit Packet(const std::vector<uint8_t>& bytes, uint8_t padding = 0)
      : size_(bytes.size()), data_(new uint8_t[bytes.size() + 4]) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    std::memset(data_.get() + size_, padding, 4);
  }
  const uint8_t* start() const { return data_.get(); }
  const uint8_t* end() const { return data_.get() + size_; }
  const uint8_t* limit() const { return end() + 4; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> data_;
};

inline BitReader ReaderOver(const Packet& p) {
  BitReader r;
  StartBitReader(r, p.start(), p.limit());
  return r;
}

// Writes a plane's bitstream for tests. All trees use table 0 unless set otherwise, so a code of
// value v is the 4-bit field v.
class PlaneBits {
 public:
  explicit PlaneBits(uint32_t width) : limits_(ComputeStreamLimits(width)) {}

  // The 23 trees (block_types, subblock_types, 16 colour high trees, colours, patterns,
  // x_offsets, y_offsets, runs), all table 0.
  PlaneBits& Trees() {
    for (int i = 0; i < 23; ++i) w.WriteBits(0, 4);
    return *this;
  }
  // A single tree: table 0 (identity), or `table` with an explicit list of sent values.
  PlaneBits& IdentityTree() {
    w.WriteBits(0, 4);
    return *this;
  }
  PlaneBits& ListTree(uint32_t table, const std::vector<uint32_t>& sent) {
    w.WriteBits(table, 4);
    w.WriteBit(1);
    w.WriteBits(static_cast<uint32_t>(sent.size() - 1), 3);
    for (uint32_t v : sent) w.WriteBits(v, 4);
    return *this;
  }
  // Batch-size field of a stream.
  PlaneBits& Count(uint32_t stream, uint32_t n) {
    w.WriteBits(n, limits_.count_bits[stream]);
    return *this;
  }
  PlaneBits& End(uint32_t stream) { return Count(stream, 0); }
  // A batch of explicit values for block_types, subblock_types or runs (codes, no run codes).
  PlaneBits& Codes(uint32_t stream, const std::vector<uint32_t>& values) {
    Count(stream, static_cast<uint32_t>(values.size()));
    w.WriteBit(0);
    for (uint32_t v : values) w.WriteBits(v, 4);
    return *this;
  }
  // A filled batch of n copies of v (block_types, subblock_types, runs).
  PlaneBits& Fill(uint32_t stream, uint32_t n, uint32_t v) {
    Count(stream, n);
    w.WriteBit(1);
    w.WriteBits(v, 4);
    return *this;
  }
  // A colours batch of explicit bytes (identity trees: high nibble, then low nibble).
  PlaneBits& Colours(const std::vector<uint8_t>& values) {
    Count(STREAM_COLOURS, static_cast<uint32_t>(values.size()));
    w.WriteBit(0);
    for (uint8_t v : values) {
      w.WriteBits(v >> 4, 4);
      w.WriteBits(v & 15, 4);
    }
    return *this;
  }
  PlaneBits& Patterns(const std::vector<uint8_t>& values) {
    Count(STREAM_PATTERNS, static_cast<uint32_t>(values.size()));
    for (uint8_t v : values) {
      w.WriteBits(v & 15, 4);
      w.WriteBits(v >> 4, 4);
    }
    return *this;
  }
  // An x_offsets or y_offsets batch of explicit values -15..15.
  PlaneBits& Offsets(uint32_t stream, const std::vector<int>& values) {
    Count(stream, static_cast<uint32_t>(values.size()));
    w.WriteBit(0);
    for (int v : values) {
      w.WriteBits(static_cast<uint32_t>(v < 0 ? -v : v), 4);
      if (v != 0) w.WriteBit(v < 0 ? 1 : 0);
    }
    return *this;
  }
  // A DC batch: the start value, then one group per 8 values with a common delta width of 15.
  PlaneBits& Dc(uint32_t stream, const std::vector<int>& values) {
    Count(stream, static_cast<uint32_t>(values.size()));
    const bool is_signed = stream == STREAM_INTER_DC;
    if (is_signed) {
      w.WriteBits(static_cast<uint32_t>(values[0] < 0 ? -values[0] : values[0]), 10);
      if (values[0] != 0) w.WriteBit(values[0] < 0 ? 1 : 0);
    } else {
      w.WriteBits(static_cast<uint32_t>(values[0]), 11);
    }
    for (size_t i = 1; i < values.size(); ++i) {
      if ((i - 1) % 8 == 0) w.WriteBits(15, 4);
      const int d = values[i] - values[i - 1];
      w.WriteBits(static_cast<uint32_t>(d < 0 ? -d : d), 15);
      if (d != 0) w.WriteBit(d < 0 ? 1 : 0);
    }
    return *this;
  }
  // Ends every stream in `streams`.
  PlaneBits& EndAll(std::initializer_list<uint32_t> streams) {
    for (uint32_t s : streams) End(s);
    return *this;
  }

  std::vector<uint8_t> Bytes() const { return w.Bytes(); }

  BitWriter w;

 private:
  StreamLimits limits_;
};

}  // namespace vorn::test
