/*
 * Builds the bytes of a sound track's packets. MakeSoundRuns turns a transform's coefficients from
 * 2 onward into runs. SoundBlockBytes packs each transform's two 29-bit float fields, its scale
 * indices and its runs into one bit stream, padded to a 32-bit word. SoundPacket puts a
 * little-endian count of decoded bytes before the blocks.
 */
#include "encode/sound_writer.h"

#include <algorithm>
#include <cstdlib>

#include "encode/bit_writer.h"

namespace vorn {

uint32_t Float29Field(bool negative, uint32_t exponent, uint32_t mantissa) {
  // Sign in bit 28, mantissa in bits 5 to 27, exponent in bits 0 to 4; bits beyond each width are
  // dropped. Example: negative, exponent 3, mantissa 1 gives 0x10000023.
  return (negative ? 1u << 28 : 0u) | (mantissa & 0x7FFFFF) << 5 | (exponent & 31);
}

std::vector<SoundRun> MakeSoundRuns(const std::vector<int32_t>& values) {
  std::vector<SoundRun> runs;
  size_t j = 0;
  while (j < values.size()) {
    // Count the all-zero groups of 8 from here.
    size_t zero_groups = 0;
    while (true) {
      const size_t begin = j + 8 * zero_groups;
      // A shorter last group counts as a whole group when all its values are zero.
      if (begin >= values.size()) break;
      const size_t end = std::min(begin + 8, values.size());
      bool zero = true;
      for (size_t k = begin; k < end; ++k) zero = zero && values[k] == 0;
      if (!zero) break;
      ++zero_groups;
    }
    if (zero_groups > 0) {
      // The longest run that stays inside the zero stretch (a run may overshoot the end).
      const bool reaches_end = j + 8 * zero_groups >= values.size();
      SoundRun run;
      for (uint32_t index = 0; index < 16; ++index) {
        // Keeps the last index whose length fits the stretch and stops at one matching it exactly;
        // at the end of the values every index qualifies, so it stops at the first that covers the
        // stretch. With no fit the run stays short: 8 zeros of width 0.
        if (kRunLengths[index] <= zero_groups || reaches_end) {
          run.long_run = true;
          run.length_index = index;
          if (kRunLengths[index] >= zero_groups) break;
        }
      }
      const size_t covered = run.long_run ? 8 * size_t{kRunLengths[run.length_index]} : 8;
      runs.push_back(run);
      j += covered;
      continue;
    }
    const size_t end = std::min(j + 8, values.size());
    SoundRun run;
    uint32_t largest = 0;
    for (size_t k = j; k < end; ++k) {
      largest = std::max(largest, static_cast<uint32_t>(std::abs(values[k])));
    }
    while (run.width < 15 && (largest >> run.width) != 0) ++run.width;
    run.values.assign(values.begin() + j, values.begin() + end);
    runs.push_back(run);
    j = end;
  }
  return runs;
}

std::vector<uint8_t> SoundBlockBytes(uint32_t kind, const std::vector<SoundChannelData>& channels) {
  BitWriter out;
  if ((kind & 1) == AUDIO_KIND_COSINE) out.WriteBits(0, 2);
  for (const SoundChannelData& channel : channels) {
    out.WriteBits(channel.first, 29);
    out.WriteBits(channel.second, 29);
    for (uint8_t index : channel.scale_indices) out.WriteBits(index, 8);
    for (const SoundRun& run : channel.runs) {
      out.WriteBit(run.long_run ? 1 : 0);
      if (run.long_run) out.WriteBits(run.length_index, 4);
      out.WriteBits(run.width, 4);
      if (run.width == 0) continue;
      for (int32_t value : run.values) {
        const uint32_t magnitude = static_cast<uint32_t>(std::abs(value));
        out.WriteBits(magnitude, run.width);
        // A value takes width bits of magnitude, then one sign bit only if nonzero.
        if (magnitude != 0) out.WriteBit(value < 0 ? 1 : 0);
      }
    }
  }
  out.AlignToWord();
  return out.Bytes();
}

std::vector<uint8_t> SoundPacket(uint32_t decoded_bytes,
                                 const std::vector<std::vector<uint8_t>>& blocks) {
  // Little-endian: 0x00012345 becomes 45 23 01 00.
  std::vector<uint8_t> packet = {
      static_cast<uint8_t>(decoded_bytes), static_cast<uint8_t>(decoded_bytes >> 8),
      static_cast<uint8_t>(decoded_bytes >> 16), static_cast<uint8_t>(decoded_bytes >> 24)};
  for (const auto& block : blocks) packet.insert(packet.end(), block.begin(), block.end());
  return packet;
}

}  // namespace vorn
