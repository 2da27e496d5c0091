// vorn encode: makes movies from YUV4MPEG2 pictures, or writes a sample movie.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "encode/movie_writer.h"
#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "platform/terminal.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/encode_y4m.h"

namespace vorn::tool {

static constexpr const char* kName = "encode";

static void EncodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn encode IN.y4m OUT.vrn [--quality Q] [--key-interval N] [--frames A-B]\n"
               "       vorn encode --sample OUT\n"
               "Write a movie.\n\n"
               "IN.y4m is YUV4MPEG2 4:2:0 ('-' reads standard input); the movie gets its size and\n"
               "frame rate, and no sound.\n"
               "  --quality Q       1 (smallest) to 100 (best), default 75\n"
               "  --key-interval N  a key frame every N frames, default 250\n"
               "  --frames A-B      encode only input pictures A to B (counted from 1)\n"
               "  --sample OUT  write a small sample movie to OUT: 160 x 120, 50 frames at 25/1\n"
               "                (a key frame, then moving regions), one sound track with id 0\n");
}

static int WriteSample(const char* sample) {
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

struct EncodeOptions {
  const char* input = nullptr;
  const char* output = nullptr;
  uint32_t quality = 75;
  uint32_t key_interval = 250;
  uint32_t first = 1;
  uint32_t last = 0xFFFFFFFF;
};

static int Fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "vorn encode: %s: %s\n", what, message.c_str());
  return EXIT_FAILED;
}

static int EncodeY4m(const EncodeOptions& o) {
  const bool from_stdin = std::strcmp(o.input, "-") == 0;
  std::FILE* in = from_stdin ? stdin : std::fopen(o.input, "rb");
  if (!in) return Fail(o.input, std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    std::FILE* f;
    bool own;
    ~Closer() {
      if (own) std::fclose(f);
    }
  } closer{in, !from_stdin};

  Y4mReader reader(in);
  Y4mHeader header;
  const std::string problem = reader.ReadHeader(&header);
  if (!problem.empty()) return Fail(o.input, problem);

  MovieSpec spec;
  spec.revision = 'i';
  spec.width = header.width;
  spec.height = header.height;
  spec.rate_num = header.rate_num;
  spec.rate_den = header.rate_den;

  PictureEncoder encoder(header.width, header.height, SettingsForQuality(o.quality));
  const bool progress = platform::StandardErrorIsTerminal();
  const size_t luma = size_t{header.width} * header.height;
  const size_t chroma = size_t{(header.width + 1) / 2} * ((header.height + 1) / 2);
  std::vector<uint8_t> pixels;
  uint64_t bytes = 0;
  for (uint32_t number = 1; number <= o.last; ++number) {
    std::string error;
    const int got = reader.ReadFrame(&pixels, &error);
    if (got < 0) {
      return Fail(o.input, "picture " + std::to_string(number) + ": " + error);
    }
    if (got == 0) break;
    if (number < o.first) continue;
    const uint32_t index = static_cast<uint32_t>(spec.frames.size());
    WriterFrame frame;
    frame.key = index % o.key_interval == 0;
    const SourcePicture source{pixels.data(), pixels.data() + luma, pixels.data() + luma + chroma};
    error = encoder.Encode(source, frame.key, &frame.picture);
    if (!error.empty()) {
      return Fail(o.input, "cannot code picture " + std::to_string(number) + ": " + error);
    }
    bytes += frame.picture.size();
    spec.frames.push_back(std::move(frame));
    if (progress) {
      std::fprintf(stderr, "\rvorn encode: %u pictures, %llu bytes", index + 1,
                   static_cast<unsigned long long>(bytes));
    }
  }
  if (progress) std::fputc('\n', stderr);
  if (spec.frames.empty()) return Fail(o.input, "no pictures to encode");

  if (!WriteFileBytes(o.output, BuildMovie(spec))) return Fail(o.output, "cannot write");
  const BlockCounts& counts = encoder.Counts();
  auto count = [&](int kind) { return static_cast<unsigned long long>(counts[kind]); };
  std::printf("wrote %s: %zu frames, %llu picture bytes\n", o.output, spec.frames.size(),
              static_cast<unsigned long long>(bytes));
  std::printf("blocks: %llu skip, %llu motion, %llu fill, %llu intra, %llu raw\n",
              count(kBlockSkip), count(kBlockMotion), count(kBlockFill), count(kBlockIntra),
              count(kBlockRaw));
  return EXIT_OK;
}

static int Encode(int argc, char** argv) {
  const char* sample = nullptr;
  EncodeOptions o;
  const char* files[2] = {nullptr, nullptr};
  int file_count = 0;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelp(arg)) {
      EncodeHelp(stdout);
      return EXIT_OK;
    }
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (std::strcmp(arg, "--sample") == 0) {
      if (!value(&sample)) return UsageError(kName, "--sample needs an output file");
    } else if (std::strcmp(arg, "--quality") == 0) {
      if (!value(&v) || !ParseNumber(v, 1, 100, &o.quality)) {
        return UsageError(kName, "--quality needs a number from 1 to 100");
      }
    } else if (std::strcmp(arg, "--key-interval") == 0) {
      if (!value(&v) || !ParseNumber(v, 1, 1000000, &o.key_interval)) {
        return UsageError(kName, "--key-interval needs a number from 1 to 1000000");
      }
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (!value(&v) || !ParseRange(v, 0, &o.first, &o.last)) {
        return UsageError(kName, "--frames needs A-B with 1 <= A <= B");
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError(kName, "unexpected argument", arg);
    } else {
      if (file_count == 2) return UsageError(kName, "unexpected argument", arg);
      files[file_count++] = arg;
    }
  }
  if (sample) {
    if (file_count > 0) return UsageError(kName, "--sample takes no input file");
    return WriteSample(sample);
  }
  if (file_count == 0)
    return UsageError(kName, "nothing to encode (use IN.y4m OUT.vrn or --sample OUT)");
  if (file_count == 1) return UsageError(kName, "needs an output file after", files[0]);
  o.input = files[0];
  o.output = files[1];
  return EncodeY4m(o);
}

const Command kEncodeCommand = {"encode", "write a movie from YUV4MPEG2 4:2:0 (or --sample)",
                                Encode, EncodeHelp};

}  // namespace vorn::tool
