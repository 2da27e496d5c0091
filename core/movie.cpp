#include "core/movie.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/clock.h"
#include "base/format.h"
#include "base/memory.h"
#include "core/frame_planes.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "platform/time.h"

namespace vorn {

// The open passes its flags on to the reader, which knows the borrowed-handle bit by its own name.
static_assert(READER_FROM_HANDLE == OPEN_FROM_HANDLE);

static_assert(std::endian::native == std::endian::little,
              "track tables and the frame index are used in place as little-endian words");

namespace {

inline constexpr uint32_t UNSET = 0xFFFFFFFFu;
inline constexpr uint32_t SPEED_ONE = 0x10000;      // 1.0 in 16.16
inline constexpr uint32_t PACKET_CLEAR_AFTER = 16;  // zeroed bytes after a packet read from file
// The most bytes the seven history rings of one movie may take together (64 MiB).
inline constexpr uint64_t MOST_HISTORY_BYTES = uint64_t{64} << 20;

PendingSettings InitialPending() {
  PendingSettings p{};
  p.rate_num = UNSET;
  p.rate_den = 0;
  p.track_count = 1;
  p.track_ids[0] = 0;
  p.read_buffer_size = UNSET;
  p.read_speed = UNSET;
  p.reader_open = nullptr;
  return p;
}

PendingSettings g_pending = InitialPending();
CloseHookFn g_close_hook = nullptr;
SoundSystemEntry g_sound_entry = nullptr;
SoundOpenTrackFn g_sound_open = nullptr;
ServiceThread* g_input_service = nullptr;

void ResetPendingTracks() {
  g_pending.track_count = 1;
  g_pending.track_ids[0] = 0;
}

// The reader's ownership hooks, bound to the movie's input client mutex. A client without a mutex
// (no input service) makes them succeed at once.
void MovieReaderLock(VornReader* reader) {
  LockClient(&reader->owner->io_client);
}
int32_t MovieReaderTryLock(VornReader* reader) {
  return TryClientLock(&reader->owner->io_client);
}
void MovieReaderUnlock(VornReader* reader) {
  UnlockClient(&reader->owner->io_client);
}
void MovieReaderYield(VornReader*) {
  platform::SleepMs(0);
}

// Everything OpenMovie may have to undo when a later step fails.
struct OpenState {
  VornMovie* image;          // the record being built (on the stack, later the allocation)
  bool reader_open = false;  // the reader must be closed
  bool from_memory = false;
  VornMovie* movie = nullptr;  // the allocated record
  void* preload_block = nullptr;
};

VornMovie* FailOpen(OpenState& s, const char* text) {
  VornMovie* m = s.movie ? s.movie : s.image;
  if (s.reader_open && m->reader.CloseReader) m->reader.CloseReader(&m->reader);
  if (s.movie) {
    Free(s.preload_block);
    Free(s.movie->memory_tail);
    Free(s.movie->ring_group);
    Free(s.movie->plane_allocation);
    std::memset(static_cast<void*>(s.movie), 0, sizeof(VornMovie));
    Free(s.movie);
  }
  SetLastError(text);
  return nullptr;
}

}  // namespace

// ---- process-wide settings ----

void SetOpenFrameRate(uint32_t num, uint32_t den) {
  g_pending.rate_num = num;
  g_pending.rate_den = den;
}

void SetOpenTracks(uint32_t count, const uint32_t* ids) {
  if (count > MAX_PENDING_TRACKS) count = MAX_PENDING_TRACKS;
  if (!ids) count = 0;
  g_pending.track_count = count;
  for (uint32_t i = 0; i < count; ++i) g_pending.track_ids[i] = ids[i];
}

void SetOpenReadBufferSize(uint32_t bytes) {
  g_pending.read_buffer_size = bytes;
}

void SetOpenReadSpeed(uint32_t bytes_per_second) {
  g_pending.read_speed = bytes_per_second;
}

void SetOpenReader(ReaderOpenFn open) {
  g_pending.reader_open = open;
}

void SetCloseHook(CloseHookFn hook) {
  g_close_hook = hook;
}

PendingSettings CurrentPendingSettings() {
  return g_pending;
}

SoundOpenTrackFn CurrentSoundOpenTrack() {
  return g_sound_open;
}

int32_t SelectSoundDriver(SoundSystemEntry entry) {
  // Drivers cannot be swapped under tracks that are playing on the old one.
  if (g_sound_entry && entry != g_sound_entry && OpenSoundTrackCount() > 0) return 0;
  g_sound_entry = entry;
  if (entry) {
    const SoundOpenTrackFn open = entry(nullptr);
    if (open) g_sound_open = open;
  }
  return g_sound_open ? 1 : 0;
}

void* MovieAllocate(VornMovie* movie, uint32_t object_size) {
  movie->memory_total += object_size + GroupTotal();
  return GroupCommit(object_size);
}

uint32_t SelectTracks(const uint32_t* ids, uint32_t id_count, const uint32_t* file_ids,
                      uint32_t file_track_count, uint32_t* selected) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < id_count; ++i) {
    for (uint32_t t = 0; t < file_track_count; ++t) {
      if (file_ids[t] == ids[i]) {
        selected[count++] = t;
        break;
      }
    }
  }
  return count;
}

