// Feeds arbitrary bytes to the picture decoder as a video packet. Byte 0 picks the picture size
// (width and height classes); byte 1 the layout and flags: old layout, alpha in the header and in
// the decode flags, no chroma, no luma, one frame buffer, a changed-block map, which buffer is
// current. The rest is the packet, copied so that exactly 4 readable bytes follow it.
//
// With VORN_FUZZ_WRITE_SEEDS=<directory> the first call writes seed inputs there: random pictures
// of the picture writer for a few shapes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/frame_planes.h"
#include "encode/picture_writer.h"
#include "support/picture_generator.h"
#include "video/decode_video.h"

namespace {

constexpr uint32_t kWidths[8] = {8, 16, 24, 40, 72, 136, 9, 33};
constexpr uint32_t kHeights[4] = {8, 16, 24, 40};

enum : uint8_t {
  kOldLayout = 1,
  kAlpha = 2,
  kNoChroma = 4,
  kNoLuma = 8,
  kOneBuffer = 16,
  kWithMap = 32,
  kCurrentOne = 64,
};

void WriteSeeds(const char* directory) {
  for (uint32_t shape = 0; shape < 32; ++shape) {
    const uint8_t size_byte = static_cast<uint8_t>(shape % 8 | (shape / 8) << 3);
    const uint8_t flags = static_cast<uint8_t>(
        (shape & 1 ? kOldLayout : 0) | (shape & 2 ? kAlpha : 0) | (shape & 4 ? kWithMap : 0));
    vorn::RandomPictureSpec spec;
    spec.width = kWidths[size_byte & 7];
    spec.height = kHeights[size_byte >> 3 & 3];
    spec.old_layout = flags & kOldLayout;
    spec.has_alpha = flags & kAlpha;
    const vorn::PictureWriteResult r =
        vorn::WritePicture(vorn::RandomPicture(spec, shape + 1), vorn::RandomWriteOptions(shape));
    if (!r.error.empty()) continue;
    const std::string name = std::string(directory) + "/seed_video_" + std::to_string(shape);
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fputc(size_byte, f);
      std::fputc(flags, f);
      std::fwrite(r.bytes.data(), 1, r.bytes.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  static const bool seeded = [] {
    if (const char* directory = std::getenv("VORN_FUZZ_WRITE_SEEDS")) WriteSeeds(directory);
    return true;
  }();
  (void)seeded;
  if (size < 2) return 0;
  const uint32_t width = kWidths[data[0] & 7];
  const uint32_t height = kHeights[data[0] >> 3 & 3];
  const uint8_t options = data[1];

  FramePlanes planes;
  planes.buffer_count = options & kOneBuffer ? 1 : 2;
  planes.plane_width = (width + 7) & ~7u;
  planes.plane_height = (height + 7) & ~7u;
  planes.chroma_width = ((width + 1) / 2 + 7) & ~7u;
  planes.chroma_height = ((height + 1) / 2 + 7) & ~7u;
  planes.current = options & kCurrentOne && !(options & kOneBuffer) ? 1 : 0;
  std::vector<std::unique_ptr<uint8_t[]>> memory;
  for (uint32_t b = 0; b < planes.buffer_count; ++b) {
    for (int p = 0; p < 4; ++p) {
      const bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
      const uint32_t stride = chroma ? (planes.chroma_width + 15) & ~15u : planes.plane_width;
      const size_t bytes = size_t{stride} * (chroma ? planes.chroma_height : planes.plane_height);
      memory.emplace_back(new uint8_t[bytes]);
      std::memset(memory.back().get(), 0x80, bytes);
      planes.buffers[b][p] = {1, memory.back().get(), stride};
    }
  }
  const uint32_t map_columns = (planes.plane_width + 15) / 16;
  std::vector<uint8_t> map(map_columns * ((planes.plane_height + 15) / 16));

  const size_t length = size - 2;
  std::unique_ptr<uint8_t[]> packet(new uint8_t[length + 4]);
  if (length) std::memcpy(packet.get(), data + 2, length);
  std::memset(packet.get() + length, 0, 4);

  const uint32_t flags =
      (options & kOldLayout ? DECODE_OLD_LAYOUT : 0) | (options & kAlpha ? DECODE_ALPHA : 0) |
      (options & kNoChroma ? DECODE_NO_CHROMA : 0) | (options & kNoLuma ? DECODE_NO_LUMA : 0);
  const uint32_t percent = DecodeVideo(
      ComputeStreamSizes(planes.plane_width), planes, options & kWithMap ? map.data() : nullptr,
      map_columns, packet.get(), packet.get() + length, flags, options & kAlpha ? VIDEO_ALPHA : 0);
  if (percent > 100) std::abort();
  for (uint8_t cell : map) {
    if (cell > 1) std::abort();
  }
  return 0;
}
