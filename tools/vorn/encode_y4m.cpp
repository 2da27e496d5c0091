#include "tools/vorn/encode_y4m.h"

#include <cstdlib>
#include <cstring>

namespace vorn::tool {

namespace {

// Reads one header line (up to the newline, which is dropped); false when the stream ends first
// or the line is unreasonably long.
bool ReadLine(std::FILE* in, std::string* line) {
  line->clear();
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (line->size() >= 4096) return false;
    line->push_back(static_cast<char>(c));
  }
}

// A decimal number filling the whole text, 1..limit.
bool ParseCount(const std::string& text, uint32_t limit, uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v == 0 || v > limit) return false;
  *value = v;
  return true;
}

}  // namespace

std::string Y4mReader::ReadHeader(Y4mHeader* header) {
  std::string line;
  if (!ReadLine(in_, &line)) return "not a YUV4MPEG2 stream (no header line)";
  if (line.rfind("YUV4MPEG2", 0) != 0 || (line.size() > 9 && line[9] != ' ')) {
    return "not a YUV4MPEG2 stream";
  }
  Y4mHeader h;
  size_t pos = 9;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const char tag = line[pos];
    const std::string value = line.substr(pos + 1, end - pos - 1);
    pos = end;
    switch (tag) {
      case 'W':
        if (!ParseCount(value, 16384, &h.width)) return "bad width: " + value;
        break;
      case 'H':
        if (!ParseCount(value, 16384, &h.height)) return "bad height: " + value;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string::npos ||
            !ParseCount(value.substr(0, colon), 1000000000, &h.rate_num) ||
            !ParseCount(value.substr(colon + 1), 1000000000, &h.rate_den)) {
          return "bad frame rate: " + value;
        }
        break;
      }
      case 'I':
        if (value != "p" && value != "?") return "interlaced pictures are not supported: I" + value;
        break;
      case 'C':
        if (value != "420" && value != "420jpeg" && value != "420mpeg2" && value != "420paldv") {
          return "only 4:2:0 pictures are supported, not C" + value;
        }
        break;
      default:  // aspect ratio, extensions: not needed
        break;
    }
  }
  if (h.width == 0 || h.height == 0) return "the header gives no picture size";
  if (h.rate_num == 0) return "the header gives no frame rate";
  header_ = h;
  *header = h;
  return "";
}

size_t Y4mReader::FrameBytes() const {
  const size_t chroma = size_t{(header_.width + 1) / 2} * ((header_.height + 1) / 2);
  return size_t{header_.width} * header_.height + 2 * chroma;
}

int Y4mReader::ReadFrame(std::vector<uint8_t>* pixels, std::string* error) {
  std::string line;
  if (!ReadLine(in_, &line)) {
    if (line.empty() && std::feof(in_)) return 0;
    *error = "damaged picture header";
    return -1;
  }
  if (line.rfind("FRAME", 0) != 0 || (line.size() > 5 && line[5] != ' ')) {
    *error = "damaged picture header";
    return -1;
  }
  pixels->resize(FrameBytes());
  if (std::fread(pixels->data(), 1, pixels->size(), in_) != pixels->size()) {
    *error = "the last picture is cut short";
    return -1;
  }
  return 1;
}

}  // namespace vorn::tool
