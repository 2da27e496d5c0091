/*
 * Turns a movie description into file bytes in two stages. LayoutMovie fills a MovieImage: header
 * fields, the three per-track tables, the frame index, and the frame packets from BuildFramePacket
 * laid end to end. Serialize then writes those fields out in order without recomputing anything,
 * so a caller may change the image in between. WriteFileBytes stores the result, and
 * SampleMovieSpec builds a small spec to feed in.
 */
#include "encode/movie_writer.h"

#include <algorithm>
#include <cstdio>

namespace vorn {

static void AppendLE32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

std::vector<uint8_t> BuildFramePacket(const WriterFrame& frame, uint32_t track_count) {
  std::vector<uint8_t> packet;
  // Tracks past the end of frame.sound still get a zero length word, so every packet starts with
  // exactly track_count length words before the picture bytes.
  for (uint32_t t = 0; t < track_count; ++t) {
    if (t < frame.sound.size()) {
      const std::vector<uint8_t>& sound = frame.sound[t];
      AppendLE32(packet, static_cast<uint32_t>(sound.size()));
      packet.insert(packet.end(), sound.begin(), sound.end());
    } else {
      AppendLE32(packet, 0);
    }
  }
  packet.insert(packet.end(), frame.picture.begin(), frame.picture.end());
  // Frame offsets must be even: bit 0 of an index entry is the key-frame mark.
  if (packet.size() % 2) packet.push_back(0);
  return packet;
}

MovieImage LayoutMovie(const MovieSpec& spec) {
  MovieImage image;
  const uint32_t track_count = static_cast<uint32_t>(spec.tracks.size());
  const uint32_t frame_count = static_cast<uint32_t>(spec.frames.size());
  const uint32_t capacity = frame_count + spec.spare_capacity;

  for (const WriterTrack& track : spec.tracks) {
    image.track_tables[TABLE_BUFFER_HINT].push_back(track.buffer_hint);
    image.track_tables[TABLE_FORMAT].push_back(track.format);
    image.track_tables[TABLE_ID].push_back(track.id);
  }

  // Packets begin after the index's capacity + 1 words; for example, 10 frames with spare_capacity
  // 2 give 13 words, 52 bytes, past FrameIndexOffset.
  const uint32_t first_offset = FrameIndexOffset(track_count) + 4 * (capacity + 1);
  uint32_t offset = first_offset;
  uint32_t largest = 0;
  // Spare entries stay zero; entry frame_count receives the end offset, where a next packet would
  // start.
  image.index.assign(capacity + 1, 0);
  for (uint32_t i = 0; i < frame_count; ++i) {
    const WriterFrame& frame = spec.frames[i];
    const std::vector<uint8_t> packet = BuildFramePacket(frame, track_count);
    // Every packet has even length and the first offset is word-aligned, so bit 0 of offset is
    // free for the key mark.
    image.index[i] = offset | (frame.key ? INDEX_KEY : 0);
    image.packets.insert(image.packets.end(), packet.begin(), packet.end());
    offset += static_cast<uint32_t>(packet.size());
    largest = std::max(largest, static_cast<uint32_t>(packet.size()));
  }
  image.index[frame_count] = offset;

  MovieHeader& h = image.header;
  h.signature[0] = 'V';
  h.signature[1] = 'R';
  h.signature[2] = 'N';
  h.revision = spec.revision;
  // offset now points just past the last packet, so this counts every byte before the trailer
  // except the first 8.
  h.size_minus_8 = offset - 8;
  h.frame_count = frame_count;
  h.largest_frame = largest;
  h.index_capacity = capacity;
  h.width = spec.width;
  h.height = spec.height;
  h.rate_num = spec.rate_num;
  h.rate_den = spec.rate_den;
  h.video_flags = spec.video_flags;
  h.track_count = track_count;
  return image;
}

std::vector<uint8_t> Serialize(const MovieImage& image) {
  std::vector<uint8_t> out(HEADER_SIZE);
  StoreHeader(image.header, out.data());
  for (const std::vector<uint32_t>& table : image.track_tables) {
    for (uint32_t word : table) AppendLE32(out, word);
  }
  for (uint32_t entry : image.index) AppendLE32(out, entry);
  out.insert(out.end(), image.packets.begin(), image.packets.end());
  out.insert(out.end(), image.trailer.begin(), image.trailer.end());
  return out;
}

std::vector<uint8_t> BuildMovie(const MovieSpec& spec) {
  return Serialize(LayoutMovie(spec));
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty byte vector writes nothing but still leaves an empty file.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failing close also makes the result false.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

MovieSpec SampleMovieSpec(uint32_t width, uint32_t height, uint32_t frame_count, bool with_track) {
  MovieSpec spec;
  spec.width = width;
  spec.height = height;
  if (with_track) {
    spec.tracks.push_back({4096, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0});
  }
  for (uint32_t i = 0; i < frame_count; ++i) {
    WriterFrame frame;
    // Frames 0, 25, 50 and so on are key frames.
    frame.key = (i % 25) == 0;
    frame.sound.resize(spec.tracks.size());
    frame.picture = {4, 0, 0, 0};  // luma size word counting only itself
    spec.frames.push_back(frame);
  }
  return spec;
}

}  // namespace vorn
