// vorn bundle: a self-playing copy of the player, its movie appended and its switch text naming
// the movie's offset in the copy.
#include "tools/vorn/bundle.h"

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/flags.h"
#include "base/last_error.h"
#include "core/movie.h"
#include "player/switch_area.h"
#include "tools/vorn/command.h"

namespace vorn::tool {

namespace {

// Resource type of string tables; string n lies in block n / 16 + 1 at index n % 16.
constexpr uint32_t RT_STRING_TYPE = 6;
// The appended movie starts at a multiple of this, so that the reader's chunk reads start on disk
// block boundaries.
constexpr uint64_t MOVIE_ALIGNMENT = 4096;
// The longest switch text the player reads (its resource is read into 511 bytes).
constexpr size_t MOST_SWITCH_CHARS = 510;

// Little-endian reads that fail instead of reading past the end.
class Bytes {
 public:
  explicit Bytes(const std::vector<uint8_t>& data) : data_(data) {}
  bool U16(uint64_t at, uint32_t* value) const {
    if (at + 2 > data_.size()) return false;
    *value = data_[at] | (data_[at + 1] << 8);
    return true;
  }
  bool U32(uint64_t at, uint32_t* value) const {
    if (at + 4 > data_.size()) return false;
    *value = static_cast<uint32_t>(data_[at]) | (static_cast<uint32_t>(data_[at + 1]) << 8) |
             (static_cast<uint32_t>(data_[at + 2]) << 16) |
             (static_cast<uint32_t>(data_[at + 3]) << 24);
    return true;
  }
  uint64_t size() const { return data_.size(); }

