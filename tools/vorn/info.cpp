// vorn info: what the movie core sees when it opens a movie.
#include <cinttypes>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/format.h"
#include "core/movie.h"
#include "tools/vorn/command.h"

namespace vorn::tool {

// Open flags for inspection: no picture buffers, no ring prefill, no input thread; the alpha
// plane is asked for so that the movie flags show whether the file has one.
static constexpr uint32_t kInfoOpenFlags =
    OPEN_NO_PICTURE_BUFFERS | OPEN_NO_PREFILL | OPEN_NO_READ_THREAD | OPEN_ALPHA;

// Printed to stdout for a help argument, and also placed in the command table as this command's
// help printer.
static void InfoHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn info MOVIE\n"
               "Open MOVIE as the player would and print its header fields, revision, movie\n"
               "flags, sound tracks, frame count, key frames, read estimate and whether it\n"
               "would be preloaded or streamed through a read-ahead ring.\n"
               "A movie that cannot be opened gives the reason on stderr and exit status 1.\n");
}

// Prints a name for each listed bit that is set, then the display option as a number when it is
// nonzero; any other bits show only in the hex value printed before.
static void PrintFlagNames(uint32_t flags) {
  struct Name {
    uint32_t bit;
    const char* name;
  };
  // OPEN_PRELOAD is in this table because PrintMovie reports placement from the same bit of the
  // movie flags.
  static const Name kNames[] = {{OPEN_PRELOAD, "preload"},
                                {MOVIE_OLD_LAYOUT, "old-layout"},
                                {MOVIE_SWAP_CHROMA, "swap-chroma"},
                                {VIDEO_GRAYSCALE, "grayscale"},
                                {VIDEO_ALPHA, "alpha"}};
  for (const Name& name : kNames) {
    if (flags & name.bit) std::printf(" %s", name.name);
  }
  // The display option is a field of several bits, taken out by mask and then shift, rather than a
  // single flag.
  const uint32_t option = (flags & DISPLAY_OPTION_MASK) >> DISPLAY_OPTION_SHIFT;
  if (option) std::printf(" display-option-%" PRIu32, option);
}

