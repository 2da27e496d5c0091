#include "encode/picture_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/frame_planes.h"
#include "encode/picture_writer.h"
#include "video/decode_video.h"
#include "video/stream_sizes.h"
#include "video/transform.h"

namespace vorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

// basis[k][n]: weight of frequency k at pixel n in the decoder's inverse transform (1 for k = 0,
// sqrt(2) cos((2n + 1) k pi / 16) otherwise); rows are orthogonal with squared length 8.
struct Basis {
  double w[8][8];
  double prescale[8];  // the decoder's matrices carry sqrt(2) cos(k pi / 16) per direction
  Basis() {
    for (int k = 0; k < 8; ++k) {
      prescale[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * kPi / 16);
      for (int n = 0; n < 8; ++n) {
        w[k][n] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos((2 * n + 1) * k * kPi / 16);
      }
    }
  }
};
const Basis& TheBasis() {
  static const Basis basis;
  return basis;
}

// Copies a width x height plane into a padded_width x padded_height buffer, repeating the last
// column and row into the padding.
void PadPlane(const uint8_t* source, uint32_t width, uint32_t height, uint32_t padded_width,
              uint32_t padded_height, std::vector<uint8_t>* out) {
  out->assign(size_t{padded_width} * padded_height, 0);
  for (uint32_t y = 0; y < padded_height; ++y) {
    const uint8_t* row = source + size_t{std::min(y, height - 1)} * width;
    uint8_t* dst = out->data() + size_t{y} * padded_width;
    std::copy(row, row + width, dst);
    std::fill(dst + width, dst + padded_width, row[width - 1]);
  }
}

// Forward transform and quantisation of one 8x8 block for the intra matrix `matrix`: the
// coefficients whose inverse transform in the decoder gives the block back, rounded, clamped to
// what the coefficient coding carries (DC 0..2047, the rest -32767..32767).
std::array<int16_t, 64> IntraCoefficients(const uint8_t* block, uint32_t stride,
                                          const uint32_t* matrix) {
  const Basis& b = TheBasis();
  double rows[8][8];  // transform along each row first
  for (int r = 0; r < 8; ++r) {
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int j = 0; j < 8; ++j) sum += block[r * stride + j] * b.w[v][j];
      rows[r][v] = sum;
    }
  }
  std::array<int16_t, 64> out{};
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int r = 0; r < 8; ++r) sum += rows[r][v] * b.w[u][r];
      // The decoder's pixel is the sum of c * weight * basis_u(r) * basis_v(j), with
      // weight = matrix / (524288 * prescale_u * prescale_v).
      const double weight = matrix[u * 8 + v] / (524288.0 * b.prescale[u] * b.prescale[v]);
      const double c = std::round(sum / (64.0 * weight));
      const double low = u == 0 && v == 0 ? 0.0 : -32767.0;
      const double high = u == 0 && v == 0 ? 2047.0 : 32767.0;
      out[u * 8 + v] = static_cast<int16_t>(std::clamp(c, low, high));
    }
  }
  return out;
}

// Largest difference between a block and another (or a single colour when `other` is null).
uint32_t MaxDifference(const uint8_t* block, uint32_t stride, const uint8_t* other,
                       uint32_t other_stride, int colour) {
  int worst = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) {
      const int o = other ? other[r * other_stride + j] : colour;
      worst = std::max(worst, std::abs(block[r * stride + j] - o));
    }
  }
  return static_cast<uint32_t>(worst);
}

// Sum of squared differences between a block and another (or a single colour when `other` is
// null, or 64 results when `values` is set).
uint64_t SquaredError(const uint8_t* block, uint32_t stride, const uint8_t* other,
                      uint32_t other_stride, int colour, const int32_t* values = nullptr) {
  uint64_t sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) {
      const int o = values ? values[r * 8 + j] : other ? other[r * other_stride + j] : colour;
      const int64_t d = block[r * stride + j] - o;
      sum += static_cast<uint64_t>(d * d);
    }
  }
  return sum;
}

