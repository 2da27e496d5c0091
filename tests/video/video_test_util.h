#pragma once
// Helpers for the picture decoder tests: packets with exactly 4 readable bytes after their end
// (so the address sanitizer catches any read beyond them) and plane bitstreams built field by
// field with the BitWriter.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/frame_planes.h"
#include "encode/bit_writer.h"
#include "support/stream_memory.h"
#include "video/bit_reader.h"
#include "video/decode_video.h"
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

// Frame buffers for a movie `width` x `height`, filled with a per-buffer, per-plane byte.
class Frames {
 public:
  Frames(uint32_t width, uint32_t height, uint32_t buffer_count, bool alpha) {
    planes.buffer_count = buffer_count;
    planes.plane_width = (width + 7) & ~7u;
    planes.plane_height = (height + 7) & ~7u;
    planes.chroma_width = (((width + 1) / 2) + 7) & ~7u;
    planes.chroma_height = (((height + 1) / 2) + 7) & ~7u;
    for (uint32_t b = 0; b < buffer_count; ++b) {
      for (int p = 0; p < 4; ++p) {
        if (p == PLANE_ALPHA && !alpha) continue;
        const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
        const uint32_t stride = chroma ? (planes.chroma_width + 15) & ~15u : planes.plane_width;
        const uint32_t rows = chroma ? planes.chroma_height : planes.plane_height;
        storage_.emplace_back(size_t{stride} * rows, Fill(b, p));
        planes.buffers[b][p] = {1, storage_.back().data(), stride};
      }
    }
    map_columns = (planes.plane_width + 15) / 16;
    map.assign(map_columns * ((planes.plane_height + 15) / 16), 0);
  }
  static uint8_t Fill(uint32_t buffer, int plane) {
    return static_cast<uint8_t>(0x10 * (buffer + 1) + plane);
  }
  // True when every pixel of plane `p` in buffer `b` (inside the plane's size) equals v.
  bool PlaneIs(uint32_t b, int p, uint8_t v) const {
    const PlaneEntry& e = planes.buffers[b][p];
    const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
    const uint32_t w = chroma ? planes.chroma_width : planes.plane_width;
    const uint32_t h = chroma ? planes.chroma_height : planes.plane_height;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        if (e.pixels[size_t{y} * e.stride + x] != v) return false;
      }
    }
    return true;
  }
  uint32_t Decode(const Packet& packet, uint32_t flags, uint32_t header_flags, bool with_map) {
    return DecodeVideo(ComputeStreamSizes(planes.plane_width), planes,
                       with_map ? map.data() : nullptr, map_columns, packet.start(), packet.end(),
                       flags, header_flags);
  }

  FramePlanes planes;
  std::vector<uint8_t> map;
  uint32_t map_columns = 0;

 private:
  std::vector<std::vector<uint8_t>> storage_;
};

// A plane of skip (0) and fill (6) blocks, their types repeating `cycle`; fills use `colour`.
inline std::vector<uint8_t> CyclePlane(uint32_t width, uint32_t height,
                                       const std::vector<uint32_t>& cycle, uint8_t colour) {
  const uint32_t blocks = (width / 8) * (height / 8);
  PlaneBits b(width);
  b.Trees();
  std::vector<uint32_t> types;
  uint32_t fills = 0;
  for (uint32_t i = 0; i < blocks; ++i) {
    types.push_back(cycle[i % cycle.size()]);
    if (types.back() == 6) ++fills;
  }
  b.Codes(STREAM_BLOCK_TYPES, types);
  b.End(STREAM_SUBBLOCK_TYPES);
  if (fills) {
    b.Count(STREAM_COLOURS, fills).w.WriteBit(1);
    b.w.WriteBits(colour >> 4, 4);
    b.w.WriteBits(colour & 15, 4);
  } else {
    b.End(STREAM_COLOURS);
  }
  for (uint32_t s = STREAM_PATTERNS; s < STREAM_COUNT; ++s) b.End(s);
  return b.Bytes();
}

inline std::vector<uint8_t> UniformPlane(uint32_t width, uint32_t height, uint32_t type,
                                         uint8_t colour) {
  return CyclePlane(width, height, {type}, colour);
}

inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
  out.insert(out.end(), part.begin(), part.end());
}

inline void AppendWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Layout {
  bool old_layout;
  bool alpha;
};

// A video packet with uniform fill planes: alpha 0xA0, luma 0x70, chroma 0xC1 and 0xC2.
inline std::vector<uint8_t> FillPacket(const FramePlanes& p, Layout layout) {
  std::vector<uint8_t> out;
  if (layout.alpha) {
    const std::vector<uint8_t> alpha = UniformPlane(p.plane_width, p.plane_height, 6, 0xA0);
    AppendWord(out, static_cast<uint32_t>(4 + alpha.size()));
    Append(out, alpha);
  }
  const std::vector<uint8_t> luma = UniformPlane(p.plane_width, p.plane_height, 6, 0x70);
  if (!layout.old_layout) AppendWord(out, static_cast<uint32_t>(4 + luma.size()));
  Append(out, luma);
  Append(out, UniformPlane(p.chroma_width, p.chroma_height, 6, 0xC1));
  Append(out, UniformPlane(p.chroma_width, p.chroma_height, 6, 0xC2));
  return out;
}

}  // namespace vorn::test
