#pragma once
#include <cstdint>

#include "video/bit_reader.h"

namespace vorn {

// Raster position (row * 8 + column) of coefficient index k, the order in which the bit stream
// addresses coefficients. Indices 2j and 2j + 1 land on horizontally adjacent positions.
inline constexpr uint8_t coefficient_order[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23,
    30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59,
    18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

// Dequantisation matrix q (0..15) of intra and of inter blocks: 64 entries in raster order.
const uint32_t* IntraQuant(uint32_t q);
const uint32_t* InterQuant(uint32_t q);

// Reads the AC coefficients of one transform block as bit planes into entries 1..63 (raster order)
// of `coefficients`, which the caller has cleared apart from the DC at entry 0.
void ReadCoefficients(BitReader& reader, int16_t coefficients[64]);

// Reads a residue block (indexed by coefficient index) into `residue`, which must start all zero.
// At most limit_count + 1 value changes are made; the read ends right after the last one.
void ReadResidue(BitReader& reader, int8_t residue[64], uint32_t limit_count);

// Inverse transform with dequantisation; results wrap modulo 256 instead of being clamped.
// TransformPut writes the 8x8 result; TransformPutScaled writes each result pixel to a 2x2 square
// of a 16x16 area; TransformAdd adds the result to the 8x8 `reference` block. The reference may
// overlap the destination: each reference row is read whole before its destination row is
// written, from the top row down.
void TransformPut(const int16_t coefficients[64], const uint32_t matrix[64], uint8_t* destination,
                  uint32_t stride);
void TransformPutScaled(const int16_t coefficients[64], const uint32_t matrix[64],
                        uint8_t* destination, uint32_t stride);
void TransformAdd(const int16_t coefficients[64], const uint32_t matrix[64], uint8_t* destination,
                  const uint8_t* reference, uint32_t stride);

// Reads a residue and writes reference + residue (modulo 256) to the 8x8 destination, row by row
// from the top, each reference row read before its destination row is written.
void AddResidue(BitReader& reader, const uint8_t* reference, uint8_t* destination, uint32_t stride,
                uint32_t limit_count);
// Reads a residue into raster order (the residue add kernel's input, video/video_kernels.h).
void ReadResidueRaster(BitReader& reader, uint8_t raster[64], uint32_t limit_count);

// The inverse transform alone: 64 results (before the reduction to 8 bits), raster order.
void InverseTransform(const int16_t coefficients[64], const uint32_t matrix[64], int32_t out[64]);

}  // namespace vorn
