#include "video/decode_video.h"

#include <cstring>

#include "video/bit_reader.h"
#include "video/plane_decoder.h"

namespace vorn {
namespace {

// The widest plane the movie format allows (width <= 32767, rounded up to a multiple of 8). Wider
// planes are not decoded, which bounds the stream memory taken from the stack.
constexpr uint32_t kWidestPlane = 32768;

constexpr uint32_t kNoCount = 0xFFFFFFFFu;

inline uintptr_t Address(const uint8_t* p) {
  return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

uint32_t DecodeVideo(const StreamSizes& sizes, const FramePlanes& planes, uint8_t* changed_map,
                     uint32_t map_row_stride, const uint8_t* packet_start,
                     const uint8_t* packet_end, uint32_t decode_flags, uint32_t header_flags) {
  const uint32_t blocks = (planes.plane_width * planes.plane_height) >> 6;
  if (blocks == 0 || planes.plane_width > kWidestPlane || planes.chroma_width > kWidestPlane) {
    return 0;
  }

  // Stream memory from the stack, 16-byte aligned and cleared, so that values taken from a stream
  // that has none are the same on every run. Each stream gets at least what the widest plane of
  // this frame needs, whatever `sizes` says.
  const StreamSizes needed = ComputeStreamSizes(planes.plane_width);
  StreamSizes used;
  uint32_t total = 0;
  for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
    uint32_t bytes = needed.bytes[i];
    if (sizes.bytes[i] > bytes && sizes.bytes[i] <= ComputeStreamSizes(kWidestPlane).bytes[i]) {
      bytes = sizes.bytes[i];
    }
    used.bytes[i] = bytes;
    total += (bytes + 15) & ~15u;
  }
  uint8_t* raw = static_cast<uint8_t*>(__builtin_alloca(total + 15));
  uint8_t* memory = reinterpret_cast<uint8_t*>((Address(raw) + 15) & ~uintptr_t{15});
  std::memset(memory, 0, total);

  PlaneInput input;
  input.stream_sizes = used;
  for (uint32_t i = 0, offset = 0; i < STREAM_COUNT; ++i) {
    input.stream_memory[i] = memory + offset;
    offset += (used.bytes[i] + 15) & ~15u;
  }
  const uint8_t* limit = packet_end + 4;
  input.limit = limit;
  input.decode_flags = decode_flags;
  const bool old_layout = (decode_flags & DECODE_OLD_LAYOUT) != 0;

  auto in_packet = [&](uintptr_t p) { return p >= Address(packet_start) && p < Address(limit); };

  uint8_t scratch_cell = 0;
  const bool has_map = changed_map != nullptr;

  const uint32_t reference = planes.current & 1;
  const uint32_t other = reference ^ 1;
  const uint32_t target = planes.buffers[other][PLANE_LUMA].pixels ? other : reference;

  // Decodes one plane from `data`; false when either buffer lacks the plane.
  auto decode_plane = [&](PlaneIndex plane, uint32_t width, uint32_t height, const uint8_t* data,
                          uint32_t map_step, PlaneResult* result) {
    const PlaneEntry& ref = planes.buffers[reference][plane];
    const PlaneEntry& out = planes.buffers[target][plane];
    if (!ref.pixels || !out.pixels) return false;
    input.reference = ref.pixels;
    input.target = out.pixels;
    input.width = width;
    input.height = height;
    input.stride = ref.stride;
    input.data = data;
    input.changed_map = has_map ? changed_map : &scratch_cell;
    input.map_row_stride = has_map ? map_row_stride : 0;
    input.map_step = has_map ? map_step : 0;
    *result = DecodePlane(input);
    return true;
  };

  uint32_t least = kNoCount;
  auto keep_least = [&](uint32_t count) {
    if (count < least) least = count;
  };

  uintptr_t luma_start = Address(packet_start);
  bool go_on = true;
  if (header_flags & VIDEO_ALPHA) {
    if ((decode_flags & DECODE_ALPHA) && in_packet(Address(packet_start) + 4)) {
      PlaneResult r;
      if (decode_plane(PLANE_ALPHA, planes.plane_width, planes.plane_height, packet_start + 4, 1,
                       &r)) {
        keep_least(r.unchanged_blocks);
      }
    }
    const uint32_t alpha_size = LoadWord(packet_start, limit);
    luma_start = Address(packet_start) + alpha_size;
    if (luma_start < Address(packet_start)) go_on = false;  // wrapped around
  }

  // Start of the first chroma plane; 0 when it is not known.
  uintptr_t chroma_start = 0;
  if (go_on && in_packet(luma_start)) {
    const uint8_t* luma = packet_start + (luma_start - Address(packet_start));
    const uint8_t* luma_bits = luma;
    if (!old_layout) {
      const uint32_t luma_size = LoadWord(luma, limit);
      luma_bits = luma + 4;
      chroma_start = luma_start + luma_size;
      if (chroma_start < luma_start) chroma_start = 0;  // wrapped around
    }
    if (!(decode_flags & DECODE_NO_LUMA)) {
      PlaneResult r;
      if (decode_plane(PLANE_LUMA, planes.plane_width, planes.plane_height, luma_bits, 1, &r)) {
        keep_least(r.unchanged_blocks);
        if (old_layout) chroma_start = Address(r.end);
      }
    }
  }

  if (!(decode_flags & DECODE_NO_CHROMA) && chroma_start != 0 && in_packet(chroma_start)) {
    PlaneResult r;
    const uint8_t* first = packet_start + (chroma_start - Address(packet_start));
    if (decode_plane(PLANE_CHROMA_FIRST, planes.chroma_width, planes.chroma_height, first, 2, &r)) {
      keep_least(4 * r.unchanged_blocks);
      if (in_packet(Address(r.end)) && decode_plane(PLANE_CHROMA_SECOND, planes.chroma_width,
                                                    planes.chroma_height, r.end, 2, &r)) {
        keep_least(4 * r.unchanged_blocks);
      }
    }
  }

  // No MMX state to clear: the decoder uses no MMX instructions.
  // A call that decoded no plane changed nothing; a chroma-only call on a tiny picture can count
  // more unchanged (chroma x 4) than there are luma blocks. Both stay within 0..100.
  if (least > blocks) least = blocks;
  return ((blocks - least) * 100u) / blocks;
}

}  // namespace vorn
