/*
 * Exercises blocks that carry their own size in a four-byte prefix ahead of the data, which lets
 * FreeBlock work from the pointer alone. Allocation answers null for refused sizes and for a heap
 * with too little free in total, but ends the program when the space is merely split up.
 */
#include "support/memory_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"

namespace {

// The total sits in the first two bytes of the prefix; memcpy reads it without any demand on
// alignment.
std::uint16_t size_word(const void* data) {
  std::uint16_t w = 0;
  std::memcpy(&w, static_cast<const std::uint8_t*>(data) - 4, 2);
  return w;
}

TEST(MemoryBlock, PrefixHoldsTheTotalAndTheDataFollowsIt) {
  platform::PowerOn();
  void* top = platform::HeapTop();
  void* p = support::AllocBlock(64000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, static_cast<std::uint8_t*>(top) + 4);
  EXPECT_EQ(size_word(p), 64004);
  void* empty = support::AllocBlock(0);
  EXPECT_EQ(size_word(empty), 4);
}

TEST(MemoryBlock, FreeBlockGivesTheWholeBlockBackAndClearsTheVariable) {
  platform::PowerOn();
  const std::uint32_t before = platform::HeapMemAvail();
  void* p = support::AllocBlock(1028);
  EXPECT_EQ(platform::HeapMemAvail(), before - 1032);
  support::FreeBlock(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(platform::HeapMemAvail(), before);
  support::FreeBlock(p);  // a second free of the variable does nothing
  EXPECT_EQ(platform::HeapMemAvail(), before);
  EXPECT_EQ(platform::HeapCheck(), "");
}

TEST(MemoryBlock, RefusedSizesAndAHeapTooSmallGiveNull) {
  struct Case {
    std::uint32_t heap;
    std::int32_t size;
    bool granted;
  };
  // The total must fit 16 bits: 65531 + 4 = 65535 passes, 65532 + 4 doesn't. The heap rounds up to
  // 8 bytes, so 64000 + 4 takes exactly 64008.
  const Case cases[] = {
      {70000, 64000, true},   {70000, -1, false},    {70000, 65531, true},
      {70000, 65532, false},  {70000, 100000, false}, {64000, 64000, false},
      {64008, 64000, true},   {64008, 64005, false},
  };
  for (const Case& c : cases) {
    platform::PowerOn({.heap_size = c.heap});
    EXPECT_EQ(support::AllocBlock(c.size) != nullptr, c.granted) << c.heap << " " << c.size;
  }
}

// The 8-byte block keeps the 40000-byte hole apart from the 59992 bytes at the top, and neither
// can take 60004.
void fragmented_alloc() {
  void* a = platform::HeapAlloc(40000);
  platform::HeapAlloc(8);
  platform::HeapFree(a, 40000);
  support::AllocBlock(60000);  // 40000 + the top's rest are free, but not in one piece
}

TEST(MemoryBlock, EnoughInTotalButNotInOnePieceIsError203) {
  platform::PowerOn({.heap_size = 100000});
  EXPECT_EQ(platform::RunProgram(&fragmented_alloc), 203);
}

TEST(MemoryBlock, PtrAddStepsOver64KiloByteSegments) {
  std::uint8_t base[8];
  EXPECT_EQ(support::PtrAdd(base, 0, 4), base + 4);
  // Only the address is compared; it lies outside the array and must not be dereferenced.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(support::PtrAdd(base, 1, 0)),
            reinterpret_cast<std::uintptr_t>(base) + 65536);
}

}  // namespace
