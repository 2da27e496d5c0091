// Output formats of `vorn decode`.
#include "tools/vorn/decode_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "base/format.h"

#ifdef VORN_HAVE_PNG
#include <png.h>
#endif

namespace vorn::tool {

namespace {

// The largest field width a pattern may ask for; since up to three digits are read, "%100d" is
// read whole and refused.
constexpr uint32_t kMaxPatternWidth = 99;

bool WriteBytes(std::FILE* out, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, out) == count;
}

bool WriteRows(std::FILE* out, const uint8_t* plane, uint32_t stride, uint32_t width,
               uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y) {
    // Only `width` bytes of each row are written, so stride padding never reaches the output; with
    // stride 336 and width 321, each row drops its last 15 bytes.
    if (!WriteBytes(out, plane + size_t{y} * stride, width)) return false;
  }
  return true;
}

// A chroma plane of the shown picture; a missing plane (grayscale) is written as 128.
bool WriteChroma(std::FILE* out, const uint8_t* plane, uint32_t stride, uint32_t width,
                 uint32_t rows) {
  if (plane) return WriteRows(out, plane, stride, width, rows);
  // One neutral row is built once and written `rows` times, so the output keeps its 4:2:0 layout
  // even without chroma.
  const std::vector<uint8_t> grey(width, 128);
  for (uint32_t y = 0; y < rows; ++y) {
    if (!WriteBytes(out, grey.data(), grey.size())) return false;
  }
  return true;
}

}  // namespace

bool ParseNamePattern(const char* pattern, NamePattern* out) {
  NamePattern result;
  int conversions = 0;
  // Literal text goes into the prefix until the conversion is read, then into the suffix;
  // "frame%04d.png" gives prefix "frame", zero_pad, width 4 and suffix ".png".
  std::string* part = &result.prefix;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      *part += *p;
      continue;
    }
    // A '%' as the last character leaves p on the terminator, which matches no case below and
    // fails the conversion check, so the loop never reads past the end.
    ++p;
    if (*p == '%') {
      *part += '%';
      continue;
    }
    if (*p == '0') {
      result.zero_pad = true;
      ++p;
    }
    uint32_t width = 0;
    int digits = 0;
    // At most three digits are taken; a fourth digit is left in *p and fails the conversion check.
    while (*p >= '0' && *p <= '9' && digits < 3) {
      width = width * 10 + static_cast<uint32_t>(*p - '0');
      ++p;
      ++digits;
    }
    if (width > kMaxPatternWidth || (*p != 'd' && *p != 'i' && *p != 'u')) return false;
    // A second conversion fails here, and a pattern with none fails after the loop.
    if (++conversions > 1) return false;
    result.width = width;
    part = &result.suffix;
  }
  if (conversions != 1) return false;
  *out = result;
  return true;
}

std::string FormatName(const NamePattern& pattern, uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < pattern.width) {
    // Shorter numbers are padded on the left; longer ones are never cut, so 12345 with width 4
    // stays "12345", while 7 gives "0007" or "   7".
    digits.insert(0, pattern.width - digits.size(), pattern.zero_pad ? '0' : ' ');
  }
  return pattern.prefix + digits + pattern.suffix;
}

ShownPicture ShownPictureOf(const VornMovie& movie) {
  ShownPicture picture;
  const FramePlanes& planes = *movie.planes;
  // Bit 0 of `current` picks which of the two buffer sets holds the last decoded frame.
  const PlaneEntry* set = planes.buffers[planes.current & 1];
  picture.width = movie.decode_width;
  picture.height = movie.decode_height;
  picture.luma = set[PLANE_LUMA].pixels;
  picture.luma_stride = set[PLANE_LUMA].stride;
  // A grayscale picture keeps null chroma pointers and a zero chroma stride, which the Y4M writer
  // turns into rows of 128.
  if (!(movie.flags & VIDEO_GRAYSCALE)) {
    // chroma_first carries Cr and chroma_second Cb, except in revisions whose planes swap roles.
    const bool swapped = (movie.flags & MOVIE_SWAP_CHROMA) != 0;
    picture.cr = set[swapped ? PLANE_CHROMA_SECOND : PLANE_CHROMA_FIRST].pixels;
    picture.cb = set[swapped ? PLANE_CHROMA_FIRST : PLANE_CHROMA_SECOND].pixels;
    picture.chroma_stride = set[PLANE_CHROMA_FIRST].stride;
  }
  picture.alpha = set[PLANE_ALPHA].pixels;
  picture.alpha_stride = set[PLANE_ALPHA].stride;
  return picture;
}

