// The program's one heap: a fixed arena with a free list, as a DOS program had.
//
// Memory map: [arena start ... top) holds live blocks and free areas; [top ... end)
// is free. While nothing below the top is freed, every new block is placed at the
// top, so the newest block lies highest. Sizes are kept in 8-byte units, so every
// block starts 8-byte aligned; a request of n bytes uses n rounded up to 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kDefaultHeapSize = 512 * 1024;

// Allocates size bytes. No single free area large enough: run-time error 203.
// A size of 0 allocates nothing and returns the top.
void* HeapAlloc(std::uint16_t size);

// Gives back a block that HeapAlloc returned, with the size it was asked for.
void HeapFree(void* block, std::uint16_t size);

// The sum of all free areas, and the largest of them.
std::uint32_t HeapMemAvail();
std::uint32_t HeapMaxAvail();

// Gives back the block at the address and every block allocated after it: the top
// goes back to the address, and free areas above it are forgotten.
void ReleaseHeapTo(void* address);


// Run time start-up: a fresh arena of the given size, all free.
void ResetHeap(std::uint32_t size);

}  // namespace platform
