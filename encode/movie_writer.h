#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"

namespace vorn {

// One sound track's three table words.
struct WriterTrack {
  uint32_t buffer_hint = 0;
  uint32_t format = 0;  // TRACK_* bits and the sample rate
  uint32_t id = 0;
};

// One frame: a sound packet for every track of the movie (empty = no sound for that track in this
// frame) and the picture packet.
struct WriterFrame {
  bool key = false;
  std::vector<std::vector<uint8_t>> sound;  // missing trailing tracks count as empty
  std::vector<uint8_t> picture;
};

// What a movie is made of; MovieLayout turns it into the file's fields.
struct MovieSpec {
  uint8_t revision = 'i';
  uint32_t width = 64;
  uint32_t height = 48;
  uint32_t rate_num = 25;
  uint32_t rate_den = 1;
  uint32_t video_flags = 0;
  uint32_t spare_capacity = 0;  // index entries beyond the frames, for a movie still growing
  std::vector<WriterTrack> tracks;
  std::vector<WriterFrame> frames;
};

// A movie laid out field by field. Tests change any field (header, tables, index entries,
// packet bytes) before Serialize to make damaged movies; nothing is recomputed there.
struct MovieImage {
  MovieHeader header{};
  std::vector<uint32_t> track_tables[3];  // TABLE_BUFFER_HINT, TABLE_FORMAT, TABLE_ID
  std::vector<uint32_t> index;            // index_capacity + 1 entries
  std::vector<uint8_t> packets;           // every frame packet, from the first frame's offset
  std::vector<uint8_t> trailer;           // bytes after the movie's end (ignored by readers)
};

// Frame packet: for each track a 32-bit length and its sound bytes, then the picture bytes, and a
// zero byte when needed to make the length even (frame offsets are even: bit 0 of an index entry
// marks key frames).
std::vector<uint8_t> BuildFramePacket(const WriterFrame& frame, uint32_t track_count);

// Lays out a movie: header with every count and size filled in, track tables, index (key bits,
// spare entries zero) and packets.
MovieImage LayoutMovie(const MovieSpec& spec);

// The file bytes of an image: header, tables, index, packets, trailer.
std::vector<uint8_t> Serialize(const MovieImage& image);

// Convenience: LayoutMovie + Serialize.
std::vector<uint8_t> BuildMovie(const MovieSpec& spec);

// Writes bytes to a file; false if the file cannot be written completely.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A small movie with `frame_count` frames of the given size, one track with id 0 (16-bit mono
// 22050 Hz, empty sound packets) unless `with_track` is false, and picture packets holding only
// a luma size word. Frame 1 (and every 25th after it) is a key frame.
MovieSpec SampleMovieSpec(uint32_t width, uint32_t height, uint32_t frame_count, bool with_track);

}  // namespace vorn