int32_t ReadFramePacket(VornMovie* movie, uint32_t n) {
  if (n == 0) n = 1;
  if (n > movie->frame_count) return 0;
  const uint32_t i = n - 1;
  const uint32_t* index = movie->frame_index;
  movie->packet_offset = index[i] & INDEX_OFFSET_MASK;
  movie->packet_is_key = index[i] & INDEX_KEY;
  movie->packet_size = (index[i + 1] & INDEX_OFFSET_MASK) - movie->packet_offset;
  if (movie->memory_tail && movie->packet_offset >= movie->memory_tail_offset) {
    movie->packet = movie->memory_tail + (movie->packet_offset - movie->memory_tail_offset);
    return 1;
  }
  if (movie->preload) {
    movie->packet = movie->preload - (index[0] & INDEX_OFFSET_MASK) + movie->packet_offset;
    return 1;
  }
  VornReader* reader = &movie->reader;
  const uint32_t got = reader->ReadBuffered(reader, i, movie->packet_offset, movie->packet_buffer,
                                            movie->packet_size);
  // The decoders may look a few bytes past the packet: those bytes, and whatever a short read
  // left out, are cleared so that decoding never depends on an earlier frame's leftovers.
  const uint32_t kept = got < movie->packet_size ? got : movie->packet_size;
  std::memset(movie->packet_buffer + kept, 0, movie->packet_size - kept + PACKET_CLEAR_AFTER);
  movie->packet = movie->packet_buffer;
  return got >= movie->packet_size ? 1 : 0;
}

// ---- OpenMovie ----

