#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "encode/bit_writer.h"
#include "encode/picture_random.h"

namespace vorn {

// How one code tree is described in a plane's header: the fixed code table it uses and the order
// in which that table's symbols stand for the values 0..15.
struct TreeSpec {
  uint32_t table_index = 0;         // 0..15; table 0 always stands for the values in order
  uint32_t mode = 1;                // 1: explicit list, 0: merge passes (not sent for table 0)
  std::vector<uint8_t> listed;      // mode 1: the k + 1 values sent (1..8 of them)
  uint32_t passes = 1;              // mode 0: number of merge passes, 1..4
  std::vector<uint8_t> merge_bits;  // mode 0: the merge choices in the order they are read
};

// symbols[s] is the value that code symbol s stands for (kNoValue where a description leaves a
// symbol unfilled). A mode 1 description that lists a value twice fills every symbol but leaves
// the largest values over, without a code.
using TreeSymbols = std::array<uint8_t, 16>;
inline constexpr uint8_t kNoValue = 0xFF;

// The symbol table a reader derives from a description. Missing merge bits count as 0.
TreeSymbols SymbolsOfTree(const TreeSpec& spec);

// For writing: the symbol that stands for each value, or -1 when no symbol does.
std::array<int8_t, 16> ValueSymbols(const TreeSymbols& symbols);

// Emits the description exactly as given (also for deliberately inconsistent ones).
void WriteTree(BitWriter& out, const TreeSpec& spec);

// The identity order in table `table_index` (table 0 needs no further bits; other tables list 0).
TreeSpec IdentityTree(uint32_t table_index = 0);

// Mode 1 description of a wanted order: the shortest list whose implicit fill yields the rest.
// None when the order is not a permutation or needs more than 8 listed values.
std::optional<TreeSpec> ExplicitTree(uint32_t table_index, const TreeSymbols& wanted);

// Mode 0 description of a wanted order with the given number of passes (1..4). None when the order
// is not reachable: with p passes every aligned group of 2^p symbols must hold the values of the
// same group of the start order. With 4 passes every permutation is reachable.
std::optional<TreeSpec> MergeTree(uint32_t table_index, const TreeSymbols& wanted, uint32_t passes);

// Random descriptions; they always describe a permutation.
TreeSpec RandomExplicitTree(uint32_t table_index, WriterRandom& random);
TreeSpec RandomMergeTree(uint32_t table_index, uint32_t passes, WriterRandom& random);
// Random table, mode and order.
TreeSpec RandomTree(WriterRandom& random);

// The table and order that code values with these counts in the fewest bits (description
// included): frequent values get the short codes.
TreeSpec TreeForCounts(const std::array<uint32_t, 16>& counts);

// The length in bits of each value's code in the tree TreeForCounts picks for these counts.
std::array<uint8_t, 16> CodeLengthsForCounts(const std::array<uint32_t, 16>& counts);

}  // namespace vorn