// A block that codes the pixels themselves: one colour when they are flat within the threshold,
// else the transform, or raw pixels when every transform tried would leave 0..255 (the decoder
// wraps instead of clamping). `error` receives the squared error of the decoded block.
BlockDesc CodeBlock(const uint8_t* block, uint32_t stride, const EncoderSettings& settings,
                    uint64_t* error) {
  BlockDesc desc;
  uint32_t sum = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) sum += block[r * stride + j];
  }
  const int mean = static_cast<int>((sum + 32) / 64);
  if (MaxDifference(block, stride, nullptr, 0, mean) <= settings.threshold) {
    desc.type = kBlockFill;
    desc.colour = static_cast<uint8_t>(mean);
    *error = SquaredError(block, stride, nullptr, 0, mean);
    return desc;
  }
  // Finer quantisers ring less.
  for (uint32_t q : {settings.quantiser, settings.quantiser / 2, 0u}) {
    const uint32_t* matrix = IntraQuant(q);
    const std::array<int16_t, 64> coefficients = IntraCoefficients(block, stride, matrix);
    int32_t result[64];
    InverseTransform(coefficients.data(), matrix, result);
    if (std::none_of(result, result + 64, [](int32_t p) { return p < 0 || p > 255; })) {
      desc.type = kBlockIntra;
      desc.quantiser = static_cast<uint8_t>(q);
      desc.coefficients = coefficients;
      *error = SquaredError(block, stride, nullptr, 0, 0, result);
      return desc;
    }
  }
  desc.type = kBlockRaw;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) desc.pixels[r * 8 + j] = block[r * stride + j];
  }
  *error = 0;
  return desc;
}

// The reference plane a block is predicted from.
struct ReferencePlane {
  const uint8_t* pixels;
  uint32_t stride, width, height;
};

// The displacement (within the motion range, source inside the plane) whose reference block is
// closest to `block` at (x, y); `error` receives its squared error.
void BestMotion(const uint8_t* block, uint32_t stride, const ReferencePlane& ref, uint32_t x,
                uint32_t y, int* best_x, int* best_y, uint64_t* error) {
  constexpr int kRange = 7;
  *error = UINT64_MAX;
  for (int dy = -kRange; dy <= kRange; ++dy) {
    const int64_t sy = int64_t{y} + dy;
    if (sy < 0 || sy + 8 > ref.height) continue;
    for (int dx = -kRange; dx <= kRange; ++dx) {
      const int64_t sx = int64_t{x} + dx;
      if (sx < 0 || sx + 8 > ref.width || (dx == 0 && dy == 0)) continue;
      const uint8_t* source = ref.pixels + sy * ref.stride + sx;
      const uint64_t e = SquaredError(block, stride, source, ref.stride, 0);
      if (e < *error) {
        *error = e;
        *best_x = dx;
        *best_y = dy;
        if (e == 0) return;
      }
    }
  }
}

// In order of preference: skip when the reference block is within the threshold, or no worse
// than coding the block again would be (so a block coded once with a larger error is not coded
// anew every frame); one colour; a displaced copy of the reference when it is within the
// threshold or at most half as far off again as coding the block (it costs far fewer bits);
// the coded block. Key frames use nothing of the reference.
BlockDesc ChooseBlock(const uint8_t* block, uint32_t stride, const ReferencePlane& ref, uint32_t x,
                      uint32_t y, bool key, const EncoderSettings& settings) {
  uint64_t error = 0;
  BlockDesc desc = CodeBlock(block, stride, settings, &error);
  if (key) return desc;
  const uint8_t* same = ref.pixels + size_t{y} * ref.stride + x;
  if (MaxDifference(block, stride, same, ref.stride, 0) <= settings.threshold ||
      SquaredError(block, stride, same, ref.stride, 0) <= error) {
    BlockDesc skip;
    skip.type = kBlockSkip;
    return skip;
  }
  if (desc.type == kBlockFill) return desc;
  int dx = 0, dy = 0;
  uint64_t motion_error = 0;
  BestMotion(block, stride, ref, x, y, &dx, &dy, &motion_error);
  if (motion_error == UINT64_MAX) return desc;
  const uint8_t* source = ref.pixels + (int64_t{y} + dy) * ref.stride + (int64_t{x} + dx);
  if (MaxDifference(block, stride, source, ref.stride, 0) <= settings.threshold ||
      motion_error <= error + error / 2) {
    BlockDesc motion;
    motion.type = kBlockMotion;
    motion.x_offset = static_cast<int8_t>(dx);
    motion.y_offset = static_cast<int8_t>(dy);
    return motion;
  }
  return desc;
}

}  // namespace

