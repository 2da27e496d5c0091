// vorn encode: writes movies with the movie writer.
#include <cstring>
#include <string>

#include "tools/vorn/command.h"
#include "tools/writer/movie_writer.h"

namespace vorn::tool {

static void EncodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn encode --sample OUT\n"
               "Write a movie.\n\n"
               "  --sample OUT  write a small sample movie (160 x 120, 50 frames at 25/1, one\n"
               "                sound track with id 0) to OUT\n");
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
  const std::vector<uint8_t> bytes = BuildMovie(SampleMovieSpec(160, 120, 50, true));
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
