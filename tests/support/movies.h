#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/movie.h"
#include "encode/movie_writer.h"
#include "support/files.h"

namespace vorn::test {

// Puts every pending open setting back to its initial state.
void ResetPendingSettings();

// Frame packets with distinct bytes: frame i's picture is `size` bytes of (i * 7 + k) & 0xFF.
MovieSpec PatternMovieSpec(uint32_t frame_count, uint32_t picture_bytes, uint32_t track_count = 0);

// Where OpenMovie takes a movie from.
enum class Source { FILE_NAME, MEMORY };

// Opens movie bytes from a file in `dir` or from memory (kept alive in `memory`, 4-byte aligned).
VornMovie* OpenBytes(Source source, const TempDir& dir, const std::vector<uint8_t>& bytes,
                     uint32_t flags, std::vector<uint32_t>* memory);

}  // namespace vorn::test