 private:
  const std::vector<uint8_t>& data_;
};

struct Section {
  uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

struct PeImage {
  std::vector<Section> sections;
  uint32_t resource_rva = 0, resource_size = 0;
};

// Checks the two signatures of a PE file: the DOS header's 0x5A4D at offset 0, then the 32-bit
// word at 0x3C as the offset of the PE signature 0x00004550. On success *pe holds that offset,
// which ReadPe and FindResourceString take as their base. Any short read makes the check fail, so
// a truncated file is treated as not PE and FindSwitchText searches it for the marker area
// instead.
bool IsPe(const Bytes& bytes, uint32_t* pe) {
  uint32_t mz = 0, signature = 0;
  return bytes.U16(0, &mz) && mz == 0x5A4D && bytes.U32(0x3C, pe) && bytes.U32(*pe, &signature) &&
         signature == 0x00004550;
}

// Reads from the PE header only what the resource search needs: the section table and data
// directory 2, the resource directory. The 4-byte signature and the 20-byte file header put the
// optional header at pe + 24. Within the file header, pe + 6 holds the section count and pe + 20
// the optional header's size. Returns false on any short read, on an optional header that is
// neither PE32 nor PE32+, or on fewer than 3 directories.
bool ReadPe(const Bytes& bytes, uint32_t pe, PeImage* image) {
  uint32_t section_count = 0, optional_size = 0, magic = 0;
  const uint64_t optional = uint64_t{pe} + 24;
  if (!bytes.U16(pe + 6, &section_count) || !bytes.U16(pe + 20, &optional_size) ||
      !bytes.U16(optional, &magic)) {
    return false;
  }
  uint64_t directories = 0, directory_count_at = 0;
  // PE32 (0x10B) and PE32+ (0x20B) differ in header length, so the directory count and the
  // directory array start 16 bytes later in PE32+.
  if (magic == 0x10B) {
    directory_count_at = optional + 92;
    directories = optional + 96;
  } else if (magic == 0x20B) {
    directory_count_at = optional + 108;
    directories = optional + 112;
  } else {
    return false;
  }
  uint32_t directory_count = 0;
  if (!bytes.U32(directory_count_at, &directory_count) || directory_count < 3) return false;
  // Each directory entry is 8 bytes (RVA, size), so the resource directory, entry 2, lies 16 bytes
  // into the array.
  if (!bytes.U32(directories + 16, &image->resource_rva) ||
      !bytes.U32(directories + 20, &image->resource_size)) {
    return false;
  }
  // The section table follows the optional header at its declared size, not a fixed one. Each
  // 40-byte header gives the virtual size at 8, the address at 12, the raw size at 16 and the raw
  // offset at 20.
  const uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    Section s{};
    if (!bytes.U32(at + 8, &s.virtual_size) || !bytes.U32(at + 12, &s.virtual_address) ||
        !bytes.U32(at + 16, &s.raw_size) || !bytes.U32(at + 20, &s.raw_offset)) {
      return false;
    }
    image->sections.push_back(s);
  }
  return true;
}

// The file offset of `count` bytes at a relative virtual address; false when they are not all
// stored in one section of the file.
bool FileOffset(const PeImage& image, uint64_t rva, uint64_t count, uint64_t* offset) {
  // Only the raw size counts. Bytes past it are zero-filled in memory but have no place in the
  // file. Example: a section at 0x3000 with raw offset 0x1800 maps RVA 0x3010 to file offset
  // 0x1810. When sections overlap, the first one that fits wins.
  for (const Section& s : image.sections) {
    if (rva >= s.virtual_address && rva + count <= uint64_t{s.virtual_address} + s.raw_size) {
      *offset = s.raw_offset + (rva - s.virtual_address);
      return true;
    }
  }
  return false;
}

// The entry of directory `directory` (an offset inside the resource section) with id `id`; its
// OffsetToData word, or false.
bool FindEntry(const Bytes& bytes, uint64_t section, uint64_t directory, uint32_t id,
               uint32_t* target) {
  // A resource directory is 16 bytes: named entries counted at 12, ID entries at 14. Its 8-byte
  // entries follow with the named ones first. The search therefore starts at index `named` and
  // only looks among the ID entries. The returned word keeps its high bit, which the caller tests
  // to tell a subdirectory from a data entry.
  uint32_t named = 0, ids = 0;
  if (!bytes.U16(section + directory + 12, &named) || !bytes.U16(section + directory + 14, &ids)) {
    return false;
  }
  for (uint32_t i = named; i < named + ids; ++i) {
    uint32_t name = 0;
    const uint64_t entry = section + directory + 16 + uint64_t{i} * 8;
    if (!bytes.U32(entry, &name)) return false;
    if (name == id) return bytes.U32(entry + 4, target);
  }
  return false;
}

// Walks the resource tree three levels: type, block, then language. It records the file offset of
// the switch string's first UTF-16 unit in every language copy. Directory offsets in the tree are
// relative to the section's file offset. The data entries, however, hold RVAs that must be mapped
// again with FileOffset. A language whose string has the wrong length fails the whole search,
// rather than being skipped.
bool FindResourceString(const std::vector<uint8_t>& program, uint32_t pe, SwitchTextPlace* place,
                        std::string* error) {
  const Bytes bytes(program);
  PeImage image;
  uint64_t section = 0;
  if (!ReadPe(bytes, pe, &image) || image.resource_rva == 0 ||
      !FileOffset(image, image.resource_rva, image.resource_size, &section)) {
    *error = "the Windows program has no resource section";
    return false;
  }
  constexpr uint32_t kSubdirectory = 0x80000000u;
  uint32_t types = 0, names = 0;
  // The type entry and the block entry must both point to subdirectories (high bit set). The block
  // id is 1-based. Example: string 35 lies in block 3.
  if (!FindEntry(bytes, section, 0, RT_STRING_TYPE, &types) || !(types & kSubdirectory) ||
      !FindEntry(bytes, section, types & ~kSubdirectory, SWITCH_STRING_ID / 16 + 1, &names) ||
      !(names & kSubdirectory)) {
    *error = "the Windows program has no string 16";
    return false;
  }
  // Every language of the block.
  const uint64_t languages = section + (names & ~kSubdirectory);
  uint32_t named = 0, ids = 0;
  if (!bytes.U16(languages + 12, &named) || !bytes.U16(languages + 14, &ids)) {
    *error = "the Windows program's resource section is damaged";
    return false;
  }
  // Each language entry must point to a data entry, whose first two words are the block's RVA and
  // byte size.
  for (uint32_t i = 0; i < named + ids; ++i) {
    uint32_t data = 0, rva = 0, size = 0;
    if (!bytes.U32(languages + 16 + uint64_t{i} * 8 + 4, &data) || (data & kSubdirectory) ||
        !bytes.U32(section + data, &rva) || !bytes.U32(section + data + 4, &size)) {
      *error = "the Windows program's resource section is damaged";
      return false;
    }
    uint64_t block = 0;
    if (!FileOffset(image, rva, size, &block)) {
      *error = "the Windows program's string table lies outside its file";
      return false;
    }
    // Skip the strings before ours in the block: a length word and that many UTF-16 units each.
    uint64_t at = block;
    // Example: if the strings before ours have lengths 5 and 0, the walk advances 12 and then 2
    // bytes.
    for (uint32_t skip = 0; skip < SWITCH_STRING_ID % 16; ++skip) {
      uint32_t length = 0;
      if (!bytes.U16(at, &length)) return false;
      at += 2 + uint64_t{length} * 2;
    }
    uint32_t length = 0;
    // The bounds test runs before the length is read, so the whole area must lie inside the block.
    if (at + 2 + uint64_t{SWITCH_AREA_CHARS} * 2 > block + size || !bytes.U16(at, &length) ||
        length != SWITCH_AREA_CHARS) {
      *error = "the Windows program's string 16 is not 512 characters long";
      return false;
    }
    // Records the offset past the length word. WriteSwitchText later overwrites exactly
    // SWITCH_AREA_CHARS units from there and leaves the length word alone.
    place->offsets.push_back(at + 2);
  }
  if (place->offsets.empty()) {
    *error = "the Windows program has no string 16";
    return false;
  }
  place->windows_resource = true;
  return true;
}

// For non-PE programs, finds the first marker occurrence followed by a plausible switch area and
// records the offset just past the marker. Scanning resumes one byte after each rejected match, so
// overlapping occurrences are still tried.
bool FindArea(const std::vector<uint8_t>& program, SwitchTextPlace* place, std::string* error) {
  const std::string_view data(reinterpret_cast<const char*>(program.data()), program.size());
  const std::string_view marker(SWITCH_AREA_MARKER, SWITCH_AREA_MARKER_CHARS);
  for (size_t at = data.find(marker); at != std::string_view::npos;
       at = data.find(marker, at + 1)) {
    const size_t text = at + marker.size();
    // Any later match lies even closer to the end, so none of them can hold a full area either.
    if (text + SWITCH_AREA_CHARS > data.size()) break;
    const std::string_view area = data.substr(text, SWITCH_AREA_CHARS);
    // The area itself, not another copy of the marker: no zero in it, and '~' padding at its end.
    if (area.find('\0') == std::string_view::npos && area.back() == '~') {
      place->windows_resource = false;
      place->offsets.push_back(text);
      return true;
    }
  }
  *error = "the program has no switch text area (is it the player?)";
  return false;
}

void BundleHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn bundle PLAYER MOVIE OUT [--switches \"SWITCHES\"]\n"
               "Make OUT, a self-playing copy of the player program PLAYER (the Windows\n"
               "vornplay.exe or the Linux vornplay): MOVIE is appended to the copy and the\n"
               "copy's switch text (string 16 of the Windows program) becomes \":OFFSET\" and\n"
               "SWITCHES, so that OUT plays its movie when started without arguments.\n"
               "SWITCHES are the player's switches as it reads them from that text, with '/'\n"
               "(for example \"/L /S\"); with the offset they fill at most %zu characters.\n",
               MOST_SWITCH_CHARS);
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Failed(const char* what, const std::string& message) {
  std::fprintf(stderr, "vorn bundle: %s: %s\n", what, message.c_str());
  return EXIT_FAILED;
}

// Takes PLAYER, MOVIE and OUT in that order, with --switches allowed anywhere between them. A lone
// "-" or a single-dash word counts as a path, since only "--" words are taken as options. The
// steps run in this order: validate the switches, locate the switch text, make sure the movie
// opens, compute the aligned offset, check the text length, then write the copy. Nothing is
// written to OUT until every check has passed.
int RunBundle(int argc, char** argv) {
  const char* paths[3] = {nullptr, nullptr, nullptr};
  int path_count = 0;
  const char* switches = "";
  for (int i = 0; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      BundleHelp(stdout);
      return EXIT_OK;
    }
    if (std::strcmp(argv[i], "--switches") == 0) {
      if (i + 1 == argc) return UsageError("bundle", "--switches needs a value");
      switches = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return UsageError("bundle", "unknown option", argv[i]);
    } else if (path_count < 3) {
      paths[path_count++] = argv[i];
    } else {
      return UsageError("bundle", "too many arguments", argv[i]);
    }
  }
  if (path_count < 3) return UsageError("bundle", "PLAYER, MOVIE and OUT are needed");
  const char* player_path = paths[0];
  const char* movie_path = paths[1];
  const char* out_path = paths[2];

