#pragma once
#include <cstddef>
#include <cstdint>

#include "base/flags.h"
#include "base/frame_planes.h"
#include "base/last_error.h"
#include "io/reader.h"
#include "io/service.h"
#include "sound/sound_track.h"
#include "video/stream_sizes.h"

namespace vorn {

inline constexpr uint32_t MAX_PENDING_TRACKS = 32;

// Packet buffer and preload slack: every packet is followed by readable bytes.
inline constexpr uint32_t PACKET_SLACK = 1024;

// A reader open operation: OpenReader or an application's replacement that fills the same table.
using ReaderOpenFn = int32_t (*)(VornReader* reader, const void* source, uint32_t flags);

struct DirtyRect {
  int32_t x, y, width, height;
};

// The open movie. One allocation per movie holds this record followed by its history rings,
// sound track records, opened-track list and (unless the movie lies in memory) its frame index
// and track tables. Fields in this order; all times are milliseconds of Clock().
struct VornMovie {
  uint32_t width, height;  // displayed size (after display-option doubling)
  uint32_t frame_count;
  int32_t current_frame;  // frame whose packet is loaded (from 1); -1 during open
  int32_t last_completed_frame;
  uint32_t rate_num, rate_den;  // effective frame rate; 0/0 = as fast as possible
  uint32_t end_of_input;        // the reader failed: no more decoding
  uint32_t flags;               // movie flags
  uint32_t video_flags;         // the header's word, for the picture decoder
  uint32_t size_minus_8;
  uint32_t changed_percent;
  DirtyRect dirty_rect[8];
  int32_t dirty_rect_count;
  FramePlanes* planes;
  uint8_t* block_map_a;
  uint32_t blocks_per_row;
  uint32_t block_map_size;
  uint8_t* block_map_b;
  uint8_t* decode_block_map;
  uint8_t* shown_block_map;
  uint32_t largest_frame, index_capacity, track_count;
  uint32_t read_estimate;
  uint32_t read_estimate_frame;
  uint32_t paused;
  uint32_t app_job_a, app_job_b;
  uint32_t sound_running;
  uint32_t has_picture_buffers;
  const uint8_t* packet;
  uint32_t packet_size;
  uint32_t packet_offset;
  uint32_t packet_is_key;
  uint32_t keep_block_map;
  uint32_t open_track_count;
  SoundTrack* tracks;          // at least one record, even without sound
  uint32_t* open_track_index;  // file-order index of each opened track
  StreamSizes decoder_sizes;
  uint32_t accumulated_changed_percent;
  const uint8_t* preload;  // the first frame's bytes in memory, or null when streaming
  // A movie in the caller's memory has no readable bytes after its end, while the decoders may
  // look a few bytes past a packet: the packets that end that close to the movie's end are read
  // from this copy of the movie's last bytes, followed by zeros (as the slack after the packets
  // in the program's own buffers). Null when no copy is needed.
  uint8_t* memory_tail;
  uint32_t memory_tail_offset;  // the file offset of the copy's first byte
  const uint32_t* frame_index;  // index_capacity + 1 entries
  VornReader reader;
  ServiceClient io_client;
  uint8_t* ring_memory;
  uint32_t ring_allocation;
  uint32_t decode_width, decode_height;  // undoubled picture size
  const uint32_t* track_tables[3];       // TABLE_BUFFER_HINT, TABLE_FORMAT, TABLE_ID
  uint32_t decoded_count;
  uint32_t first_completion_time;
  uint32_t copy_start_time;  // 0xFFFFFFFF right after a decode completes; 0 when no period is open
  uint32_t timing_base_time, timing_base_count, late_tolerance;
  uint32_t slowest_time, slowest_frame, second_slowest_time, second_slowest_frame;
  uint32_t memory_total;
  uint32_t video_time, audio_time, blit_time;
  uint32_t open_time;
  uint32_t file_rate_num, file_rate_den;
  uint32_t history_length;  // r: the file's frames per second, at least 1
  uint32_t history_pos;
  uint32_t* history_completion_time;
  uint32_t* history_audio_time;
  uint32_t* history_video_time;
  uint32_t* history_blit_time;
  uint32_t* history_call_time;
  uint32_t* history_idle_read_time;
  uint32_t* history_background_read_time;
  uint32_t last_copy_flags;
  int32_t last_decoded_frame;
  uint32_t previous_completion_time;
  uint32_t loop_start_time, resync_request;
  uint32_t sound_skips, frame_disposition, very_late, skipped_blits, consecutive_skips,
      paused_offset;
  ServiceClient sound_client;
  uint32_t all_key_frames;
  void* plane_allocation;

