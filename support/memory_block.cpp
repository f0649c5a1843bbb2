/*
 * Hands out heap blocks that begin with their total size, data plus 4, as a 16-bit word; freeing
 * steps back 4 bytes and reads it to know how much to return.
 */
#include "support/memory_block.h"

#include <cstring>

#include "platform/heap.h"

namespace support {

void* AllocBlock(std::int32_t size) {
  if (size < 0 || size > kMaxBlockData) return nullptr;
  const std::int32_t total = size + 4;
  if (static_cast<std::uint32_t>(total) > platform::HeapMemAvail()) return nullptr;
  auto* q = static_cast<std::uint8_t*>(platform::HeapAlloc(static_cast<std::uint16_t>(total)));
  const std::uint16_t size_word = static_cast<std::uint16_t>(total);
  // Fills only the first two prefix bytes; FreeBlock reads just those two.
  std::memcpy(q, &size_word, sizeof size_word);
  return PtrAdd(q, 0, 4);
}

void FreeBlock(void*& p) {
  if (p == nullptr) return;
  auto* q = static_cast<std::uint8_t*>(p) - 4;
  std::uint16_t size_word = 0;
  std::memcpy(&size_word, q, sizeof size_word);
  platform::HeapFree(q, size_word);
  p = nullptr;
}

void* PtrAdd(void* p, std::uint16_t steps, std::uint16_t add) {
  return static_cast<std::uint8_t*>(p) + std::uint32_t{steps} * 65536u + add;
}

}  // namespace support
