/*
 * Fills a table of block kernels with portable versions (residue add, block and row copies, plain
 * and doubled block puts) and with the transform and coefficient readers of transform.h. On x86 it
 * then passes the table to the SSE2 initialiser and, after it, the AVX2 one, each only when the
 * processor reports that feature. ActiveVideoKernels builds the table once from the detected
 * features and returns that same table on every call.
 */
#include "video/video_kernels.h"

#include <cstddef>
#include <cstring>

#include "base/cpu.h"
#include "video/transform.h"

namespace vorn {

void ResidueAddPlain(const uint8_t residue[64], const uint8_t* reference, uint8_t* destination,
                     uint32_t stride) {
  // Each reference row is copied into a local row before its destination row is written, so the
  // reference may overlap the destination; sums wrap modulo 256.
  for (uint32_t r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, reference + static_cast<size_t>(r) * stride, 8);
    for (uint32_t j = 0; j < 8; ++j) row[j] = static_cast<uint8_t>(row[j] + residue[r * 8 + j]);
    std::memcpy(destination + static_cast<size_t>(r) * stride, row, 8);
  }
}

void CopyBlockPlain(const uint8_t* source, uint8_t* destination, uint32_t stride) {
  CopyBlockRows(source, destination, stride);
}

void CopyRowsPlain(const uint8_t* source, uint8_t* destination, uint32_t stride, uint32_t width) {
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t* from = source + static_cast<size_t>(r) * stride;
    uint8_t* to = destination + static_cast<size_t>(r) * stride;
    // Copies whole groups of 8 bytes, so a width of 12 copies 16 bytes of each row.
    for (uint32_t c = 0; c < width; c += 8) {
      uint64_t eight;
      std::memcpy(&eight, from + c, 8);
      std::memcpy(to + c, &eight, 8);
    }
  }
}

void PutBlockPlain(const uint8_t block[64], uint8_t* destination, uint32_t stride) {
  for (uint32_t r = 0; r < 8; ++r) {
    std::memcpy(destination + static_cast<size_t>(r) * stride, block + 8 * r, 8);
  }
}

void PutBlockDoubledPlain(const uint8_t block[64], uint8_t* destination, uint32_t stride) {
  for (uint32_t r = 0; r < 8; ++r) {
    uint8_t doubled[16];
    // Each pixel is doubled across, and the 16-byte row is stored twice, filling a 16x16 area.
    for (uint32_t c = 0; c < 8; ++c) doubled[2 * c] = doubled[2 * c + 1] = block[8 * r + c];
    std::memcpy(destination + static_cast<size_t>(2 * r) * stride, doubled, 16);
    std::memcpy(destination + static_cast<size_t>(2 * r + 1) * stride, doubled, 16);
  }
}

void InitVideoKernels(VideoKernels& kernels, uint32_t features) {
  kernels.transform_put = TransformPut;
  kernels.transform_put_scaled = TransformPutScaled;
  kernels.transform_add = TransformAdd;
  kernels.residue_add = ResidueAddPlain;
  kernels.copy_block = CopyBlockPlain;
  kernels.copy_rows = CopyRowsPlain;
  kernels.put_block = PutBlockPlain;
  kernels.put_block_doubled = PutBlockDoubledPlain;
  kernels.read_coefficients = ReadCoefficients;
  kernels.read_residue = ReadResidueRaster;
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  if (features & CPU_SSE2) {
    InitVideoKernelsSse2(kernels);
    // AVX2 is tried only when SSE2 is present and runs after it, so whatever it sets wins.
    if (features & CPU_AVX2) InitVideoKernelsAvx2(kernels);
  }
#else
  (void)features;
#endif
}

const VideoKernels& ActiveVideoKernels() {
  // A function-local static is initialised once, on the first call, and C++ makes that
  // initialisation thread-safe.
  static const VideoKernels kernels = [] {
    VideoKernels k;
    InitVideoKernels(k, ProcessorFeatures());
    return k;
  }();
  return kernels;
}

}  // namespace vorn
