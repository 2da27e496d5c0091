#include "core/decode_frame.h"

#include <atomic>

#include "audio/audio_decoder.h"
#include "base/bytes.h"
#include "base/clock.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "video/decode_video.h"

namespace vorn {
namespace {

void AddTime(uint32_t& total, uint32_t milliseconds) {
  std::atomic_ref<uint32_t>(total).fetch_add(milliseconds, std::memory_order_relaxed);
}

void RaiseTo(uint32_t& value, uint32_t candidate) {
  std::atomic_ref<uint32_t> ref(value);
  uint32_t seen = ref.load(std::memory_order_relaxed);
  while (candidate > seen &&
         !ref.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
  }
}

// Place of file track `slot` in the list of decoded tracks, or -1.
int32_t DecodedTrackPosition(const VornMovie* movie, uint32_t slot) {
  if (!movie->open_track_index || !movie->tracks) return -1;
  for (uint32_t i = 0; i < movie->open_track_count; ++i) {
    if (movie->open_track_index[i] == slot) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

int32_t DecodeFrame(VornMovie* movie, uint32_t decode_parts) {
  const uint32_t start_time = Clock();
  const uint8_t* const packet = movie->packet;
  const uint64_t size = packet ? movie->packet_size : 0;

  // The sound packets: one byte count per track slot, then that many bytes. The position is kept
  // as a 64-bit offset so that no count can wrap it back into the packet. A sound packet that
  // runs past the frame packet is handed over only up to the packet's end.
  uint64_t offset = 0;
  for (uint32_t slot = 0; slot < movie->track_count && offset < size; ++slot) {
    const uint32_t count = LoadLE32(packet + offset);
    offset += 4;
    if ((decode_parts & DECODE_PART_OTHER) && count != 0 && offset < size) {
      const int32_t position = DecodedTrackPosition(movie, slot);
      if (position >= 0) {
        const uint64_t available = size - offset;
        const uint32_t length = count < available ? count : static_cast<uint32_t>(available);
        DecodeAudioPacket(packet + offset, length, &movie->tracks[position]);
      }
    }
    offset += count;
  }
  const uint32_t audio_done = Clock();
  AddTime(movie->audio_time, audio_done - start_time);

  bool decoded = false;
  uint32_t percent = 0;
  if (movie->has_picture_buffers && movie->planes && packet && offset <= size) {
    uint32_t flags = movie->flags;
    bool wanted = true;
    if (flags & DECODE_OLD_LAYOUT) {
      // The old layout finds the chroma planes only by decoding luma: all planes or none.
      wanted = (decode_parts & 3) != DECODE_PART_LUMA;
    } else {
      if (!(decode_parts & DECODE_PART_LUMA)) flags |= DECODE_NO_LUMA;
      if (!(decode_parts & DECODE_PART_OTHER)) flags = (flags & ~DECODE_ALPHA) | DECODE_NO_CHROMA;
    }
    if (wanted) {
      percent = DecodeVideo(movie->decoder_sizes, *movie->planes, movie->decode_block_map,
                            movie->blocks_per_row, packet + offset, packet + size, flags,
                            movie->video_flags);
      decoded = true;
    }
  }
  AddTime(movie->video_time, Clock() - audio_done);
  if (decoded) RaiseTo(movie->accumulated_changed_percent, percent);
  return 1;
}

}  // namespace vorn