  for (const char* c = switches; *c; ++c) {
    // The player cuts its text at the first '~'; other characters would not read back the same
    // from a Windows string resource.
    if (*c == '~' || static_cast<unsigned char>(*c) < ' ' || static_cast<unsigned char>(*c) > 126) {
      return UsageError("bundle", "switches must be printable ASCII characters other than '~'");
    }
  }

  std::vector<uint8_t> program;
  if (!ReadWholeFile(player_path, &program)) return Failed(player_path, "cannot read the file");
  SwitchTextPlace place;
  std::string error;
  if (!FindSwitchText(program, &place, &error)) return Failed(player_path, error);

  // Opening the movie only checks that the library accepts it. The flags skip picture buffers,
  // prefill and the read thread, and the movie is closed at once. The bytes appended to OUT are
  // the file read again raw.
  VornMovie* movie =
      OpenMovie(movie_path, OPEN_NO_PICTURE_BUFFERS | OPEN_NO_PREFILL | OPEN_NO_READ_THREAD);
  if (!movie) return Failed(movie_path, LastError());
  CloseMovie(movie);
  std::vector<uint8_t> movie_bytes;
  if (!ReadWholeFile(movie_path, &movie_bytes)) return Failed(movie_path, "cannot read the file");

  // Rounds the program's size up to MOVIE_ALIGNMENT. Example: a 10000-byte player puts the movie
  // at 12288 and pads 2288 zero bytes. A size already a multiple stays as it is.
  const uint64_t offset =
      (program.size() + MOVIE_ALIGNMENT - 1) / MOVIE_ALIGNMENT * MOVIE_ALIGNMENT;
  // The player keeps the movie's position in its file as a 32-bit number.
  if (offset > UINT32_MAX) return Failed(player_path, "the program is too large to carry a movie");
  std::string text = ":" + std::to_string(offset);
  if (*switches) text += std::string(" ") + switches;
  // Example: offset 12288 gives ":12288" (6 characters). Switches "/L /S" add a space and 5 more,
  // 12 in all.
  if (text.size() > MOST_SWITCH_CHARS) {
    char message[96];
    std::snprintf(message, sizeof(message),
                  "the switches are too long: \"%s\" and them may fill at most %zu characters",
                  (":" + std::to_string(offset)).c_str(), MOST_SWITCH_CHARS);
    return UsageError("bundle", message);
  }

