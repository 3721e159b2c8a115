/*
 * Tests gateway::Arena over a 256-byte block: allocations are carved from the block front to back,
 * each with a 16-byte header, and go to malloc once the block cannot hold them. Resize keeps the
 * contents whether the memory stays, moves within the block or moves to malloc. Size rounding
 * refuses sizes that would overflow.
 */
#include "gateway/sqlite_arena.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// Each test builds a fresh Arena over this block, so every test starts with all 256 bytes free;
// the 16-byte alignment matches what aligned() checks on every pointer handed out.
alignas(16) unsigned char g_small[256];

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(Arena, HandsOutTheBlockInOrderThenFallsBackToMalloc) {
  gateway::Arena arena(g_small, sizeof g_small);
  struct Step { int size; bool want_in_block; int want_usable; };
  // 16 bytes of header each: 1 -> 32, 40 -> 64, 100 -> 128 (224 used), 17 needs 48: malloc.
  const Step steps[] = {{1, true, 16}, {40, true, 48}, {100, true, 112}, {17, false, 32},
                        {0, false, 0}};
  std::vector<void*> taken;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    void* p = arena.allocate(s.size);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(aligned(p));
    EXPECT_EQ(s.want_in_block, arena.holds(p));
    EXPECT_EQ(s.want_usable, gateway::Arena::usable_size(p));
    memset(p, 0xAB, static_cast<size_t>(gateway::Arena::usable_size(p)));
    taken.push_back(p);
  }
  // Only the first three steps are in the block, and they must come at rising addresses.
  for (size_t i = 1; i < 3; ++i) EXPECT_GT(taken[i], taken[i - 1]);
  for (void* p : taken) arena.release(p);  // the sanitizer run sees the malloc'd ones go back
  // A negative size is refused with nullptr rather than being rounded.
  EXPECT_EQ(nullptr, arena.allocate(-1));
}

TEST(Arena, ResizeKeepsTheContentsWhereverTheyMove) {
  gateway::Arena arena(g_small, sizeof g_small);
  char* p = static_cast<char*>(arena.allocate(10));
  memcpy(p, "0123456789", 10);
  // A 10-byte request already has 16 usable bytes, so growing to 16 keeps the same pointer.
  EXPECT_EQ(p, arena.resize(p, 16));  // fits in what it has
  EXPECT_EQ(p, arena.resize(p, 3));   // smaller: kept, nothing copied
  // The first block used 32 bytes; 100 needs 112 plus the header, so 128 bytes still fit inside
  // the block (160 used).
  char* bigger = static_cast<char*>(arena.resize(p, 100));
  ASSERT_NE(nullptr, bigger);
  EXPECT_TRUE(arena.holds(bigger));
  EXPECT_EQ(0, memcmp(bigger, "0123456789", 10));
  // 200 needs 208 plus the header, more than the 96 bytes left, so the contents must be copied out
  // to malloc.
  char* outside = static_cast<char*>(arena.resize(bigger, 200));  // past the block
  ASSERT_NE(nullptr, outside);
  EXPECT_FALSE(arena.holds(outside));
  EXPECT_EQ(0, memcmp(outside, "0123456789", 10));
  char* again = static_cast<char*>(arena.resize(outside, 400));  // malloc to malloc
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(0, memcmp(again, "0123456789", 10));
  arena.release(again);
  EXPECT_EQ(nullptr, arena.resize(nullptr, -5));
}

TEST(Arena, RoundUpRefusesSizesThatWouldOverflow) {
  EXPECT_EQ(0, gateway::Arena::round_up(0));
  EXPECT_EQ(16, gateway::Arena::round_up(16));
  EXPECT_EQ(32, gateway::Arena::round_up(17));
  // Rounding INT_MAX up to a multiple of 16 would overflow int, so -1 is returned and allocate
  // gives nullptr.
  EXPECT_EQ(-1, gateway::Arena::round_up(INT_MAX));
  gateway::Arena arena(g_small, sizeof g_small);
  EXPECT_EQ(nullptr, arena.allocate(INT_MAX));
}

}  // namespace
