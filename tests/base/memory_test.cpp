/*
 * Tests the allocator wrappers. Allocate returns 32-byte-aligned blocks and writes two bytes below
 * each one: the distance back to the underlying block and an origin marker. Free uses them to
 * return the block to the heap or to the free hook it was allocated under. Hooks set with
 * SetMemoryHooks replace the heap and may refuse or decline; TearDown clears them after each test.
 * The group functions collect padded buffer requests, and GroupCommit places them after one object
 * in a single allocation.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vorn {
namespace {

// An allocation hook that hands out addresses at a chosen offset inside an arena, and a free hook
// that records what it was given.
alignas(64) uint8_t arena[16384];
// Offset inside the 64-aligned arena of the address ArenaHook returns; it decides how far Allocate
// must step to reach alignment.
uint32_t arena_offset = 0;
// Size last asked of a hook, which includes Allocate's 64 bytes of extra room.
uint32_t hooked_size = 0;
void* freed_by_first = nullptr;
void* freed_by_second = nullptr;
void* ArenaHook(uint32_t size) {
  hooked_size = size;
  return arena + arena_offset;
}
// Returning the refusal marker makes Allocate fail outright.
void* RefuseHook(uint32_t) {
  return AllocHookRefused();
}
// Returning null instead lets Allocate fall back to the heap.
void* DeclineHook(uint32_t size) {
  hooked_size = size;
  return nullptr;
}
void FirstFree(void* block) {
  freed_by_first = block;
}
void SecondFree(void* block) {
  freed_by_second = block;
}

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    hooked_size = 0;
    freed_by_first = freed_by_second = nullptr;
  }
  void TearDown() override { SetMemoryHooks(nullptr, nullptr); }
};

TEST_F(Memory, HeapBlocksAreAlignedWithTheirHeader) {
  // Zero bytes and a size too large for the extra room both give null, and Free accepts null.
  EXPECT_EQ(Allocate(0), nullptr);
  EXPECT_EQ(Allocate(0xFFFFFFFFu), nullptr);
  Free(nullptr);
  std::vector<void*> blocks;
  for (uint32_t size : {1u, 2u, 31u, 32u, 33u, 1000u, 65536u, 1000001u}) {
    auto* p = static_cast<uint8_t*>(Allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    // The distance byte lies between 33 and 64, the latter being the extra room added to each
    // request.
    EXPECT_GE(p[-1], 33);
    EXPECT_LE(p[-1], 64);
    EXPECT_EQ(p[-2], ORIGIN_HEAP);
    std::memset(p, 0x5A, size);  // the whole size is usable
    blocks.push_back(p);
  }
  for (void* p : blocks) Free(p);
}

TEST_F(Memory, DistanceFollowsTheUnderlyingAddress) {
  SetMemoryHooks(ArenaHook, FirstFree);
  const struct {
    uint32_t offset, distance;
  } cases[] = {{8, 56}, {0, 64}, {1, 63}, {31, 33}, {32 + 16, 48}};
  for (const auto& c : cases) {
    arena_offset = c.offset;
    auto* p = static_cast<uint8_t*>(Allocate(1));
    ASSERT_EQ(p, arena + c.offset + c.distance) << c.offset;
    EXPECT_EQ(hooked_size, 65u);
    EXPECT_EQ(p[-1], c.distance);
    EXPECT_EQ(p[-2], ORIGIN_HOOK);
    Free(p);
    // Free gives the hook the exact address the hook returned, found back through the distance
    // byte.
    EXPECT_EQ(freed_by_first, arena + c.offset);
  }
}

TEST_F(Memory, BlocksKeepTheFreeHookOfTheirTime) {
  arena_offset = 8;
  SetMemoryHooks(ArenaHook, FirstFree);
  void* p = Allocate(100);
  // Freeing after the hooks change still reaches FirstFree, so each block keeps the free hook it
  // was allocated under.
  SetMemoryHooks(ArenaHook, SecondFree);
  Free(p);
  EXPECT_EQ(freed_by_first, arena + 8);
  EXPECT_EQ(freed_by_second, nullptr);
}

TEST_F(Memory, HookCanRefuseOrDecline) {
  SetMemoryHooks(RefuseHook, FirstFree);
  EXPECT_EQ(Allocate(16), nullptr);  // no fallback to the heap
  SetMemoryHooks(DeclineHook, FirstFree);
  auto* p = static_cast<uint8_t*>(Allocate(16));
  ASSERT_NE(p, nullptr);
  // 16 plus the 64 bytes of extra room is 80.
  EXPECT_EQ(hooked_size, 80u);
  EXPECT_EQ(p[-2], ORIGIN_HEAP);
  Free(p);
  EXPECT_EQ(freed_by_first, nullptr);  // heap blocks go back to the heap
}

TEST_F(Memory, GroupPlacesBuffersAfterTheObject) {
  arena_offset = 0;
  SetMemoryHooks(ArenaHook, FirstFree);
  uint8_t *a = nullptr, *b = nullptr, *c = nullptr;
  GroupAdd(&a, 100);
  // Each size is padded after its buffer, so the group total, counted in 32-byte lines, moves from
  // line t to 2t + 1 modulo 32: 0, then 33, 35 and 39 lines.
  EXPECT_EQ(GroupTotal(), 1056u);
  GroupAdd(&b, 40);
  EXPECT_EQ(GroupTotal(), 1056u + 64);
  GroupAdd(&c, 1);
  EXPECT_EQ(GroupTotal(), 1056u + 64 + 128);
  EXPECT_EQ(GroupCount(), 3u);
  auto* object = static_cast<uint8_t*>(GroupCommit(924));
  ASSERT_NE(object, nullptr);
  // GroupCommit rounds the object's 924 bytes up to 928, adds the group's 1248 and asks for 2176
  // plus 64. The buffers follow the object in the order added, each at the start of its padded
  // slot.
  EXPECT_EQ(hooked_size, 2176u + 64);
  EXPECT_EQ(a, object + 928);
  EXPECT_EQ(b, object + 1984);
  EXPECT_EQ(c, object + 2048);
  EXPECT_EQ(GroupCount(), 0u);
  EXPECT_EQ(GroupTotal(), 0u);
  Free(object);
}

TEST_F(Memory, GroupPaddingSpreadsStartLinesAndGrowsPastItsStaticArrays) {
  std::mt19937 random(1);
  const int count = 100;  // more than the 32 static entries, so the arrays move twice
  std::vector<uint32_t*> targets(count, nullptr);
  std::vector<uint32_t> sizes(count);
  uint32_t expected_line = 0;
  for (int i = 0; i < count; ++i) {
    sizes[i] = random() % 3000;
    const uint32_t line = GroupTotal() / 32;
    if (i > 0) {
      EXPECT_EQ(line % 32, expected_line);  // 2t + 1 (mod 32) of the previous start t
    }
    expected_line = (2 * line + 1) % 32;
    GroupAdd(&targets[i], sizes[i]);
  }
  EXPECT_EQ(GroupCount(), static_cast<uint32_t>(count));
  const uint32_t total = GroupTotal();
  auto* object = static_cast<uint8_t*>(GroupCommit(50));
  ASSERT_NE(object, nullptr);
  // The object's 50 bytes round up to 64, so the last slot ends 64 + total bytes after the object.
  auto* end = object + 64 + total;
  for (int i = 0; i < count; ++i) {
    auto* start = reinterpret_cast<uint8_t*>(targets[i]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 32, 0u);
    const uint8_t* next = i + 1 < count ? reinterpret_cast<uint8_t*>(targets[i + 1]) : end;
    EXPECT_GE(next - start, static_cast<ptrdiff_t>(sizes[i]));
    std::memset(start, i, sizes[i]);  // inside the block (the sanitizers would see otherwise)
  }
  Free(object);
}

TEST_F(Memory, FailedCommitWritesNoTargetAndEmptiesTheGroup) {
  SetMemoryHooks(RefuseHook, nullptr);
  void* target = reinterpret_cast<void*>(0x1234);
  GroupAdd(&target, 64);
  // A refused commit returns null, leaves the target as it was and empties the group.
  EXPECT_EQ(GroupCommit(100), nullptr);
  EXPECT_EQ(target, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(GroupCount(), 0u);
  EXPECT_EQ(GroupTotal(), 0u);

  // A group that cannot grow its arrays fails as a whole.
  void* many[40];
  for (auto& slot : many) {
    // Each slot starts as &target, so any write by the failed commit would show. Growing past the
    // static entries needs an allocation, which RefuseHook denies.
    slot = &target;
    GroupAdd(&slot, 8);
  }
  EXPECT_EQ(GroupCommit(100), nullptr);
  for (void* slot : many) EXPECT_EQ(slot, &target);

  // A group too large for 32 bits fails instead of wrapping to a short block.
  SetMemoryHooks(nullptr, nullptr);
  // 0xC0000000 + 0x40000000 is exactly 2 to the 32nd, which wraps to zero in 32 bits.
  GroupAdd(&target, 0xC0000000u);
  GroupAdd(&target, 0x40000000u);
  EXPECT_EQ(GroupCommit(32), nullptr);
  EXPECT_EQ(target, reinterpret_cast<void*>(0x1234));
}

TEST_F(Memory, CopyAndFillAreByteExact) {
  std::vector<uint8_t> source(1000), destination(1010, 0xEE);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  // Odd offsets on both sides and counts around 256 show that neither call touches a byte outside
  // its range.
  for (uint32_t count : {0u, 1u, 255u, 256u, 257u, 999u}) {
    std::fill(destination.begin(), destination.end(), 0xEE);
    CopyBytes(destination.data() + 3, source.data() + 1, count);
    EXPECT_EQ(0, std::memcmp(destination.data() + 3, source.data() + 1, count));
    EXPECT_EQ(destination[2], 0xEE);
    EXPECT_EQ(destination[3 + count], 0xEE);
    FillBytes(destination.data() + 5, 0x42, count);
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0x42), static_cast<long>(count));
  }
}

}  // namespace
}  // namespace vorn