VornMovie* OpenMovie(const void* source, uint32_t flags) {
  if (!(flags & OPEN_PENDING_TRACKS)) ResetPendingTracks();

  VornMovie image;
  std::memset(static_cast<void*>(&image), 0, sizeof image);
  const uint32_t start = Clock();
  SetLastError("");
  OpenState s;
  s.image = &image;
  s.from_memory = (flags & OPEN_FROM_MEMORY) != 0;
  const uint8_t* memory = static_cast<const uint8_t*>(source);

  // Header.
  uint8_t header_bytes[HEADER_SIZE];
  uint32_t header_read = 0;
  if (s.from_memory) {
    if (!memory) return FailOpen(s, ERROR_OPENING_FILE);
    std::memcpy(header_bytes, memory, HEADER_SIZE);
    header_read = HEADER_SIZE;
  } else {
    ReaderOpenFn open = OpenReader;
    if ((flags & OPEN_PENDING_READER) && g_pending.reader_open) open = g_pending.reader_open;
    g_pending.reader_open = nullptr;
    if (!source || !open(&image.reader, source, flags)) {
      return FailOpen(s, LastError()[0] ? LastError() : ERROR_OPENING_FILE);
    }
    s.reader_open = true;
    header_read = image.reader.ReadDirect(&image.reader, 0, header_bytes, HEADER_SIZE);
    if (header_read < HEADER_SIZE)
      std::memset(header_bytes + header_read, 0, HEADER_SIZE - header_read);
  }
  const MovieHeader h = ParseHeader(header_bytes);
  if (const char* error = CheckHeader(h, header_read)) return FailOpen(s, error);

  // The record's fields from the header.
  const uint32_t display_option = EffectiveDisplayOption(flags, h.video_flags);
  DisplaySize(display_option, h.width, h.height, &image.width, &image.height);
  image.decode_width = h.width;
  image.decode_height = h.height;
  uint32_t movie_flags = flags & 0x7FFFFFFFu;
  movie_flags |= h.video_flags & VIDEO_GRAYSCALE;
  if (!(h.video_flags & VIDEO_ALPHA)) movie_flags &= ~OPEN_ALPHA;
  movie_flags = (movie_flags & ~DISPLAY_OPTION_MASK) | (display_option << DISPLAY_OPTION_SHIFT);
  movie_flags |= RevisionFlags(h.revision);
  image.flags = movie_flags;
  image.video_flags = h.video_flags;
  image.revision = h.revision;
  image.blocks_per_row = ((h.width + 15) / 16 + 15) & ~15u;
  image.block_map_size = ((image.height + 15) / 16) * image.blocks_per_row;
  image.frame_count = h.frame_count;
  image.size_minus_8 = h.size_minus_8;
  image.largest_frame = h.largest_frame;
  image.index_capacity = h.index_capacity;
  image.track_count = h.track_count;
  image.file_rate_num = h.rate_num;
  image.file_rate_den = h.rate_den;
  if ((flags & OPEN_PENDING_RATE) && g_pending.rate_num != UNSET) {
    image.rate_num = g_pending.rate_num;
    image.rate_den = g_pending.rate_den;
    g_pending.rate_num = UNSET;
  } else {
    image.rate_num = h.rate_num;
    image.rate_den = h.rate_den;
  }
  const uint32_t r = WholeFramesPerSecond(h.rate_num, h.rate_den);
  image.history_length = r;
  image.changed_percent = 100;

  // A movie in memory is as long as its header says; tables and index that would reach past
  // that end are refused as a file too short to hold them would be.
  if (s.from_memory) {
    const uint64_t tables_end =
        uint64_t(FrameIndexOffset(h.track_count)) + (uint64_t(h.index_capacity) + 1) * 4;
    if (tables_end > uint64_t(h.size_minus_8) + 8) return FailOpen(s, ERROR_READING_HEADER);
  }
  // One allocation: the record, seven history rings, the track records, the opened-track list
  // and, for a file, the frame index and the track tables. The history rings hold a second of
  // frames each: an absurd frame rate (over two million frames a second) would ask for gigabytes
  // of them, all cleared before the first frame, and is refused as out of memory.
  const uint32_t track_records = g_pending.track_count > 1 ? g_pending.track_count : 1;
  const uint64_t history_bytes = static_cast<uint64_t>(r) * 4;
  if (history_bytes * 7 > MOST_HISTORY_BYTES) return FailOpen(s, ERROR_OUT_OF_MEMORY);
  uint32_t** rings[7] = {&image.history_completion_time,     &image.history_audio_time,
                         &image.history_video_time,          &image.history_blit_time,
                         &image.history_call_time,           &image.history_idle_read_time,
                         &image.history_background_read_time};
  for (uint32_t** ring : rings) GroupAdd(ring, static_cast<uint32_t>(history_bytes));
  GroupAdd(&image.tracks, track_records * static_cast<uint32_t>(sizeof(SoundTrack)));
  GroupAdd(&image.open_track_index, track_records * 4);
  uint32_t* file_index = nullptr;
  uint32_t* file_tables[3] = {nullptr, nullptr, nullptr};
  // Tables and index of a movie in memory are words used in place; at an address that is not a
  // multiple of 4 they are copied to the record's group instead.
  const bool copy_tables = s.from_memory && (reinterpret_cast<uintptr_t>(memory) & 3) != 0;
  if (!s.from_memory || copy_tables) {
    GroupAdd(&file_index, (h.index_capacity + 1) * 4);
    if (h.track_count) {
      for (uint32_t*& table : file_tables) GroupAdd(&table, h.track_count * 4);
    }
  }
  image.decoder_sizes = ComputeStreamSizes((image.width + 15) & ~15u);
  // The block holds the record rounded up to 32 bytes, then the buffers: all of it starts zeroed.
  const uint32_t handed_out = ((uint32_t{sizeof(VornMovie)} + 31) & ~31u) + GroupTotal();
  VornMovie* movie = static_cast<VornMovie*>(MovieAllocate(&image, sizeof(VornMovie)));
  if (!movie) return FailOpen(s, ERROR_OUT_OF_MEMORY);
  std::memset(static_cast<void*>(movie), 0, handed_out);
  std::memcpy(static_cast<void*>(movie), &image, sizeof image);
  s.movie = movie;
  movie->reader.owner = movie;

  // Track tables and frame index.
  if (s.from_memory) {
    const uint8_t* tables = memory + HEADER_SIZE;
    const uint8_t* index_bytes = memory + FrameIndexOffset(h.track_count);
    if (copy_tables) {
      for (int k = 0; k < 3; ++k) {
        if (h.track_count) {
          std::memcpy(file_tables[k], tables + 4 * h.track_count * k, h.track_count * 4);
        }
      }
      std::memcpy(file_index, index_bytes, (h.index_capacity + 1) * 4);
      for (int k = 0; k < 3; ++k) movie->track_tables[k] = file_tables[k];
      movie->frame_index = file_index;
    } else {
      for (int k = 0; k < 3; ++k) {
        movie->track_tables[k] = reinterpret_cast<const uint32_t*>(tables + 4 * h.track_count * k);
      }
      movie->frame_index = reinterpret_cast<const uint32_t*>(index_bytes);
    }
  } else {
    VornReader* reader = &movie->reader;
    for (int k = 0; k < 3; ++k) {
      if (h.track_count)
        reader->ReadDirect(reader, READ_CURRENT, file_tables[k], h.track_count * 4);
      movie->track_tables[k] = file_tables[k];
    }
    reader->ReadDirect(reader, READ_CURRENT, file_index, (h.index_capacity + 1) * 4);
    movie->frame_index = file_index;
    if (reader->failed) return FailOpen(s, ERROR_READING_HEADER);
  }

  // Index check and read estimate.
  const uint32_t* index = movie->frame_index;
  if (!CheckFrameIndex(index, h.frame_count, h.largest_frame, h.size_minus_8)) {
    return FailOpen(s, ERROR_BAD_FRAME_SIZES);
  }
  movie->read_estimate = ReadEstimate(index, h.frame_count, r, &movie->read_estimate_frame);
  for (uint32_t i = 0; i < h.frame_count; ++i) movie->key_frame_count += index[i] & INDEX_KEY;
  movie->all_key_frames = movie->key_frame_count == h.frame_count ? 1 : 0;

  // Picture buffers.
  if (!(flags & OPEN_NO_PICTURE_BUFFERS)) {
    FramePlanes layout;
    LayoutFramePlanes(&layout, h.width, h.height, h.frame_count, (movie->flags & OPEN_ALPHA) != 0);
    FramePlanes* planes = AllocateFramePlanes(movie, layout);
    if (!planes) return FailOpen(s, ERROR_OUT_OF_MEMORY);
    movie->planes = planes;
    movie->plane_allocation = planes;
  }

  // Read-ahead request and simulated speed.
  uint32_t request = movie->read_estimate;
  if ((flags & OPEN_PENDING_READ_BUFFER) && g_pending.read_buffer_size != UNSET) {
    request = g_pending.read_buffer_size;
    g_pending.read_buffer_size = UNSET;
  }
  uint32_t speed = 0;
  if ((flags & OPEN_PENDING_READ_SPEED) && g_pending.read_speed != UNSET) {
    speed = g_pending.read_speed;
    g_pending.read_speed = UNSET;
  }

  // Placement of the frame data.
  const uint32_t first_offset = index[0] & INDEX_OFFSET_MASK;
  const uint64_t movie_size = static_cast<uint64_t>(h.size_minus_8) + 8;
  bool preloading = false;
  if (s.from_memory) {
    movie->preload = memory + first_offset;
    // The packets that end within PACKET_CLEAR_AFTER bytes of the movie's end (offsets rise from
    // frame to frame, so they are the last ones).
    uint32_t tail_from = 0;
    bool tail = false;
    for (uint32_t i = h.frame_count; i > 0; --i) {
      if ((index[i] & INDEX_OFFSET_MASK) + uint64_t{PACKET_CLEAR_AFTER} <= movie_size) break;
      tail_from = index[i - 1] & INDEX_OFFSET_MASK;
      tail = true;
    }
    if (tail) {
      const uint32_t kept = static_cast<uint32_t>(movie_size - tail_from);
      uint8_t* copy = static_cast<uint8_t*>(MovieAllocate(movie, kept + PACKET_CLEAR_AFTER));
      if (!copy) return FailOpen(s, ERROR_OUT_OF_MEMORY);
      std::memcpy(copy, memory + tail_from, kept);
      std::memset(copy + kept, 0, PACKET_CLEAR_AFTER);
      movie->memory_tail = copy;
      movie->memory_tail_offset = tail_from;
    }
  } else {
    VornReader* reader = &movie->reader;
    movie->ring_allocation = reader->SizeBuffer(reader, request);
    if (movie->ring_allocation >= (h.size_minus_8 / 10) * 9) movie->flags |= OPEN_PRELOAD;
    // The index check keeps every frame inside the movie, so first_offset <= movie_size.
    const uint64_t data_bytes = movie_size - first_offset;
    const uint32_t movie_size32 =
        movie_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(movie_size);
    if (movie->flags & OPEN_PRELOAD) {
      preloading = true;
      // The frames to the movie's end and the packet slack after the last one.
      if (data_bytes + PACKET_SLACK > 0xFFFFFFFFu - 64) {
        return FailOpen(s, ERROR_OUT_OF_MEMORY);
      }
      const uint32_t block_size = static_cast<uint32_t>(data_bytes) + PACKET_SLACK;
      uint8_t* block = static_cast<uint8_t*>(MovieAllocate(movie, block_size));
      if (!block) return FailOpen(s, ERROR_OUT_OF_MEMORY);
      s.preload_block = block;
      reader->AttachBuffer(reader, nullptr, 0, movie_size32, speed);
      reader->ReadBuffered(reader, 0, first_offset, block, static_cast<uint32_t>(data_bytes));
      // The slack after the frames reads as zeros. A short file leaves the reader failed, which
      // ends decoding before any frame it did not deliver.
      std::memset(block + data_bytes, 0, block_size - data_bytes);
      reader->CloseReader(reader);
      s.reader_open = false;
      reader->call_time = 0;
      movie->preload = block;
      s.preload_block = nullptr;
    } else {
      const uint64_t packet_bytes = static_cast<uint64_t>(h.largest_frame) + PACKET_SLACK;
      if (packet_bytes + movie->ring_allocation + 2048 > 0xFFFFFFFFu) {
        return FailOpen(s, ERROR_OUT_OF_MEMORY);
      }
      GroupAdd(&movie->packet_buffer, static_cast<uint32_t>(packet_bytes));
      GroupAdd(&movie->ring_memory, movie->ring_allocation);
      movie->ring_group = MovieAllocate(movie, 0);
      if (!movie->ring_group) {
        movie->packet_buffer = nullptr;
        movie->ring_memory = nullptr;
        return FailOpen(s, ERROR_OUT_OF_MEMORY);
      }
      reader->AttachBuffer(reader, movie->ring_memory, movie->ring_allocation, movie_size32, speed);
    }
  }

  // Frame 1.
  movie->late_tolerance =
      movie->rate_num ? static_cast<uint32_t>(2000ull * movie->rate_den / movie->rate_num) : 2000;
  movie->has_picture_buffers = 1;
  movie->current_frame = -1;
  GoToFrame(movie, 1);
  movie->open_time = Clock() - start;

  // Sound tracks: the chosen file tracks in the order of the requested ids, opened on the sound
  // driver. Without a driver, or when none opens, the movie plays silent and the first record's
  // speed factor of 1.0 drives the frame clock.
  movie->tracks[0].speed_factor = SPEED_ONE;
  movie->selected_track_count =
      SelectTracks(g_pending.track_ids, g_pending.track_count, movie->track_tables[TABLE_ID],
                   h.track_count, movie->open_track_index);
  ResetPendingTracks();
  OpenSoundTracks(movie, g_sound_open);

  // The reader's ownership hooks go to the input client's mutex; they are in place before the
  // client joins the service so that the service thread never sees the mutex-free defaults.
  if (!s.from_memory && !preloading) {
    VornReader* reader = &movie->reader;
    reader->Lock = MovieReaderLock;
    reader->TryLock = MovieReaderTryLock;
    reader->Unlock = MovieReaderUnlock;
    reader->Yield = MovieReaderYield;
  }

  // Input service: streaming movies are filled in the background unless asked not to be.
  if (!(flags & OPEN_NO_READ_THREAD) && !preloading && !s.from_memory) {
    if (!g_input_service) {
      g_input_service = CreateService(INPUT_SERVICE_RATE);
      if (g_input_service) StartService(g_input_service);
    }
    if (g_input_service) {
      movie->io_client.context = &movie->reader;
      AddClient(g_input_service, &movie->io_client, InputClientQuery, InputClientServe);
      movie->io_service = g_input_service;
    }
  }

  if (!s.from_memory && !preloading) {
    VornReader* reader = &movie->reader;
    if (!(flags & OPEN_NO_PREFILL)) {
      while (reader->FillStep(reader) != 0) {
      }
    }
  }
  return movie;
}