  // Implementation words beyond the shared record.
  uint8_t* packet_buffer;         // streaming: largest_frame + PACKET_SLACK bytes
  void* ring_group;               // streaming: the allocation holding packet buffer and ring
  ServiceThread* io_service;      // the input service the io_client joined, or null
  ServiceThread* sound_service;   // the sound service the sound_client joined, or null
  uint32_t selected_track_count;  // tracks chosen by id into open_track_index, before opening
  uint32_t key_frame_count;       // frames whose index entry has the key bit
  uint32_t revision;              // the header's revision letter
};

// The sound drivers read the movie's length at fixed places.
static_assert(offsetof(VornMovie, frame_count) == MOVIE_FRAME_COUNT_OFFSET);
static_assert(offsetof(VornMovie, rate_num) == MOVIE_RATE_NUM_OFFSET);
static_assert(offsetof(VornMovie, rate_den) == MOVIE_RATE_DEN_OFFSET);

// Opens a movie from a file name, from a borrowed file handle positioned at the movie's first
// byte (OPEN_FROM_HANDLE; `source` points at a platform::FileHandle), or from a complete movie in
// memory (OPEN_FROM_MEMORY; `source` is its first byte). Returns null on failure with the reason
// in LastError().
VornMovie* OpenMovie(const void* source, uint32_t flags);
// GroupCommit(object_size) (base/memory.h) after adding object_size + GroupTotal() to the movie's
// memory_total.
void* MovieAllocate(VornMovie* movie, uint32_t object_size);

// Releases everything the movie owns; null is ignored. Each block map (block_map_a, block_map_b)
// is expected to be an allocation of its own.
void CloseMovie(VornMovie* movie);

// Pending open settings, consumed (and reset) by the next open whose flags ask for them.
// SetOpenFrameRate(0xFFFFFFFF, ...) clears the pending rate.
void SetOpenFrameRate(uint32_t num, uint32_t den);
// Up to MAX_PENDING_TRACKS ids (more are ignored); a count of 0 selects no track.
void SetOpenTracks(uint32_t count, const uint32_t* ids);
void SetOpenReadBufferSize(uint32_t bytes);        // 0xFFFFFFFF clears it
void SetOpenReadSpeed(uint32_t bytes_per_second);  // 0xFFFFFFFF clears it
void SetOpenReader(ReaderOpenFn open);             // null clears it
using CloseHookFn = void (*)(VornMovie* movie);
void SetCloseHook(CloseHookFn hook);

// Hands the sound driver entry to the core; 1 if a SoundOpenTrack is available afterwards.
int32_t SelectSoundDriver(SoundSystemEntry entry);

// Pending settings as they stand (for tests and tools).
struct PendingSettings {
  uint32_t rate_num, rate_den;
  uint32_t track_count;
  uint32_t track_ids[MAX_PENDING_TRACKS];
  uint32_t read_buffer_size;
  uint32_t read_speed;
  ReaderOpenFn reader_open;
};
PendingSettings CurrentPendingSettings();
SoundOpenTrackFn CurrentSoundOpenTrack();

// Chooses the file tracks for the requested ids: for each id in order, the first file track with
// that id. Writes file-order indexes to `selected` (room for `id_count`); returns their count.
uint32_t SelectTracks(const uint32_t* ids, uint32_t id_count, const uint32_t* file_ids,
                      uint32_t file_track_count, uint32_t* selected);

// Loads frame n's packet (from 1; 0 counts as 1): its offset, size and key bit from the index,
// the bytes from the preload or through the reader into the packet buffer. Returns 0 when the
// packet could not be read completely (the rest of the buffer is cleared).
int32_t ReadFramePacket(VornMovie* movie, uint32_t n);

}  // namespace vorn
