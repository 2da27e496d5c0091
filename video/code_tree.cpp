#include "video/code_tree.h"

namespace vorn {
namespace {

// Merges two runs of length m into `out`: each bit picks the next element of the first run (0) or
// of the second (1); once one run is used up the rest of the other follows without bits.
void MergeRuns(BitReader& reader, const uint8_t* first, const uint8_t* second, uint32_t m,
               uint8_t* out) {
  uint32_t i = 0;
  uint32_t j = 0;
  while (i < m && j < m) {
    *out++ = ReadBit(reader) ? second[j++] : first[i++];
  }
  while (i < m) *out++ = first[i++];
  while (j < m) *out++ = second[j++];
}

}  // namespace

CodeTree ReadCodeTree(BitReader& reader) {
  CodeTree tree;
  tree.table_index = ReadBits(reader, 4);
  tree.max_length = kCodeMaxLength[tree.table_index];
  tree.lookup = kCodeLookup.data() + kCodeLookupOffset[tree.table_index];
  for (uint8_t v = 0; v < 16; ++v) tree.symbols[v] = v;
  if (tree.table_index == 0) return tree;

  if (ReadBit(reader)) {
    // Explicit list: k + 1 values, then the values not sent in increasing order. A value sent twice
    // leaves one more unsent value than free entries; the largest unsent values get no entry.
    const uint32_t k = ReadBits(reader, 3);
    bool sent[16] = {};
    for (uint32_t i = 0; i <= k; ++i) {
      const uint32_t v = ReadBits(reader, 4);
      tree.symbols[i] = static_cast<uint8_t>(v);
      sent[v] = true;
    }
    uint32_t next = k + 1;
    for (uint8_t v = 0; v < 16 && next < 16; ++v) {
      if (!sent[v]) tree.symbols[next++] = v;
    }
    return tree;
  }

  // Merge passes: swap pairs, then merge runs of 2, 4 and 8 as far as the pass count asks.
  const uint32_t passes = ReadBits(reader, 2) + 1;
  uint8_t sequence[16];
  for (uint32_t i = 0; i < 16; i += 2) {
    const bool swap = ReadBit(reader) != 0;
    sequence[i] = static_cast<uint8_t>(swap ? i + 1 : i);
    sequence[i + 1] = static_cast<uint8_t>(swap ? i : i + 1);
  }
  for (uint32_t pass = 2, m = 2; pass <= passes; ++pass, m *= 2) {
    uint8_t merged[16];
    for (uint32_t start = 0; start < 16; start += 2 * m) {
      MergeRuns(reader, sequence + start, sequence + start + m, m, merged + start);
    }
    for (uint32_t i = 0; i < 16; ++i) sequence[i] = merged[i];
  }
  for (uint32_t i = 0; i < 16; ++i) tree.symbols[i] = sequence[i];
  return tree;
}

}  // namespace vorn
