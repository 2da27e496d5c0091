// vorn encode: writes movies with the movie writer.
#include <cstring>
#include <string>

#include "tools/vorn/command.h"
#include "tools/writer/movie_writer.h"
#include "tools/writer/picture_movie.h"

namespace vorn::tool {

static void EncodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn encode --sample OUT\n"
               "Write a movie.\n\n"
               "  --sample OUT  write a small sample movie to OUT: 160 x 120, 50 frames at 25/1\n"
               "                (a key frame, then moving regions), one sound track with id 0\n");
}

static int Encode(int argc, char** argv) {
  const char* sample = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      EncodeHelp(stdout);
      return EXIT_OK;
    }
    if (std::strcmp(argv[i], "--sample") == 0) {
      if (i + 1 >= argc) return UsageError("encode", "--sample needs an output file");
      sample = argv[++i];
    } else {
      return UsageError("encode", "unexpected argument", argv[i]);
    }
  }
  if (!sample) return UsageError("encode", "nothing to encode (use --sample OUT)");
  std::string error;
  MovieSpec spec = RealisticMovie(50, 1, 160, 120, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "vorn encode: cannot make the sample pictures: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  // A sound track whose frames carry no sound yet (empty sound packets).
  spec.tracks.push_back({4096, TRACK_TRANSFORM_DCT | TRACK_16BIT | 22050, 0});
  const std::vector<uint8_t> bytes = BuildMovie(spec);
  if (!WriteFileBytes(sample, bytes)) {
    std::fprintf(stderr, "vorn encode: cannot write %s\n", sample);
    return EXIT_FAILED;
  }
  std::printf("wrote %s (%zu bytes)\n", sample, bytes.size());
  return EXIT_OK;
}

const Command kEncodeCommand = {"encode", "write a movie (--sample: a small sample movie)", Encode,
                                EncodeHelp};

}  // namespace vorn::tool
