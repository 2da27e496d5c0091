#include "encode/encode_kernels.h"

#include <cstdlib>

#include "base/cpu.h"

namespace vorn {

uint32_t BlockSadPlain(const uint8_t block[64], const uint8_t* other, uint32_t stride) {
  uint32_t sad = 0;
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) sad += std::abs(block[r * 8 + j] - other[r * stride + j]);
  }
  return sad;
}

uint32_t BlockSsePlain(const uint8_t a[64], const uint8_t b[64]) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int d = a[i] - b[i];
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

void ForwardTransformPlain(const int32_t values[64], const TransformBasis& basis, double out[64]) {
  double rows[8][8] = {};
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) {
      const double x = values[r * 8 + j];
      for (int v = 0; v < 8; ++v) rows[r][v] += x * basis.t[j][v];
    }
  }
  for (int i = 0; i < 64; ++i) out[i] = 0;
  for (int u = 0; u < 8; ++u) {
    for (int r = 0; r < 8; ++r) {
      const double weight = basis.w[u][r];
      for (int v = 0; v < 8; ++v) out[u * 8 + v] += rows[r][v] * weight;
    }
  }
}

void InitEncodeKernels(EncodeKernels& kernels, uint32_t features) {
  kernels.block_sad = BlockSadPlain;
  kernels.block_sse = BlockSsePlain;
  kernels.forward_transform = ForwardTransformPlain;
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  if (features & CPU_SSE2) InitEncodeKernelsSse2(kernels);
#else
  (void)features;
#endif
}

const EncodeKernels& ActiveEncodeKernels() {
  static const EncodeKernels kernels = [] {
    EncodeKernels k;
    InitEncodeKernels(k, ProcessorFeatures());
    return k;
  }();
  return kernels;
}

}  // namespace vorn
