#pragma once
// The block readers as the format describes them, one bit per read from the shared reader, and the
// value streams' batch reader one code at a time: the references the decoder's readers must match
// in values and in the reader state they leave.
#include <cstdint>

#include "video/bit_reader.h"
#include "video/value_streams.h"
#include "video/video_kernels.h"

namespace vorn::test {

// Same contracts as ReadCoefficients, ReadResidue and ReadResidueRaster (video/transform.h).
void ReadCoefficientsBitByBit(BitReader& reader, int16_t coefficients[64]);
void ReadResidueBitByBit(BitReader& reader, int8_t residue[64], uint32_t limit_count);
void ReadResidueRasterBitByBit(BitReader& reader, uint8_t raster[64], uint32_t limit_count);

// ReadStream as the format describes it, one code or field per read from the shared reader.
void ReadStreamCodeByCode(PlaneStreams& streams, uint32_t index, BitReader& reader);

// The active kernel table with its block readers replaced by the bit-by-bit ones.
VideoKernels BitByBitReaderKernels();

}  // namespace vorn::test
