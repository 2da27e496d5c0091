#pragma once
#include <cstdint>

namespace vorn {

// Transform kinds (TrackTransformKind, base/format.h): 0 = real-transform path, 1 = cosine path.
inline constexpr uint32_t AUDIO_KIND_REAL = 0;
inline constexpr uint32_t AUDIO_KIND_COSINE = 1;

inline constexpr uint32_t AUDIO_MAX_BANDS = 25;

// Critical frequencies of the scale bands, in Hz.
extern const uint32_t kCriticalFrequencies[AUDIO_MAX_BANDS];
// Run lengths of the coefficient runs, in units of 8 coefficients.
extern const uint8_t kRunLengths[16];
// Band scale for a scale index (indices above 95 use entry 95): 10^(0.0664 i) in single precision.
float BandScale(uint32_t index);
// Value of a 29-bit float field: bits 0-4 exponent e, 5-27 mantissa m, 28 sign; m * 2^(e - 23).
// The formula holds for every exponent, so 24 ... 31 scale by 2 ... 256.
float Float29Value(uint32_t field);

// The block geometry of a track, fixed by rate, channels and kind.
struct AudioLayout {
  uint32_t block_length;                     // d: 512, 1024 or 2048 sample frames
  uint32_t channels;                         // 1 or 2
  uint32_t kind;                             // AUDIO_KIND_*
  uint32_t transform_length;                 // N: d (cosine) or d * channels (real)
  uint32_t transforms_per_block;             // channels (cosine) or 1 (real)
  uint32_t band_count;                       // 0 ... 25
  uint32_t band_start[AUDIO_MAX_BANDS + 1];  // in coefficient pairs; band_start[band_count] = N/2
  uint32_t block_bytes;                      // g = 2 * d * channels
  uint32_t overlap_bytes;                    // g / 16
  uint32_t overlap_shift;                    // log2(g / 32)
};

// Rate in Hz (0 ... 65535), channels 1 or 2 (anything but 2 counts as 1), kind bit 0.
AudioLayout ComputeAudioLayout(uint32_t rate, uint32_t channels, uint32_t kind);

// Per-track decoder state: one allocation (release it with Free, base/memory.h) holding this
// record and, each aligned to 16 bytes, the overlap save area, the transform index area, the
// transform table area, the coefficient area and the PCM output area.
struct alignas(16) AudioTrackDecoder {
  uint32_t transform_length;      // N
  float output_scale;             // 2 / sqrt(N)
  uint32_t block_bytes;           // g: bytes of 16-bit PCM a block decodes to
  uint32_t overlap_bytes;         // g / 16
  uint32_t overlap_shift;         // log2 of the overlap in samples
  uint32_t transforms_per_block;  // channels (cosine) or 1 (real)
  uint32_t first_block;           // 1 until the first block has been decoded
  uint32_t band_count;
  int16_t* pcm;               // the block's PCM (g bytes)
  int16_t* overlap_save;      // saved tail of the previous block (overlap_bytes)
  uint32_t* transform_index;  // transform bookkeeping and bit-reversal work space
  float* transform_tables;    // twiddle and cosine tables
  uint32_t flags;             // bit 0: kind
  uint32_t pcm_offset;        // bytes from the record to the PCM area
  uint32_t band_start[AUDIO_MAX_BANDS + 1];
  float* coefficients;  // transforms_per_block * N floats
};

// Sets up the decoder of one track, or returns none when memory runs out. The first call in the
// process fixes the processor-feature word that chooses the conversion and crossfade variants.
AudioTrackDecoder* OpenAudioDecoder(uint32_t rate, uint32_t channels, uint32_t kind_flag);

struct AudioBlockOutput {
  const uint8_t* pcm;   // the PCM to hand out (the start of the decoder's PCM area)
  uint32_t pcm_bytes;   // g - overlap_bytes, or 0 when no block could be read
  const uint8_t* next;  // start of the next block
};

// Decodes exactly one block starting at `block`, never reading at or past `packet_end`. A block
// whose data runs out is still decoded, with the coefficients it did not reach cleared. Fewer
// than 4 bytes (not one whole word) hold no block: nothing is decoded and next = block.
AudioBlockOutput DecodeAudioBlock(AudioTrackDecoder* decoder, const uint8_t* block,
                                  const uint8_t* packet_end);

}  // namespace vorn
