/*
 * Plain kernels of the sound decoder and the table that chooses among them. InitAudioKernels first
 * points every entry at a plain routine, so an entry with no vector variant keeps it, then lets
 * the SSE2 and AVX2 initialisers overwrite what they have. ActiveAudioKernels builds that table
 * once, in a function-local static, from ProcessorFeatures().
 */
#include "audio/audio_pcm.h"

#include <bit>

#include "base/cpu.h"

namespace vorn {

void ConvertToPcmPlain(const float* first, const float* second, uint32_t count, float scale,
                       int16_t* out) {
  if (second) {
    for (uint32_t k = 0; k < count; ++k) {
      out[2 * k] = PcmSample(first[k], scale);
      out[2 * k + 1] = PcmSample(second[k], scale);
    }
  } else {
    for (uint32_t k = 0; k < count; ++k) out[k] = PcmSample(first[k], scale);
  }
}

void ScaleCoefficientsPlain(float* a, uint32_t count, float scale) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t held = std::bit_cast<uint32_t>(a[k]);
    // Bits 0-30 are read as a non-negative integer and scaled; the XOR then copies bit 31 onto the
    // product as its sign. Example: held 0x80000003 with scale 0.5 gives -1.5.
    const float magnitude = static_cast<float>(static_cast<int32_t>(held & 0x7FFFFFFF)) * scale;
    a[k] = std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ (held & 0x80000000));
  }
}

void CrossfadePlain(int16_t* samples, const int16_t* saved, uint32_t count, uint32_t shift) {
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t old_sample = saved[k];
    // The weight k / 2^shift runs from 0 upwards, so the first sample is the saved one. Example:
    // shift 2, k 2, old 100, new 200 gives 100 + (200 >> 2) = 150.
    const int32_t weighted = static_cast<int32_t>(k) * (samples[k] - old_sample);
    samples[k] = static_cast<int16_t>(old_sample + (weighted >> shift));
  }
}

void InitAudioKernels(AudioKernels& kernels, uint32_t features) {
  kernels.convert = ConvertToPcmPlain;
  kernels.crossfade = CrossfadePlain;
  kernels.scale_coefficients = ScaleCoefficientsPlain;
  kernels.transform = PlainTransformStages();
  if (features & CPU_SSE2) {
    InitAudioKernelsSse2(kernels);
    // AVX2 is tested only inside the SSE2 branch and runs after it, so entries with no AVX2
    // variant, such as the crossfade, keep the SSE2 one.
    if (features & CPU_AVX2) InitAudioKernelsAvx2(kernels);
  }
}

const AudioKernels& ActiveAudioKernels() {
  static const AudioKernels kernels = [] {
    AudioKernels k;
    InitAudioKernels(k, ProcessorFeatures());
    return k;
  }();
  return kernels;
}

}  // namespace vorn
