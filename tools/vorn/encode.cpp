// vorn encode: makes movies from YUV4MPEG2 pictures, or writes a sample movie.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/movie_writer.h"
#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"
#include "encode/sample_sound.h"
#include "encode/sound_encoder.h"
#include "encode/wav_reader.h"
#include "platform/terminal.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/encode_y4m.h"

namespace vorn::tool {

static constexpr const char* kName = "encode";

static void EncodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn encode IN.y4m OUT.vrn [--quality Q] [--key-interval N] [--frames A-B]\n"
               "                  [--wav FILE[:ID]]... [--sound-quality Q] [--sound-transform T]\n"
               "       vorn encode --sample OUT\n"
               "Write a movie.\n\n"
               "IN.y4m is YUV4MPEG2 4:2:0 ('-' reads standard input); the movie gets its size and\n"
               "frame rate.\n"
               "  --quality Q          1 (smallest) to 100 (best), default 75\n"
               "  --key-interval N     a key frame every N frames, default 250\n"
               "  --frames A-B         encode only input pictures A to B (counted from 1)\n"
               "  --wav FILE[:ID]      a sound track from a 16-bit PCM WAV file (mono or stereo,\n"
               "                       8000 to 48000 Hz) with track id ID (default: the lowest\n"
               "                       unused id from 0); repeat for several tracks\n"
               "  --sound-quality Q    1 (smallest) to 100 (best), default 75\n"
               "  --sound-transform T  real (default) or cosine\n"
               "  --sample OUT  write a small sample movie to OUT: 160 x 120, 50 frames at 25/1\n"
               "                (a key frame, then moving regions) with music on track id 0\n");
}

// Writes the movie under a temporary name next to `path` and renames it into place, so that a
// failed write never leaves a half-written movie under the asked name. Returns "" or the problem.
static std::string WriteMovieFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  if (!WriteFileBytes(temporary, bytes)) {
    std::remove(temporary.c_str());
    return "cannot write";
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string problem = std::string("cannot rename into place: ") + std::strerror(errno);
    std::remove(temporary.c_str());
    return problem;
  }
  return "";
}

