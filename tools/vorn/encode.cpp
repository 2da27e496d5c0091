// vorn encode: makes movies from YUV4MPEG2 or PNG pictures, or writes a sample movie.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

#include "base/flags.h"
#include "encode/movie_writer.h"
#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/rate_control.h"
#include "encode/sample_movie.h"
#include "encode/sample_sound.h"
#include "encode/sound_encoder.h"
#include "encode/wav_reader.h"
#include "platform/terminal.h"
#include "tools/vorn/arguments.h"
#include "tools/vorn/command.h"
#include "tools/vorn/decode_output.h"
#include "tools/vorn/encode_png.h"
#include "tools/vorn/encode_y4m.h"
#include "tools/vorn/progress.h"

namespace vorn::tool {

// Command name passed to UsageError for each message of this file.
static constexpr const char* kName = "encode";

static void EncodeHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn encode IN OUT.vrn [--quality Q | --bitrate RATE] [--key-interval N]\n"
               "                  [--frames A-B] [--fps RATE] [--alpha] [--wav FILE[:ID]]...\n"
               "                  [--sound-quality Q] [--sound-transform T] [--[no-]progress]\n"
               "       vorn encode --sample OUT\n"
               "Write a movie.\n\n"
               "IN is YUV4MPEG2 (4:2:0; 4:2:2 and 4:4:4 are averaged down to 4:2:0; mono; '-'\n"
               "reads standard input), whose size and frame rate the movie gets, or numbered PNG\n"
               "pictures given by a pattern with one %%d, %%Nd or %%0Nd (e.g. frame%%04d.png,\n"
               "counted from 0 or 1; %%%% stands for %%).\n"
               "  --quality Q          1 (smallest) to 100 (best), default 75\n"
               "  --bitrate RATE       keep to RATE bits per second (e.g. 800000, 800k, 2M),\n"
               "                       choosing the quantiser frame by frame\n"
               "  --key-interval N     a key frame every N frames, default 250\n"
               "  --frames A-B         encode only input pictures A to B (counted from 1)\n"
               "  --fps RATE           frame rate N or N/D (PNG input: default 25; YUV4MPEG2:\n"
               "                       replaces the stream's)\n"
               "  --alpha              PNG input: the alpha channel becomes the alpha plane\n"
               "  --wav FILE[:ID]      a sound track from a 16-bit PCM WAV file (mono or stereo,\n"
               "                       8000 to 48000 Hz) with track id ID (default: the lowest\n"
               "                       unused id from 0); repeat for several tracks\n"
               "  --sound-quality Q    1 (smallest) to 100 (best), default 75\n"
               "  --sound-transform T  real (default) or cosine\n"
               "  --progress           show a progress bar on standard error\n"
               "  --no-progress        do not (default: only when it is a terminal)\n"
               "  --sample OUT  write a small sample movie to OUT: 160 x 120, 50 frames at 25/1\n"
               "                (a key frame, then moving regions) with music on track id 0\n");
}

// Writes the movie under a temporary name next to `path` and renames it into place, so that a
// failed write never leaves a half-written movie under the asked name. Returns "" or the problem.
static std::string WriteMovieFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // ".part" beside the target keeps the temporary in the same directory as the movie it replaces.
  const std::string temporary = path + ".part";
  if (!WriteFileBytes(temporary, bytes)) {
    // A partly written temporary is removed so no ".part" file is left behind.
    std::remove(temporary.c_str());
    return "cannot write";
  }
  // std::filesystem::rename replaces an existing movie on every system (a plain rename refuses to
  // on Windows).
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    return "cannot rename into place: " + error.message();
  }
  return "";
}

static int WriteSample(const char* sample) {
  std::string error;
  // Any error from the sample pictures is reported through `error`, so a non-empty string, not the
  // returned spec, decides failure.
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
  // Each frame's sound list holds one packet per track, in the order of spec.tracks; here track id
  // 0 is the only one.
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
  // True only when FILE:ID named an id; otherwise Encode gives the track the lowest free id.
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
  // Defaults 1 and 0xFFFFFFFF select every picture; --frames narrows them, counted from 1.
  uint32_t last = 0xFFFFFFFF;
  uint64_t bitrate = 0;               // bits per second; 0: a fixed quality
  uint32_t fps_num = 0, fps_den = 1;  // 0: from the input (PNG: 25)
  bool alpha = false;
  int progress = -1;  // -1: when standard error is a terminal
};