  // The switch text is patched while the offsets found in the player still index the unchanged
  // program bytes. The resize only appends zeros from the old end up to the offset.
  WriteSwitchText(&program, place, text);
  program.resize(offset, 0);
  program.insert(program.end(), movie_bytes.begin(), movie_bytes.end());
  {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(program.data()),
              static_cast<std::streamsize>(program.size()));
    out.close();
    if (!out) return Failed(out_path, "cannot write the file");
  }
  // The copy runs like the player: its permissions (the execute bits) carry over.
  std::error_code ignored;
  // Errors from reading the player's mode and from setting it are both ignored. The copy counts as
  // made once its bytes are written.
  std::filesystem::permissions(
      out_path, std::filesystem::status(player_path, ignored).permissions(), ignored);
  std::printf("%s: %s with %s at byte %" PRIu64 ", switch text \"%s\"\n", out_path, player_path,
              movie_path, offset, text.c_str());
  return EXIT_OK;
}

}  // namespace

bool FindSwitchText(const std::vector<uint8_t>& program, SwitchTextPlace* place,
                    std::string* error) {
  uint32_t pe = 0;
  // PE files are searched through their resources. Anything else, including files that fail the PE
  // check, is searched for the marker area.
  return IsPe(Bytes(program), &pe) ? FindResourceString(program, pe, place, error)
                                   : FindArea(program, place, error);
}

void WriteSwitchText(std::vector<uint8_t>* program, const SwitchTextPlace& place,
                     std::string_view text) {
  // Every language copy gets the same text. Characters beyond SWITCH_AREA_CHARS are never written,
  // and shorter text is padded with '~' to the full length.
  for (const size_t at : place.offsets) {
    for (uint32_t i = 0; i < SWITCH_AREA_CHARS; ++i) {
      const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : '~';
      // The low byte of each UTF-16LE unit holds the character and the high byte is zero. This
      // works because RunBundle admits only ASCII.
      if (place.windows_resource) {
        (*program)[at + 2 * i] = c;
        (*program)[at + 2 * i + 1] = 0;
      } else {
        (*program)[at + i] = c;
      }
    }
  }
}

// Only the first offset is read, since WriteSwitchText gives every copy the same text. An empty
// place gives an empty string. Text that fills the area without a '~' is returned whole.
std::string ReadSwitchText(const std::vector<uint8_t>& program, const SwitchTextPlace& place) {
  std::string text;
  if (place.offsets.empty()) return text;
  const size_t at = place.offsets[0];
  const size_t step = place.windows_resource ? 2 : 1;
  for (uint32_t i = 0; i < SWITCH_AREA_CHARS; ++i) {
    const char c = static_cast<char>(program[at + step * i]);
    if (c == '~') break;
    text += c;
  }
  return text;
}

const Command kBundleCommand = {"bundle", "make a self-playing copy of the player with a movie",
                                RunBundle, BundleHelp};

}  // namespace vorn::tool
