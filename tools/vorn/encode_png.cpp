/*
 * Turns a numbered run of PNG files into planar 4:2:0 pictures for the encoder. PngSequence::Open
 * must come first: it stores the name pattern, decides whether numbering starts at 0 or 1, counts
 * the consecutive files that exist and reads the first picture to learn the size. ReadFrame then
 * reads one file per call in order, converts its RGBA pixels through RgbToYcc and averages the
 * colour over 2 x 2 squares. Both calls go through ReadRgba, which uses libpng's simplified API
 * when the build has it and otherwise always reports a problem. The RGBA buffer rgba_ is reused
 * from call to call.
 */
#include "tools/vorn/encode_png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "encode/picture_encoder.h"

#ifdef VORN_HAVE_PNG
#include <png.h>
#endif

namespace vorn::tool {

namespace {

// Pictures wider or taller than this are refused before any pixel buffer is sized, which bounds
// rgba_ at 16384 * 16384 * 4 bytes.
constexpr uint32_t kMaxSide = 16384;

// A file counts as present only if it opens for reading, so an unreadable file ends the sequence
// just as a missing one does.
bool FileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

#ifdef VORN_HAVE_PNG
// Reads a PNG as 8-bit RGBA (an opaque alpha when the file has none); returns "" or the problem.
std::string ReadRgba(const std::string& path, uint32_t* width, uint32_t* height, bool* has_alpha,
                     std::vector<uint8_t>* rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call only parses the header; on failure libpng puts its reason in image.message.
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return std::string("not a readable PNG picture (") + image.message + ")";
  }
  // The size is checked before finish_read, so no pixel memory is sized for a refused picture; the
  // header state still has to be released with png_image_free on this early return.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return "unsupported picture size " + std::to_string(image.width) + " x " +
           std::to_string(image.height);
  }
  *has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Asking for RGBA makes libpng convert grey, palette and RGB files too, with opaque alpha where
  // the file has none; has_alpha was taken from the file's own format just before this overwrite.
  image.format = PNG_FORMAT_RGBA;
  // For RGBA with packed rows this is width * height * 4, e.g. 640 x 480 gives 1228800 bytes.
  rgba->resize(size_t{PNG_IMAGE_SIZE(image)});
  // Row stride 0 means packed rows; a successful finish_read releases libpng's state itself, so
  // only the failure path calls png_image_free.
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    const std::string problem = std::string("damaged PNG picture (") + image.message + ")";
    png_image_free(&image);
    return problem;
  }
  *width = image.width;
  *height = image.height;
  return "";
}
#else
// Without libpng every read fails, so Open reports this once it has found at least one file.
std::string ReadRgba(const std::string&, uint32_t*, uint32_t*, bool*, std::vector<uint8_t>*) {
  return "this build cannot read PNG pictures";
}
#endif

}  // namespace

bool PngInputAvailable() {
#ifdef VORN_HAVE_PNG
  return true;
#else
  return false;
#endif
}

std::string PngSequence::Open(const NamePattern& pattern, bool alpha) {
  pattern_ = pattern;
  alpha_ = alpha;
  // Numbering starts at 0 when file 0 exists, else at 1; if file 1 is missing too, count_ stays 0.
  first_ = FileExists(FormatName(pattern, 0)) ? 0 : 1;
  count_ = 0;
  while (FileExists(FormatName(pattern, first_ + count_))) ++count_;
  // Only a gap ends the count, so files after a missing number are never read.
  if (count_ == 0)
    return "no pictures (looked for " + FormatName(pattern, 0) + " and " + FormatName(pattern, 1) +
           ")";
  bool has_alpha = false;
  // Reading the whole first picture sets width_ and height_; its pixels are read again by the
  // first ReadFrame, since next_ is reset to 0.
  const std::string problem = ReadRgba(Name(0), &width_, &height_, &has_alpha, &rgba_);
  if (!problem.empty()) return Name(0) + ": " + problem;
  if (alpha && !has_alpha)
    return Name(0) + ": --alpha asks for an alpha plane, but the picture has no alpha channel";
  next_ = 0;
  return "";
}

int PngSequence::ReadFrame(std::vector<uint8_t>* pixels, std::string* error) {
  if (next_ >= count_) return 0;
  const std::string name = Name(next_);
  uint32_t width = 0, height = 0;
  bool has_alpha = false;
  std::string problem = ReadRgba(name, &width, &height, &has_alpha, &rgba_);
  // Every picture must match the first one's size, because the plane layout is derived from width_
  // and height_.
  if (problem.empty() && (width != width_ || height != height_)) {
    problem = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
              ", the first one " + std::to_string(width_) + " x " + std::to_string(height_);
  }
  if (problem.empty() && alpha_ && !has_alpha) problem = "the picture has no alpha channel";
  if (!problem.empty()) {
    *error = name + ": " + problem;
    return -1;
  }
  // next_ moves on only after a good read, so after -1 another call reads the same file again.
  ++next_;
  // Colour sides round up: a 5 x 3 picture has 3 x 2 colour samples.
  const uint32_t w = width_, h = height_, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t luma = size_t{w} * h, chroma = size_t{cw} * ch;
  // The planes come in the order Y, Cb, Cr, then A when alpha is asked for; e.g. 4 x 4 without
  // alpha takes 16 + 2 * 4 = 24 bytes.
  pixels->assign(luma + 2 * chroma + (alpha_ ? luma : 0), 0);
  uint8_t* py = pixels->data();
  uint8_t* pcb = py + luma;
  uint8_t* pcr = pcb + chroma;
  uint8_t* pa = pcr + chroma;
  // Colour differences of each 2 x 2 square, averaged (an odd last column or row averages
  // fewer pixels).
  std::vector<uint32_t> sum_cb(chroma, 0), sum_cr(chroma, 0), count(chroma, 0);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = rgba_.data() + (size_t{y} * w + x) * 4;
      uint8_t cb, cr;
      RgbToYcc(p[0], p[1], p[2], &py[size_t{y} * w + x], &cb, &cr);
      // Pixel (x, y) feeds colour sample (x / 2, y / 2); x = 3, y = 1 goes to index 1.
      const size_t c = size_t{y / 2} * cw + x / 2;
      sum_cb[c] += cb;
      sum_cr[c] += cr;
      ++count[c];
      if (alpha_) pa[size_t{y} * w + x] = p[3];
    }
  }
  for (size_t c = 0; c < chroma; ++c) {
    // Adding half the count rounds to nearest. The count is 4 inside the picture and 2 or 1 on an
    // odd last column or row. It is never 0, since each sample gets at least its top-left pixel.
    pcb[c] = static_cast<uint8_t>((sum_cb[c] + count[c] / 2) / count[c]);
    pcr[c] = static_cast<uint8_t>((sum_cr[c] + count[c] / 2) / count[c]);
  }
  return 1;
}

}  // namespace vorn::tool