bool WritePlanes(std::FILE* out, const FramePlanes& planes) {
  const PlaneEntry* set = planes.buffers[planes.current & 1];
  // Each plane goes out in one write: rows are packed first when the stride has padding.
  static std::vector<uint8_t> packed;
  auto write_plane = [&](const PlaneEntry& plane, uint32_t width, uint32_t rows) {
    const size_t bytes = size_t{width} * rows;
    // Unpadded planes go straight from the decoder's memory; only padded ones are copied into
    // `packed`, which keeps its capacity between calls.
    if (plane.stride == width) return WriteBytes(out, plane.pixels, bytes);
    packed.resize(bytes);
    for (uint32_t y = 0; y < rows; ++y) {
      std::memcpy(packed.data() + size_t{y} * width, plane.pixels + size_t{y} * plane.stride,
                  width);
    }
    return WriteBytes(out, packed.data(), bytes);
  };
  // Unlike the Y4M path, the sizes come from the plane dimensions, not the picture's decode size.
  bool ok = write_plane(set[PLANE_LUMA], planes.plane_width, planes.plane_height);
  for (int p : {PLANE_CHROMA_FIRST, PLANE_CHROMA_SECOND}) {
    ok = ok && write_plane(set[p], planes.chroma_width, planes.chroma_height);
  }
  if (set[PLANE_ALPHA].pixels) {
    ok = ok && write_plane(set[PLANE_ALPHA], planes.plane_width, planes.plane_height);
  }
  return ok;
}

bool WriteY4mHeader(std::FILE* out, const VornMovie& movie) {
  return std::fprintf(
             out, "YUV4MPEG2 W%" PRIu32 " H%" PRIu32 " F%" PRIu32 ":%" PRIu32 " Ip A1:1 C420jpeg\n",
             movie.decode_width, movie.decode_height, movie.file_rate_num, movie.file_rate_den) > 0;
}

bool WriteY4mFrame(std::FILE* out, const ShownPicture& picture) {
  // Chroma sizes round up, so a 321 x 241 picture has 161 x 121 chroma samples.
  const uint32_t chroma_width = (picture.width + 1) / 2;
  const uint32_t chroma_height = (picture.height + 1) / 2;
  // Y4M carries Cb before Cr, so cb is written first whatever the decoder's plane order.
  return std::fputs("FRAME\n", out) >= 0 &&
         WriteRows(out, picture.luma, picture.luma_stride, picture.width, picture.height) &&
         WriteChroma(out, picture.cb, picture.chroma_stride, chroma_width, chroma_height) &&
         WriteChroma(out, picture.cr, picture.chroma_stride, chroma_width, chroma_height);
}

#ifdef VORN_HAVE_PNG

bool PngAvailable() {
  return true;
}

// libpng reports errors by jumping back here; nothing with a destructor lives in this frame.
static bool WritePngRows(std::FILE* file, uint32_t width, uint32_t height, bool alpha,
                         const uint8_t* pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // On a libpng error, control returns here with setjmp nonzero and both structs are freed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A low zlib level: faster writing, larger files than the default.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  // Rows are packed back to back: 3 bytes per pixel, or 4 with alpha, so a 100-pixel RGBA row
  // spans 400 bytes.
  const size_t row_bytes = size_t{width} * (alpha ? 4 : 3);
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<uint8_t*>(pixels + y * row_bytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, bool alpha,
              const uint8_t* pixels, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = WritePngRows(file, width, height, alpha, pixels);
  // The file is closed even when writing failed; a failing close, which can lose buffered data, is
  // reported the same way.
  if (std::fclose(file) != 0 || !written) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

#else

bool PngAvailable() {
  return false;
}

bool WritePng(const std::string&, uint32_t, uint32_t, bool, const uint8_t*, std::string* error) {
  *error = "this build has no PNG support";
  return false;
}

#endif

}  // namespace vorn::tool
