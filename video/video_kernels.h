#pragma once
// The picture decoder's kernel group: the inverse transforms, the residue add and the block
// copies, and the (scalar) block readers. The table is filled with the plain routines, then with
// the vector variants the feature word (base/cpu.h) allows; every variant writes the same bytes as
// its plain twin.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/bit_reader.h"

namespace vorn {

// Inverse transform with dequantisation of one block (video/transform.h has the rules): put the
// 8x8 result, or each result pixel as a 2x2 square of a 16x16 area.
using TransformPutFn = void (*)(const int16_t coefficients[64], const uint32_t matrix[64],
                                uint8_t* destination, uint32_t stride);
// The same result added to the 8x8 `reference` block (which may overlap the destination).
using TransformAddFn = void (*)(const int16_t coefficients[64], const uint32_t matrix[64],
                                uint8_t* destination, const uint8_t* reference, uint32_t stride);
// reference + residue (raster order, modulo 256) to the 8x8 destination, row by row from the top,
// each reference row read before its destination row is written.
using ResidueAddFn = void (*)(const uint8_t residue[64], const uint8_t* reference,
                              uint8_t* destination, uint32_t stride);
// An 8x8 block from a source with the same stride, row by row from the top, each source row read
// whole before its destination row is written (source and destination may overlap).
using BlockCopyFn = void (*)(const uint8_t* source, uint8_t* destination, uint32_t stride);
// Eight rows of `width` bytes (a multiple of 8) from a source with the same stride; source and
// destination do not overlap. A run of neighbouring blocks copied from one displacement.
using RowsCopyFn = void (*)(const uint8_t* source, uint8_t* destination, uint32_t stride,
                            uint32_t width);
// A packed 8x8 block (rows 8 bytes apart) to the destination; doubled: to a 16x16 area, every
// pixel a 2x2 square.
using BlockPutFn = void (*)(const uint8_t block[64], uint8_t* destination, uint32_t stride);

// The block readers (video/transform.h): the AC coefficients of a transform block, and a residue
// block in raster order. They are scalar; they sit in the table so that a decode can be run with
// other readers (the tests run the bit-by-bit reading the format describes this way).
using CoefficientReadFn = void (*)(BitReader& reader, int16_t coefficients[64]);
using ResidueReadFn = void (*)(BitReader& reader, uint8_t raster[64], uint32_t limit_count);

struct VideoKernels {
  TransformPutFn transform_put = nullptr;
  TransformPutFn transform_put_scaled = nullptr;
  TransformAddFn transform_add = nullptr;
  ResidueAddFn residue_add = nullptr;
  BlockCopyFn copy_block = nullptr;
  RowsCopyFn copy_rows = nullptr;
  BlockPutFn put_block = nullptr;
  BlockPutFn put_block_doubled = nullptr;
  CoefficientReadFn read_coefficients = nullptr;
  ResidueReadFn read_residue = nullptr;
};

// Fills `kernels` with the plain routines, then with the variants `features` allows: SSE2 (the
// transforms, the residue add, the doubled put and the row copy), then AVX2 (the transforms and
// the row copy).
void InitVideoKernels(VideoKernels& kernels, uint32_t features);
// Replace the entries this build has variants of for the instruction set.
void InitVideoKernelsSse2(VideoKernels& kernels);
void InitVideoKernelsAvx2(VideoKernels& kernels);
// The table the picture decoder uses, filled once from ProcessorFeatures().
const VideoKernels& ActiveVideoKernels();

// The plain routines.
void ResidueAddPlain(const uint8_t residue[64], const uint8_t* reference, uint8_t* destination,
                     uint32_t stride);
void CopyBlockPlain(const uint8_t* source, uint8_t* destination, uint32_t stride);
// The plain block copy as an inline body, for callers that may call it directly.
inline void CopyBlockRows(const uint8_t* source, uint8_t* destination, uint32_t stride) {
#pragma GCC unroll 8
  for (uint32_t r = 0; r < 8; ++r) {
    uint64_t row;
    std::memcpy(&row, source + static_cast<size_t>(r) * stride, 8);
    std::memcpy(destination + static_cast<size_t>(r) * stride, &row, 8);
  }
}
// The table's block copy; while that is the plain one it is called directly (and inlined), since
// skipped and moved blocks, one copy each, are most of the blocks of a typical picture.
inline void CopyBlockWith(const VideoKernels& kernels, const uint8_t* source, uint8_t* destination,
                          uint32_t stride) {
  if (kernels.copy_block == CopyBlockPlain) {
    CopyBlockRows(source, destination, stride);
  } else {
    kernels.copy_block(source, destination, stride);
  }
}
void CopyRowsPlain(const uint8_t* source, uint8_t* destination, uint32_t stride, uint32_t width);
void PutBlockPlain(const uint8_t block[64], uint8_t* destination, uint32_t stride);
void PutBlockDoubledPlain(const uint8_t block[64], uint8_t* destination, uint32_t stride);

}  // namespace vorn