static void PrintMovie(const char* path, const VornMovie* m) {
  std::printf("file: %s\n", path);
  // revision holds a character code and is printed as that character.
  std::printf("revision: %c\n", static_cast<char>(m->revision));
  // The stored field is the size less 8; adding 8 in 64 bits keeps a value near 2^32 from
  // wrapping.
  std::printf("size: %" PRIu64 " bytes (size_minus_8 %" PRIu32 ")\n",
              static_cast<uint64_t>(m->size_minus_8) + 8, m->size_minus_8);
  std::printf("frames: %" PRIu32 " (index capacity %" PRIu32 ")\n", m->frame_count,
              m->index_capacity);
  std::printf("largest frame: %" PRIu32 " bytes\n", m->largest_frame);
  std::printf("picture: %" PRIu32 " x %" PRIu32 " (shown %" PRIu32 " x %" PRIu32 ")\n",
              m->decode_width, m->decode_height, m->width, m->height);
  // The rational rate is also shown as a decimal, e.g. 30000/1001 prints 29.970 fps.
  std::printf("frame rate: %" PRIu32 "/%" PRIu32 " (%.3f fps)\n", m->file_rate_num,
              m->file_rate_den, static_cast<double>(m->file_rate_num) / m->file_rate_den);
  std::printf("video flags: 0x%08" PRIX32 "\n", m->video_flags);
  // The tool's own open flags are left out; the alpha bit stays only when the file has alpha.
  const uint32_t movie_flags =
      m->flags & ~(OPEN_NO_PICTURE_BUFFERS | OPEN_NO_PREFILL | OPEN_NO_READ_THREAD);
  std::printf("movie flags: 0x%08" PRIX32, movie_flags);
  PrintFlagNames(movie_flags);
  std::printf("\n");

  std::printf("sound tracks: %" PRIu32 "\n", m->track_count);
  for (uint32_t t = 0; t < m->track_count; ++t) {
    // Track properties sit in per-table arrays indexed by track number; the format word is read
    // only through the Track helpers.
    const uint32_t format = m->track_tables[TABLE_FORMAT][t];
    const uint32_t hint = m->track_tables[TABLE_BUFFER_HINT][t];
    std::printf("  track %" PRIu32 ": id %" PRIu32 ", %" PRIu32 " Hz, %" PRIu32
                " channel%s, %" PRIu32 " bits, ",
                t, m->track_tables[TABLE_ID][t], TrackRate(format), TrackChannels(format),
                TrackChannels(format) == 1 ? "" : "s", TrackBits(format));
    // A transform kind and band layout are printed only for tracks with sound; ComputeAudioLayout
    // derives them from the rate, channel count and kind.
    if (TrackHasSound(format)) {
      const uint32_t kind = TrackTransformKind(format);
      const AudioLayout layout = ComputeAudioLayout(TrackRate(format), TrackChannels(format), kind);
      // Kind 0 is labelled real, and any other kind dct.
      std::printf("transform kind %" PRIu32 " (%s), block length %" PRIu32 ", %" PRIu32 " band%s",
                  kind, kind == 0 ? "real" : "dct", layout.block_length, layout.band_count,
                  layout.band_count == 1 ? "" : "s");
    } else {
      std::printf("no sound");
    }
    std::printf(", buffer hint %" PRIu32 " (ring %" PRIu32 " bytes)\n", hint,
                TrackBufferBytes(hint));
  }

  std::printf("key frames: %" PRIu32, m->key_frame_count);
  uint32_t listed = 0;
  // At most the first 16 key frames are listed, numbered from 1.
  for (uint32_t i = 0; i < m->frame_count && listed < 16; ++i) {
    if (m->frame_index[i] & INDEX_KEY) {
      std::printf(listed == 0 ? " (%" PRIu32 : ", %" PRIu32, i + 1);
      ++listed;
    }
  }
  // The ellipsis shows when key_frame_count is larger than the number listed, e.g. 20 key frames
  // print 16 numbers and then "...".
  if (listed) std::printf(listed < m->key_frame_count ? ", ...)" : ")");
  std::printf("\n");
  // Each frame_index entry holds a key bit together with a file offset; the mask keeps only the
  // offset.
  std::printf("first frame offset: %" PRIu32 "\n", m->frame_index[0] & INDEX_OFFSET_MASK);
  // The range starts at read_estimate_frame counted from 1 and spans history_length frames,
  // clipped to frame_count: with 90, 20 and 100 frames it prints 91-100.
  std::printf("read estimate: %" PRIu32 " bytes (frames %" PRIu32 "-%" PRIu32 ")\n",
              m->read_estimate, m->read_estimate_frame + 1,
              m->read_estimate_frame + m->history_length < m->frame_count
                  ? m->read_estimate_frame + m->history_length
                  : m->frame_count);
  // Frame bytes are everything from the first frame's offset to the end of the file.
  const uint64_t frame_bytes =
      static_cast<uint64_t>(m->size_minus_8) + 8 - (m->frame_index[0] & INDEX_OFFSET_MASK);
  // ring_allocation is printed in both branches; for a preloaded movie it is only the ring size
  // that streaming would take.
  if (m->flags & OPEN_PRELOAD) {
    std::printf("placement: preload (%" PRIu64 " bytes of frames; a read-ahead ring of %" PRIu32
                " bytes would hold nine tenths of the movie)\n",
                frame_bytes, m->ring_allocation);
  } else {
    std::printf("placement: read-ahead ring (%" PRIu32 " bytes for %" PRIu64 " bytes of frames)\n",
                m->ring_allocation, frame_bytes);
  }
}

// Takes exactly one movie path. A help argument anywhere returns at once, a lone '-' counts as a
// path, and a second path or any other dash argument is a usage error.
static int Info(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      InfoHelp(stdout);
      return EXIT_OK;
    }
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return UsageError("info", "unknown option", argv[i]);
    }
    if (path) return UsageError("info", "only one movie at a time", argv[i]);
    path = argv[i];
  }
  if (!path) return UsageError("info", "no movie named");
  VornMovie* movie = OpenMovie(path, kInfoOpenFlags);
  if (!movie) {
    // The reason comes from LastError, read right after the failed open.
    std::fprintf(stderr, "vorn info: %s: %s\n", path, LastError());
    return EXIT_FAILED;
  }
  // PrintMovie reads the movie's tables, so CloseMovie comes only after it.
  PrintMovie(path, movie);
  CloseMovie(movie);
  return EXIT_OK;
}

// The entry gives the command's name, its one-line summary, the function that runs it and its help
// printer.
const Command kInfoCommand = {"info", "describe a movie as the player opens it", Info, InfoHelp};

}  // namespace vorn::tool