static int WriteSample(const char* sample) {
  std::string error;
  MovieSpec spec = RealisticMovie(50, 1, 160, 120, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "vorn encode: cannot make the sample pictures: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  // Two seconds of music on track 0.
  const SoundTrackCoding sound =
      EncodeSoundTrack(SampleMusic(44100, 2, 2.0), SoundSettings{},
                       static_cast<uint32_t>(spec.frames.size()), spec.rate_num, spec.rate_den);
  spec.tracks.push_back({sound.buffer_hint, sound.format, 0});
  for (size_t f = 0; f < spec.frames.size(); ++f) spec.frames[f].sound = {sound.packets[f]};
  const std::vector<uint8_t> bytes = BuildMovie(spec);
  if (const std::string problem = WriteMovieFile(sample, bytes); !problem.empty()) {
    std::fprintf(stderr, "vorn encode: %s: %s\n", sample, problem.c_str());
    return EXIT_FAILED;
  }
  std::printf("wrote %s (%zu bytes)\n", sample, bytes.size());
  return EXIT_OK;
}

// A sound track asked for with --wav FILE[:ID].
struct WavInput {
  std::string path;
  uint32_t id = 0;
  bool has_id = false;
};

struct EncodeOptions {
  std::vector<WavInput> wavs;
  SoundSettings sound;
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

// A loaded sound track with its id.
struct SoundInput {
  const WavInput* wav;
  PcmSound sound;
};

// Codes the sound tracks for the movie's frames, adds them to the movie and reports each track's
// size and its decoded sound's signal-to-noise ratio.
static void AddSoundTracks(const std::vector<SoundInput>& inputs, const SoundSettings& settings,
                           MovieSpec* spec) {
  const uint32_t frames = static_cast<uint32_t>(spec->frames.size());
  for (const SoundInput& input : inputs) {
    const SoundTrackCoding coding =
        EncodeSoundTrack(input.sound, settings, frames, spec->rate_num, spec->rate_den);
    spec->tracks.push_back({coding.buffer_hint, coding.format, input.wav->id});
    uint64_t bytes = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      bytes += coding.packets[f].size();
      spec->frames[f].sound.resize(spec->tracks.size());
      spec->frames[f].sound.back() = coding.packets[f];
    }
    const std::vector<int16_t> decoded = DecodeSoundTrack(coding.packets, coding.format);
    const size_t compared = std::min(decoded.size(), input.sound.samples.size());
    const double seconds = double(coding.coded_frames) / input.sound.rate;
    std::printf(
        "sound track %u: %u Hz %s, %s transform, %.2f s, %llu bytes (%.0f kbit/s), "
        "SNR %.1f dB\n",
        input.wav->id, input.sound.rate, input.sound.channels == 2 ? "stereo" : "mono",
        settings.kind == AUDIO_KIND_COSINE ? "cosine" : "real", seconds,
        static_cast<unsigned long long>(bytes), seconds > 0 ? bytes * 8 / seconds / 1000 : 0.0,
        SoundSnr(input.sound.samples.data(), decoded.data(), compared));
  }
}

static int EncodeY4m(const EncodeOptions& o) {
  std::vector<SoundInput> sounds;
  for (const WavInput& wav : o.wavs) {
    sounds.push_back({&wav, {}});
    const std::string problem = ReadWavFile(wav.path, &sounds.back().sound);
    if (!problem.empty()) return Fail(wav.path.c_str(), problem);
  }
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
  AddSoundTracks(sounds, o.sound, &spec);

  if (const std::string problem = WriteMovieFile(o.output, BuildMovie(spec)); !problem.empty()) {
    return Fail(o.output, problem);
  }
  const BlockCounts& counts = encoder.Counts();
  auto count = [&](int kind) { return static_cast<unsigned long long>(counts[kind]); };
  std::printf("wrote %s: %zu frames, %llu picture bytes\n", o.output, spec.frames.size(),
              static_cast<unsigned long long>(bytes));
  std::printf(
      "blocks: %llu skip, %llu motion, %llu inter, %llu fill, %llu pattern, %llu intra, %llu raw\n",
      count(kBlockSkip), count(kBlockMotion), count(kBlockInter), count(kBlockFill),
      count(kBlockPattern), count(kBlockIntra), count(kBlockRaw));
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
    } else if (std::strcmp(arg, "--wav") == 0) {
      if (!value(&v) || !*v) return UsageError(kName, "--wav needs a WAV file");
      WavInput wav{v};
      // FILE:ID when the text after the last ':' is a number.
      const char* colon = std::strrchr(v, ':');
      if (colon && colon != v && ParseId(colon + 1, &wav.id)) {
        wav.path.assign(v, colon);
        wav.has_id = true;
      }
      o.wavs.push_back(wav);
    } else if (std::strcmp(arg, "--sound-quality") == 0) {
      if (!value(&v) || !ParseNumber(v, 1, 100, &o.sound.quality)) {
        return UsageError(kName, "--sound-quality needs a number from 1 to 100");
      }
    } else if (std::strcmp(arg, "--sound-transform") == 0) {
      if (!value(&v) || (std::strcmp(v, "real") != 0 && std::strcmp(v, "cosine") != 0)) {
        return UsageError(kName, "--sound-transform needs real or cosine");
      }
      o.sound.kind = std::strcmp(v, "cosine") == 0 ? AUDIO_KIND_COSINE : AUDIO_KIND_REAL;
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
  if (o.wavs.size() > MAX_TRACK_COUNT) return UsageError(kName, "too many sound tracks");
  // Tracks without an id take the lowest ids not given to another track.
  std::vector<uint32_t> taken;
  for (const WavInput& wav : o.wavs) {
    if (!wav.has_id) continue;
    if (std::find(taken.begin(), taken.end(), wav.id) != taken.end()) {
      return UsageError(kName, "two sound tracks with id", std::to_string(wav.id).c_str());
    }
    taken.push_back(wav.id);
  }
  for (WavInput& wav : o.wavs) {
    if (wav.has_id) continue;
    while (std::find(taken.begin(), taken.end(), wav.id) != taken.end()) ++wav.id;
    taken.push_back(wav.id);
  }
  return EncodeY4m(o);
}

const Command kEncodeCommand = {"encode", "write a movie from YUV4MPEG2 4:2:0 (or --sample)",
                                Encode, EncodeHelp};

}  // namespace vorn::tool
