#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"

namespace {

using platform::HeapAlloc;
using platform::HeapFree;
using platform::HeapMemAvail;

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::PowerOn({.heap_size = 4096}); }
  void TearDown() override { EXPECT_EQ(platform::HeapCheck(), ""); }
};

TEST_F(HeapTest, NewBlocksLieAboveAllLiveBlocks) {
  auto* a = static_cast<std::byte*>(HeapAlloc(100));
  auto* b = static_cast<std::byte*>(HeapAlloc(10));
  auto* c = static_cast<std::byte*>(HeapAlloc(1));
  EXPECT_EQ(b - a, 104);  // 8-byte units
  EXPECT_EQ(c - b, 16);
  EXPECT_EQ(platform::HeapTop(), c + 8);
  EXPECT_EQ(HeapMemAvail(), 4096u - 128u);
}

TEST_F(HeapTest, TotalFreeCountsEveryFragment) {
  void* a = HeapAlloc(800);
  void* b = HeapAlloc(800);
  void* c = HeapAlloc(800);
  HeapAlloc(800);
  HeapFree(a, 800);
  HeapFree(c, 800);
  EXPECT_EQ(HeapMemAvail(), 4096u - 3200u + 1600u);
  EXPECT_EQ(platform::HeapMaxAvail(), 896u);  // the top area; the holes are 800 each
  // A freed area is reused, lowest first.
  EXPECT_EQ(HeapAlloc(800), a);
  EXPECT_EQ(HeapAlloc(500), c);
  (void)b;
}

TEST_F(HeapTest, NeighbouringFreeAreasMergeAndReachTheTop) {
  void* a = HeapAlloc(64);
  void* b = HeapAlloc(64);
  void* c = HeapAlloc(64);
  HeapFree(b, 64);
  HeapFree(a, 64);
  EXPECT_EQ(platform::HeapMaxAvail(), 4096u - 192u);  // merged hole 128 is smaller than the top
  HeapFree(c, 64);
  EXPECT_EQ(platform::HeapTop(), a);
  EXPECT_EQ(HeapMemAvail(), 4096u);
}

TEST_F(HeapTest, ReleaseHeapToGivesBackTheBlockAndEverythingAfterIt) {
  void* keep = HeapAlloc(100);
  void* mark = HeapAlloc(200);
  void* later = HeapAlloc(300);
  HeapFree(later, 300);
  HeapAlloc(50);
  platform::ReleaseHeapTo(mark);
  EXPECT_EQ(platform::HeapTop(), mark);
  EXPECT_EQ(HeapMemAvail(), 4096u - 104u);
  EXPECT_EQ(HeapAlloc(200), mark);  // the next block lands at the same address
  (void)keep;
}

TEST_F(HeapTest, ReleaseHeapToJoinsAFreeAreaJustBelow) {
  void* a = HeapAlloc(100);
  void* b = HeapAlloc(100);
  HeapAlloc(100);
  HeapFree(a, 100);
  platform::ReleaseHeapTo(b);
  EXPECT_EQ(platform::HeapTop(), a);
  EXPECT_EQ(HeapMemAvail(), 4096u);
}

int g_blocks_before_overflow = 0;

void allocate_until_overflow() {
  for (;;) {
    platform::HeapAlloc(1000);
    ++g_blocks_before_overflow;
  }
}

void fragment_then_ask_for_too_much() {
  void* a = platform::HeapAlloc(1500);
  platform::HeapAlloc(8);
  void* c = platform::HeapAlloc(1500);
  platform::HeapAlloc(8);
  platform::HeapFree(a, 1500);
  platform::HeapFree(c, 1500);
  // 3000+ bytes free in all, but no single area of 2000.
  if (platform::HeapMemAvail() < 3000) platform::Halt(1);
  platform::HeapAlloc(2000);
}

TEST(HeapOverflow, NoSingleAreaLargeEnoughIsRunTimeError203) {
  platform::PowerOn({.heap_size = 4096});
  g_blocks_before_overflow = 0;
  EXPECT_EQ(platform::RunProgram(&allocate_until_overflow), 203);
  EXPECT_EQ(g_blocks_before_overflow, 4);
  EXPECT_EQ(platform::LastRunError(), 203);

  platform::PowerOn({.heap_size = 4096});
  EXPECT_EQ(platform::RunProgram(&fragment_then_ask_for_too_much), 203);
}

TEST(HeapArena, SizeZeroAllocatesNothing) {
  platform::PowerOn({.heap_size = 64});
  void* top = platform::HeapTop();
  EXPECT_EQ(platform::HeapAlloc(0), top);
  EXPECT_EQ(platform::HeapTop(), top);
  EXPECT_TRUE(platform::HeapContains(top, 64));
  EXPECT_FALSE(platform::HeapContains(top, 65));
}

// The run time leaves the whole arena zero at every start, whatever the last run
// wrote and gave back: blocks released at once, freed one by one and taken again
// from a free area, up to the arena's last byte. At the same size and a new one.
TEST(HeapArena, EveryStartFindsTheArenaZero) {
  constexpr std::uint32_t kSize = 4096;
  for (const std::uint32_t next_size : {kSize, 2 * kSize}) {
    platform::PowerOn({.heap_size = kSize});
    auto* a = static_cast<std::byte*>(HeapAlloc(1000));
    auto* b = static_cast<std::byte*>(HeapAlloc(1000));
    std::memset(a, 0xAB, 1000);
    std::memset(b, 0xCD, 1000);
    HeapFree(a, 1000);
    auto* again = static_cast<std::byte*>(HeapAlloc(500));
    std::memset(again, 0xEF, 500);
    platform::ReleaseHeapTo(a);
    auto* rest = static_cast<std::byte*>(HeapAlloc(static_cast<std::uint16_t>(kSize)));
    std::memset(rest, 0x5A, kSize);
    platform::ReleaseHeapTo(rest);
    platform::ResetHeap(next_size);
    auto* all = static_cast<const std::byte*>(HeapAlloc(static_cast<std::uint16_t>(next_size)));
    std::uint32_t nonzero = 0;
    for (std::uint32_t i = 0; i < next_size; ++i) nonzero += all[i] != std::byte{0};
    EXPECT_EQ(nonzero, 0u) << next_size;
  }
}

}  // namespace