// A bit rate: a number with an optional k (1000) or M (1000000).
static bool ParseBitrate(const char* text, uint64_t* bits) {
  std::string digits = text ? text : "";
  uint64_t scale = 1;
  // Only the last character may be a unit: k or K scales by 1000, only uppercase M by 1000000, so
  // "800k" gives 800000 and "2M" 2000000.
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) scale = 1000;
  if (!digits.empty() && digits.back() == 'M') scale = 1000000;
  if (scale != 1) digits.pop_back();
  uint32_t value = 0;
  // The digits are capped at 999999999 and the product is 64-bit, so 999999999M cannot overflow
  // before the range test.
  if (!ParseNumber(digits.c_str(), 1, 999999999, &value)) return false;
  *bits = value * scale;
  // Rates from 1000 to 4000000000 bits per second pass; "5" parses but is refused here.
  return *bits >= 1000 && *bits <= 4000000000ull;
}

// A frame rate N or N/D (also N:D).
static bool ParseRate(const char* text, uint32_t* num, uint32_t* den) {
  const std::string rate = text ? text : "";
  // ':' works like '/' so "30000:1001" is accepted too; the first separator found splits the text.
  const size_t slash = rate.find_first_of("/:");
  if (slash == std::string::npos) {
    *den = 1;
    // A bare number is capped at 1000000 frames per second; each part of a fraction may reach
    // 1000000000.
    return ParseNumber(rate.c_str(), 1, 1000000, num);
  }
  return ParseNumber(rate.substr(0, slash).c_str(), 1, 1000000000, num) &&
         ParseNumber(rate.substr(slash + 1).c_str(), 1, 1000000000, den);
}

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
    // The track's position in spec.tracks is its index in each frame's sound list, which the loop
    // below keeps in step.
    spec->tracks.push_back({coding.buffer_hint, coding.format, input.wav->id});
    uint64_t bytes = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      bytes += coding.packets[f].size();
      // Growing each frame's list to the track count puts this track's packet last, at the same
      // index as its entry in spec.tracks.
      spec->frames[f].sound.resize(spec->tracks.size());
      spec->frames[f].sound.back() = coding.packets[f];
    }
    // The coded packets are decoded again to measure the loss; the SNR compares only the samples
    // both versions have.
    const std::vector<int16_t> decoded = DecodeSoundTrack(coding.packets, coding.format);
    const size_t compared = std::min(decoded.size(), input.sound.samples.size());
    // Seconds come from the coded sample frames at the input's rate; the kbit/s figure is printed
    // as 0 when there are none.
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

// Where the pictures come from: a YUV4MPEG2 stream or a PNG sequence, both read as 4:2:0.
class PictureInput {
 public:
  ~PictureInput() {
    // Standard input is left open; only a file this class opened is closed.
    if (file_ && file_ != stdin) std::fclose(file_);
  }
  // Opens the input; returns "" or the problem.
  std::string Open(const EncodeOptions& o) {
    NamePattern pattern;
    // Any '%' in the input name means a PNG pattern, so such a name is never opened as a YUV4MPEG2
    // stream.
    if (std::strchr(o.input, '%')) {
      if (!ParseNamePattern(o.input, &pattern)) {
        return "a PNG pattern needs exactly one %d, %Nd or %0Nd (%% for a %)";
      }
      if (!PngInputAvailable()) return "this build cannot read PNG pictures";
      png_ = true;
      if (std::string problem = png_input_.Open(pattern, o.alpha); !problem.empty()) {
        return problem;
      }
      header_.width = png_input_.Width();
      header_.height = png_input_.Height();
      // PNG pictures carry no frame rate, so 25/1 is the default; --fps below replaces it.
      header_.rate_num = 25;
      header_.rate_den = 1;
      total_ = png_input_.Count();
    } else {
      // --alpha is only valid for PNG input; the stream path reads no alpha plane.
      if (o.alpha) return "--alpha needs PNG pictures with an alpha channel";
      const bool from_stdin = std::strcmp(o.input, "-") == 0;
      file_ = from_stdin ? stdin : std::fopen(o.input, "rb");
      if (!file_) return std::string("cannot open: ") + std::strerror(errno);
      y4m_.emplace(file_);
      if (std::string problem = y4m_->ReadHeader(&header_); !problem.empty()) return problem;
      // The number of pictures, when the stream is a file of known size.
      const long start = from_stdin ? -1 : std::ftell(file_);
      if (start >= 0 && std::fseek(file_, 0, SEEK_END) == 0) {
        const long end = std::ftell(file_);
        // A remainder shorter than one picture is not counted, so 10.5 pictures' worth of bytes
        // gives 10.
        const size_t picture = y4m_->FrameBytes() + 6;  // "FRAME\n" and the samples
        if (end > start) total_ = static_cast<uint32_t>((end - start) / picture);
        // The position returns to the first picture so reading resumes right after the header.
        std::fseek(file_, start, SEEK_SET);
      }
    }
    // --fps replaces the rate from either input; 0 means it was not given.
    if (o.fps_num) {
      header_.rate_num = o.fps_num;
      header_.rate_den = o.fps_den;
    }
    return "";
  }
  const Y4mHeader& Header() const { return header_; }
  // Pictures in the input, 0 when not known.
  uint32_t Total() const { return total_; }
  // EncodeMovie treats a result below 0 as an error, 0 as the end of the input and above 0 as a
  // picture read.
  int Read(std::vector<uint8_t>* pixels, std::string* error) {
    return png_ ? png_input_.ReadFrame(pixels, error) : y4m_->ReadFrame(pixels, error);
  }

