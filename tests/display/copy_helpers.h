#pragma once
// Hand-made decoded frames and movie records for the frame-copy tests.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/frame_planes.h"
#include "base/memory.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "display/convert.h"
#include "display/copy.h"

namespace vorn::test {

// One buffer set laid out as the decoder lays it out: luma and alpha `plane_width` bytes apart,
// chroma rows at a stride of the chroma width rounded up to 16.
struct TestFrame {
  uint32_t width, height;
  uint32_t luma_stride, chroma_stride;
  FramePlanes planes{};
  std::vector<uint8_t> luma, cr, cb, alpha;

  TestFrame(uint32_t w, uint32_t h, bool with_alpha = false) : width(w), height(h) {
    planes.buffer_count = 1;
    planes.plane_width = (w + 7) & ~7u;
    planes.plane_height = (h + 7) & ~7u;
    planes.chroma_width = ((w + 1) / 2 + 7) & ~7u;
    planes.chroma_height = ((h + 1) / 2 + 7) & ~7u;
    luma_stride = planes.plane_width;
    chroma_stride = (planes.chroma_width + 15) & ~15u;
    luma.assign(luma_stride * planes.plane_height, 0);
    cr.assign(chroma_stride * planes.chroma_height, 0);
    cb.assign(chroma_stride * planes.chroma_height, 0);
    if (with_alpha) alpha.assign(luma.size(), 0);
    PlaneEntry* b = planes.buffers[0];
    b[PLANE_LUMA] = {1, luma.data(), luma_stride};
    b[PLANE_CHROMA_FIRST] = {1, cr.data(), chroma_stride};
    b[PLANE_CHROMA_SECOND] = {1, cb.data(), chroma_stride};
    b[PLANE_ALPHA] = {with_alpha, with_alpha ? alpha.data() : nullptr, luma_stride};
    // A pattern in which every sample of a plane differs from its neighbours.
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t c = 0; c < w; ++c) {
        Y(r, c) = static_cast<uint8_t>(r * 29 + c * 7 + 3);
        if (with_alpha) A(r, c) = static_cast<uint8_t>(r * 13 + c * 5 + 200);
      }
    }
    for (uint32_t r = 0; r < (h + 1) / 2; ++r) {
      for (uint32_t c = 0; c < (w + 1) / 2; ++c) {
        Cr(r, c) = static_cast<uint8_t>(r * 31 + c * 11 + 100);
        Cb(r, c) = static_cast<uint8_t>(r * 17 + c * 3 + 50);
      }
    }
  }

  void Randomize(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto* plane : {&luma, &cr, &cb, &alpha}) {
      for (uint8_t& v : *plane) v = static_cast<uint8_t>(random());
    }
  }

  uint8_t& Y(uint32_t r, uint32_t c) { return luma[r * luma_stride + c]; }
  uint8_t& A(uint32_t r, uint32_t c) { return alpha[r * luma_stride + c]; }
  uint8_t& Cr(uint32_t r, uint32_t c) { return cr[r * chroma_stride + c]; }
  uint8_t& Cb(uint32_t r, uint32_t c) { return cb[r * chroma_stride + c]; }
  const PlaneEntry* Buffer() const { return planes.buffers[0]; }
};

// A movie record around a TestFrame, as far as copying needs one: no sound, no read-ahead ring
// (preloaded), the frame decoded and current. The block maps it gains are freed with it.
struct TestMovie {
  VornMovie movie{};
  SoundTrack track{};
  uint8_t preload_byte = 0;

  explicit TestMovie(TestFrame& frame) {
    movie.width = movie.decode_width = frame.width;
    movie.height = movie.decode_height = frame.height;
    movie.frame_count = 10;
    movie.current_frame = movie.last_decoded_frame = 1;
    movie.rate_num = 25;
    movie.rate_den = 1;
    movie.late_tolerance = 80;
    movie.planes = &frame.planes;
    movie.has_picture_buffers = 1;
    movie.blocks_per_row = ((frame.width + 15) / 16 + 15) & ~15u;
    movie.block_map_size = ((frame.height + 15) / 16) * movie.blocks_per_row;
    movie.changed_percent = 100;
    movie.tracks = &track;
    track.speed_factor = 0x10000;
    movie.preload = &preload_byte;
  }
  ~TestMovie() {
    if (movie.block_map_b != movie.block_map_a) Free(movie.block_map_b);
    Free(movie.block_map_a);
  }
  TestMovie(const TestMovie&) = delete;
  TestMovie& operator=(const TestMovie&) = delete;

  // Two separate maps, `changed` blocks marked in the shown one (block columns and rows).
  void SetShownBlocks(const std::vector<std::pair<uint32_t, uint32_t>>& changed) {
    EnsureBlockMaps(&movie);
    if (movie.block_map_b == movie.block_map_a) {
      movie.block_map_b = static_cast<uint8_t*>(Allocate(movie.block_map_size + 16));
    }
    std::memset(movie.block_map_a, 0, movie.block_map_size + 16);
    std::memset(movie.block_map_b, 0, movie.block_map_size + 16);
    for (auto [column, row] : changed) movie.block_map_a[row * movie.blocks_per_row + column] = 1;
    movie.shown_block_map = movie.block_map_a;
    movie.decode_block_map = movie.block_map_b;
    movie.changed_percent = 10;
  }
};

// Destination memory with a guard byte value everywhere not written.
inline constexpr uint8_t GUARD = 0xEE;

}  // namespace vorn::test
