// Size-prefixed memory blocks: heap blocks that carry their own size in a hidden
// 4-byte prefix, so the owner frees them from the address alone.
#pragma once

#include <cstdint>

namespace support {

inline constexpr std::int32_t kMaxBlockData = 65531;  // the total must fit the 16-bit size word

// Returns the owner's data of a new block of size + 4 bytes, or null when the
// heap's total free memory is less than that, or when size is below 0 or above
// 65531. No single free area large enough: run-time error 203.
// Called by InitPages (pages) and LoadImageList (images).
void* AllocBlock(std::int32_t size);

// Frees a block from AllocBlock and sets the variable to null; null does nothing.
template <class T>
void FreeBlock(T*& p);
void FreeBlock(void*& p);

// Moves a real-mode address on by steps of 64 KB and add bytes; in a flat address
// space this is p + steps * 65536 + add.
void* PtrAdd(void* p, std::uint16_t steps, std::uint16_t add);

template <class T>
void FreeBlock(T*& p) {
  void* raw = p;
  FreeBlock(raw);
  p = nullptr;
}

}  // namespace support
