#pragma once
// Output formats of `vorn decode`: the raw planes, YUV4MPEG2 and PNG pictures, and the file-name
// patterns of the PNG pictures.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/movie.h"

namespace vorn::tool {

// A file-name pattern with exactly one decimal conversion: '%', an optional '0' flag, an optional
// width of one or two digits, and 'd', 'i' or 'u'. "%%" stands for one '%'; no other '%' is
// accepted. The pattern is expanded here and never handed to printf.
struct NamePattern {
  std::string prefix, suffix;
  bool zero_pad = false;
  uint32_t width = 0;
};
// False when the pattern is not of that form.
bool ParseNamePattern(const char* pattern, NamePattern* out);
std::string FormatName(const NamePattern& pattern, uint32_t number);

// The picture of the last decoded frame as it is shown: the current buffer set cropped to the
// picture's size, with the two chroma planes in their blue-difference (Cb, U) and red-difference
// (Cr, V) roles. Null chroma planes (a grayscale picture) read as 128; null alpha means none.
struct ShownPicture {
  uint32_t width = 0, height = 0;
  const uint8_t* luma = nullptr;
  uint32_t luma_stride = 0;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  uint32_t chroma_stride = 0;
  const uint8_t* alpha = nullptr;
  uint32_t alpha_stride = 0;
};
ShownPicture ShownPictureOf(const VornMovie& movie);

// Every plane of the current buffer set, rows without padding: luma, chroma_first, chroma_second,
// then alpha when the alpha plane is decoded. False when writing failed.
bool WritePlanes(std::FILE* out, const FramePlanes& planes);

// YUV4MPEG2 4:2:0 at the picture's size and the file's frame rate.
bool WriteY4mHeader(std::FILE* out, const VornMovie& movie);
bool WriteY4mFrame(std::FILE* out, const ShownPicture& picture);

// Whether this build can write PNG pictures.
bool PngAvailable();
// An 8-bit RGB picture (RGBA with `alpha`) from rows of width x 3 (x 4) bytes in the memory order
// R, G, B (, A), one row after the other. False with a reason in `error` when the file cannot be
// written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, bool alpha,
              const uint8_t* pixels, std::string* error);

}  // namespace vorn::tool
