/*
 * Helpers for movie tests: ResetPendingSettings puts the pending open settings back to their
 * starting values, PatternMovieSpec builds a writer spec whose packets tell frames apart by their
 * bytes, and OpenBytes gives the same bytes to OpenMovie either as a file in the TempDir or from a
 * buffer the caller keeps.
 */
#include "support/movies.h"

#include <cstring>

namespace vorn::test {

void ResetPendingSettings() {
  const uint32_t id0 = 0;
  SetOpenFrameRate(0xFFFFFFFFu, 0);
  SetOpenTracks(1, &id0);
  SetOpenReadBufferSize(0xFFFFFFFFu);
  SetOpenReadSpeed(0xFFFFFFFFu);
  SetOpenReader(nullptr);
}

MovieSpec PatternMovieSpec(uint32_t frame_count, uint32_t picture_bytes, uint32_t track_count) {
  MovieSpec spec;
  for (uint32_t t = 0; t < track_count; ++t) {
    spec.tracks.push_back({4096, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, t});
  }
  for (uint32_t i = 0; i < frame_count; ++i) {
    WriterFrame frame;
    // Every tenth frame is a key frame, starting with frame 0.
    frame.key = i % 10 == 0;
    for (uint32_t t = 0; t < track_count; ++t) {
      frame.sound.push_back(std::vector<uint8_t>(t + 1, static_cast<uint8_t>(0xA0 + t)));
    }
    for (uint32_t k = 0; k < picture_bytes; ++k) {
      frame.picture.push_back(static_cast<uint8_t>(i * 7 + k));
    }
    spec.frames.push_back(frame);
  }
  return spec;
}

VornMovie* OpenBytes(Source source, const TempDir& dir, const std::vector<uint8_t>& bytes,
                     uint32_t flags, std::vector<uint32_t>* memory) {
  if (source == Source::MEMORY) {
    // The buffer is rounded up to whole 4-byte words, plus one more zero word. For example, 10
    // bytes take (10 + 3) / 4 + 1 = 4 words.
    memory->assign((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(memory->data(), bytes.data(), bytes.size());
    return OpenMovie(memory->data(), flags | OPEN_FROM_MEMORY);
  }
  const std::string path = dir.Write("movie.vrn", bytes);
  return OpenMovie(path.c_str(), flags);
}

}  // namespace vorn::test