// ---- CloseMovie ----

void CloseMovie(VornMovie* movie) {
  if (!movie) return;
  Pause(movie, 1);
  if (g_close_hook) g_close_hook(movie);
  // Both service threads leave the movie alone from here on; a service whose last client left is
  // stopped and forgotten, so that the next movie creates it anew.
  if (movie->io_service || movie->sound_service) {
    const uint32_t stopped =
        RemoveClients(movie->io_service, movie->io_service ? &movie->io_client : nullptr,
                      movie->sound_service, movie->sound_service ? &movie->sound_client : nullptr);
    if ((stopped & 1) && movie->io_service == g_input_service) g_input_service = nullptr;
    if (stopped & 2) ForgetSoundService(movie->sound_service);
    movie->io_service = nullptr;
    movie->sound_service = nullptr;
  }
  CloseSoundTracks(movie);
  if (!movie->preload) {
    if (movie->reader.CloseReader) movie->reader.CloseReader(&movie->reader);
    Free(movie->ring_group);
  } else if (!(movie->flags & OPEN_FROM_MEMORY)) {
    Free(const_cast<uint8_t*>(movie->preload));
  }
  Free(movie->memory_tail);
  Free(movie->plane_allocation);
  Free(movie->block_map_a);
  if (movie->block_map_b != movie->block_map_a) Free(movie->block_map_b);
  std::memset(static_cast<void*>(movie), 0, sizeof(VornMovie));
  Free(movie);
}

}  // namespace vorn