 private:
  bool png_ = false;
  PngSequence png_input_;
  std::FILE* file_ = nullptr;
  std::optional<Y4mReader> y4m_;
  Y4mHeader header_;
  uint32_t total_ = 0;
};

static int EncodeMovie(const EncodeOptions& o) {
  std::vector<SoundInput> sounds;
  // The WAV files are read before the pictures, so a bad sound file fails before any encoding
  // work.
  for (const WavInput& wav : o.wavs) {
    // The pointer into o.wavs stays valid because o is const and not resized while encoding.
    sounds.push_back({&wav, {}});
    const std::string problem = ReadWavFile(wav.path, &sounds.back().sound);
    if (!problem.empty()) return Fail(wav.path.c_str(), problem);
  }
  PictureInput input;
  if (const std::string problem = input.Open(o); !problem.empty()) return Fail(o.input, problem);
  const Y4mHeader& header = input.Header();

  MovieSpec spec;
  spec.revision = 'i';
  spec.width = header.width;
  spec.height = header.height;
  spec.rate_num = header.rate_num;
  spec.rate_den = header.rate_den;
  if (o.alpha) spec.video_flags |= VIDEO_ALPHA;

  const EncoderSettings start = SettingsForQuality(o.quality);
  PictureEncoder encoder(header.width, header.height, start, o.alpha);
  std::optional<RateControl> rate;
  // With a bit rate, the quality's quantiser is only the starting point; RateControl picks each
  // frame's from then on.
  if (o.bitrate) rate.emplace(o.bitrate, header.rate_num, header.rate_den, start.quantiser);

  uint32_t total = input.Total();
  // The progress total counts only selected pictures: 100 pictures with --frames 10-20 give 20 - 9
  // = 11; with --frames 150-200 they give 100 - 100 = 0, which means unknown.
  if (total) total = std::min(total, o.last) - std::min(total, o.first - 1);
  Progress progress(
      kName, o.progress == 1 || (o.progress == -1 && platform::StandardErrorIsTerminal()), total);
  // Each picture arrives as one buffer: luma, then the two 4:2:0 chroma planes (a 321 x 241
  // picture has 161 x 121 each), then a luma-sized alpha plane with --alpha.
  const size_t luma = size_t{header.width} * header.height;
  const size_t chroma = size_t{(header.width + 1) / 2} * ((header.height + 1) / 2);
  std::vector<uint8_t> pixels;
  uint64_t bytes = 0;
  for (uint32_t number = 1; number <= o.last; ++number) {
    std::string error;
    const int got = input.Read(&pixels, &error);
    if (got < 0) {
      progress.Finish();
      return Fail(o.input, "picture " + std::to_string(number) + ": " + error);
    }
    // 0 means the input ended before o.last; a negative result was handled above as an error.
    if (got == 0) break;
    // Pictures before --frames A are still read, since both inputs are read in order.
    if (number < o.first) continue;
    const uint32_t index = static_cast<uint32_t>(spec.frames.size());
    WriterFrame frame;
    // Key frames are counted over encoded frames, not input pictures, so the first encoded frame
    // is always a key frame; with interval 250, frames 0, 250, 500 ... are keys.
    frame.key = index % o.key_interval == 0;
    const uint8_t* y = pixels.data();
    const SourcePicture source{y, y + luma, y + luma + chroma,
                               o.alpha ? y + luma + 2 * chroma : nullptr};
    // The rate controller picks the quantiser before coding and learns the actual size afterwards,
    // in that order for every frame.
    if (rate) encoder.SetSettings(SettingsForQuantiser(rate->Quantiser(frame.key)));
    error = encoder.Encode(source, frame.key, &frame.picture);
    if (!error.empty()) {
      progress.Finish();
      return Fail(o.input, "cannot code picture " + std::to_string(number) + ": " + error);
    }
    if (rate) rate->Coded(frame.key, encoder.Settings().quantiser, frame.picture.size() * 8);
    bytes += frame.picture.size();
    spec.frames.push_back(std::move(frame));
    progress.Update(index + 1);
  }
  progress.Finish();
  // Also reached when --frames A lies past the input's last picture.
  if (spec.frames.empty()) return Fail(o.input, "no pictures to encode");
  // Sound is coded only now, once the number of frames is known, since each frame takes one packet
  // per track.
  AddSoundTracks(sounds, o.sound, &spec);

  if (const std::string problem = WriteMovieFile(o.output, BuildMovie(spec)); !problem.empty()) {
    return Fail(o.output, problem);
  }
  const BlockCounts& counts = encoder.Counts();
  auto count = [&](int kind) { return static_cast<unsigned long long>(counts[kind]); };
  std::printf("wrote %s: %zu frames, %llu picture bytes", o.output, spec.frames.size(),
              static_cast<unsigned long long>(bytes));
  if (o.bitrate) {
    // Seconds from the frame count and rate, e.g. 250 frames at 25/1 give 10 s; bytes * 8 over
    // that is the rate achieved.
    const double seconds = double(spec.frames.size()) * header.rate_den / header.rate_num;
    std::printf(" (%.0f bit/s for %llu asked)", bytes * 8 / seconds,
                static_cast<unsigned long long>(o.bitrate));
  }
  std::printf("\n");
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
  bool quality_given = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelp(arg)) {
      EncodeHelp(stdout);
      return EXIT_OK;
    }
    // Takes the next argument as the option's value and moves i past it; false when the option is
    // last.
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
      quality_given = true;
    } else if (std::strcmp(arg, "--bitrate") == 0) {
      if (!value(&v) || !ParseBitrate(v, &o.bitrate)) {
        return UsageError(kName, "--bitrate needs bits per second from 1000 to 4000M (k, M)");
      }
    } else if (std::strcmp(arg, "--fps") == 0) {
      if (!value(&v) || !ParseRate(v, &o.fps_num, &o.fps_den)) {
        return UsageError(kName, "--fps needs a frame rate N or N/D");
      }
    } else if (std::strcmp(arg, "--alpha") == 0) {
      o.alpha = true;
    } else if (std::strcmp(arg, "--progress") == 0) {
      o.progress = 1;
    } else if (std::strcmp(arg, "--no-progress") == 0) {
      o.progress = 0;
    } else if (std::strcmp(arg, "--key-interval") == 0) {
      if (!value(&v) || !ParseNumber(v, 1, 1000000, &o.key_interval)) {
        return UsageError(kName, "--key-interval needs a number from 1 to 1000000");
      }
    } else if (std::strcmp(arg, "--wav") == 0) {
      if (!value(&v) || !*v) return UsageError(kName, "--wav needs a WAV file");
      WavInput wav{v};
      // FILE:ID when the text after the last ':' is a number.
      const char* colon = std::strrchr(v, ':');
      // "a:3" gives path "a" and id 3; "a:b:3" splits at the last colon into "a:b" and 3; a
      // leading colon or a non-number after it keeps the whole text as the path.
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
      // At most two names: the input and then the output.
      if (file_count == 2) return UsageError(kName, "unexpected argument", arg);
      files[file_count++] = arg;
    }
  }
  if (sample) {
    // --sample ignores the encoding options, but refuses any file name.
    if (file_count > 0) return UsageError(kName, "--sample takes no input file");
    return WriteSample(sample);
  }
  if (file_count == 0)
    return UsageError(kName, "nothing to encode (use IN OUT.vrn or --sample OUT)");
  if (file_count == 1) return UsageError(kName, "needs an output file after", files[0]);
  o.input = files[0];
  o.output = files[1];
  // Checked before ids are handed out, so the id search below runs over at most MAX_TRACK_COUNT
  // tracks.
  if (o.wavs.size() > MAX_TRACK_COUNT) return UsageError(kName, "too many sound tracks");
  // Tracks without an id take the lowest ids not given to another track.
  std::vector<uint32_t> taken;
  for (const WavInput& wav : o.wavs) {
    if (!wav.has_id) continue;
    // Only explicit ids can clash; an automatic id skips every taken one.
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
  // Checked after parsing so the option order does not matter; an explicit --quality 75 still
  // conflicts.
  if (o.bitrate && quality_given) {
    return UsageError(kName, "--quality and --bitrate exclude each other");
  }
  return EncodeMovie(o);
}

const Command kEncodeCommand = {
    "encode", "write a movie from YUV4MPEG2 or PNG pictures (or --sample)", Encode, EncodeHelp};

}  // namespace vorn::tool