EncoderSettings SettingsForQuality(uint32_t quality) {
  quality = std::clamp(quality, 1u, 100u);
  EncoderSettings settings;
  settings.quantiser = std::min(15u, (100 - quality) / 6);
  settings.threshold = (100 - quality) / 10;
  return settings;
}

PictureEncoder::PictureEncoder(uint32_t width, uint32_t height, const EncoderSettings& settings)
    : width_(width), height_(height), settings_(settings) {
  LayoutFramePlanes(&planes_, width, height, 2, false);
  for (int set = 0; set < 2; ++set) {
    for (int p = 0; p < 3; ++p) {
      PlaneEntry& entry = planes_.buffers[set][p];
      const uint32_t rows = p == PLANE_LUMA ? planes_.plane_height : planes_.chroma_height;
      memory_[set][p].assign(size_t{entry.stride} * rows, 0);
      entry.pixels = memory_[set][p].data();
    }
    planes_.buffers[set][PLANE_ALPHA] = {};
  }
  planes_.current = 0;
}

std::string PictureEncoder::Encode(const SourcePicture& source, bool key,
                                   std::vector<uint8_t>* packet) {
  const uint32_t chroma_width = (width_ + 1) / 2;
  const uint32_t chroma_height = (height_ + 1) / 2;
  PadPlane(source.y, width_, height_, planes_.plane_width, planes_.plane_height, &padded_[0]);
  // Plane order of the packet and the buffers: luma, Cr, Cb.
  PadPlane(source.cr, chroma_width, chroma_height, planes_.chroma_width, planes_.chroma_height,
           &padded_[1]);
  PadPlane(source.cb, chroma_width, chroma_height, planes_.chroma_width, planes_.chroma_height,
           &padded_[2]);

  PictureDesc picture;
  PlaneDesc* descs[3] = {&picture.luma, &picture.chroma_first, &picture.chroma_second};
  const PlaneEntry* reference = planes_.buffers[planes_.current];
  BlockCounts counts{};
  for (int p = 0; p < 3; ++p) {
    PlaneDesc& plane = *descs[p];
    plane.width = p == 0 ? planes_.plane_width : planes_.chroma_width;
    plane.height = p == 0 ? planes_.plane_height : planes_.chroma_height;
    plane.stride = reference[p].stride;
    const std::vector<uint8_t>& pixels = padded_[p];
    const ReferencePlane ref = {reference[p].pixels, reference[p].stride, plane.width,
                                plane.height};
    for (uint32_t y = 0; y < plane.height; y += 8) {
      std::vector<BlockDesc>& row = plane.rows.emplace_back();
      for (uint32_t x = 0; x < plane.width; x += 8) {
        const uint8_t* block = pixels.data() + size_t{y} * plane.width + x;
        row.push_back(ChooseBlock(block, plane.width, ref, x, y, key, settings_));
        ++counts[row.back().type];
      }
    }
  }

  PlaneWriteOptions options;
  options.policy = BatchPolicy::kWholeRows;
  options.choose_trees = true;
  PictureWriteResult written = WritePicture(picture, options);
  if (!written.error.empty()) return written.error;

  // Decode the packet exactly as a player will; the result is the next picture's reference.
  std::vector<uint8_t> padded = written.bytes;
  padded.resize(padded.size() + 4, 0);
  DecodeVideo(ComputeStreamSizes(planes_.plane_width), planes_, nullptr, 0, padded.data(),
              padded.data() + written.bytes.size(), 0, 0);
  planes_.current ^= 1;
  for (size_t i = 0; i < counts.size(); ++i) counts_[i] += counts[i];
  *packet = std::move(written.bytes);
  return "";
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double squares = 0;
  for (size_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0 || size == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squares);
}

}  // namespace vorn
