#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/run_time.h"
#include "platform/test_seam.h"

// GCC marks a build with AddressSanitizer by __SANITIZE_ADDRESS__; clang 14 only
// answers __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define ZG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZG_ASAN 1
#endif
#endif

#if defined(ZG_ASAN)
#include <sanitizer/asan_interface.h>
#define ZG_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZG_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZG_POISON(p, n) ((void)(p), (void)(n))
#define ZG_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace platform {
namespace {

constexpr std::uint32_t kUnit = 8;

constexpr std::uint32_t round_up(std::uint32_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

struct Area {
  std::uint32_t offset;
  std::uint32_t size;
};

struct ArenaFree {
  void operator()(std::byte* p) const { std::free(p); }
};

// Host-side bookkeeping of the arena; the arena itself holds only the program's
// blocks, so nothing the program writes into a block can corrupt the free list.
struct Heap {
  std::unique_ptr<std::byte[], ArenaFree> arena;
  std::uint32_t size = 0;
  std::uint32_t top = 0;
  std::vector<Area> free_areas;  // below top, sorted by offset, never adjacent
  std::uint32_t reached = 0;     // the highest top since the arena was last zeroed
};
Heap heap;

std::uint32_t offset_of(const void* p) {
  return static_cast<std::uint32_t>(static_cast<const std::byte*>(p) - heap.arena.get());
}

void add_free_area(std::uint32_t offset, std::uint32_t size) {
  auto it = std::lower_bound(heap.free_areas.begin(), heap.free_areas.end(), offset,
                             [](const Area& a, std::uint32_t o) { return a.offset < o; });
  it = heap.free_areas.insert(it, Area{offset, size});
  if (auto next = it + 1; next != heap.free_areas.end() && it->offset + it->size == next->offset) {
    it->size += next->size;
    heap.free_areas.erase(next);
  }
  if (it != heap.free_areas.begin()) {
    auto prev = it - 1;
    if (prev->offset + prev->size == it->offset) {
      prev->size += it->size;
      it = heap.free_areas.erase(it) - 1;
    }
  }
  // An area that reaches the top moves the top down instead of staying on the list.
  if (it->offset + it->size == heap.top) {
    heap.top = it->offset;
    heap.free_areas.erase(it);
  }
}

}  // namespace

void ResetHeap(std::uint32_t size) {
  size = size / kUnit * kUnit;
  if (heap.arena == nullptr || heap.size != size) {
    if (heap.arena != nullptr) ZG_UNPOISON(heap.arena.get(), heap.size);
    // A new arena comes zeroed from calloc, which takes pages the system has
    // already cleared, so the pages no block ever reaches are never touched.
    heap.arena.reset(static_cast<std::byte*>(std::calloc(size == 0 ? kUnit : size, 1)));
    if (heap.arena == nullptr) throw std::bad_alloc();
  } else {
    // Every block has lain below the highest top, so the bytes above it are
    // still zero.
    ZG_UNPOISON(heap.arena.get(), heap.size);
    std::memset(heap.arena.get(), 0, heap.reached);
  }
  heap.reached = 0;
  heap.size = size;
  heap.top = 0;
  heap.free_areas.clear();
  ZG_POISON(heap.arena.get(), heap.size);
}

void* HeapAlloc(std::uint16_t size) {
  const std::uint32_t need = round_up(size);
  if (need == 0) return heap.arena.get() + heap.top;
  for (auto it = heap.free_areas.begin(); it != heap.free_areas.end(); ++it) {
    if (it->size >= need) {
      std::byte* block = heap.arena.get() + it->offset;
      it->offset += need;
      it->size -= need;
      if (it->size == 0) heap.free_areas.erase(it);
      ZG_UNPOISON(block, size);
      return block;
    }
  }
  if (heap.size - heap.top < need) RunError(kHeapOverflow);
  std::byte* block = heap.arena.get() + heap.top;
  heap.top += need;
  heap.reached = std::max(heap.reached, heap.top);
  ZG_UNPOISON(block, size);
  return block;
}

void HeapFree(void* block, std::uint16_t size) {
  const std::uint32_t need = round_up(size);
  if (need == 0 || block == nullptr) return;
  ZG_POISON(block, need);
  add_free_area(offset_of(block), need);
}

std::uint32_t HeapMemAvail() {
  std::uint32_t total = heap.size - heap.top;
  for (const Area& a : heap.free_areas) total += a.size;
  return total;
}

std::uint32_t HeapMaxAvail() {
  std::uint32_t largest = heap.size - heap.top;
  for (const Area& a : heap.free_areas) largest = std::max(largest, a.size);
  return largest;
}

void ReleaseHeapTo(void* address) {
  const std::uint32_t offset = offset_of(address);
  ZG_POISON(heap.arena.get() + offset, heap.top > offset ? heap.top - offset : 0);
  heap.top = offset;
  std::erase_if(heap.free_areas, [offset](const Area& a) { return a.offset >= offset; });
  if (!heap.free_areas.empty()) {
    Area& last = heap.free_areas.back();
    if (last.offset + last.size >= offset) {
      heap.top = last.offset;
      heap.free_areas.pop_back();
    }
  }
}

void* HeapTop() { return heap.arena.get() + heap.top; }

bool HeapContains(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::byte*>(p);
  return b >= heap.arena.get() && n <= heap.size && b <= heap.arena.get() + heap.size - n;
}

std::string HeapCheck() {
  if (heap.top > heap.size) return "top beyond the arena";
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < heap.free_areas.size(); ++i) {
    const Area& a = heap.free_areas[i];
    if (a.size == 0 || a.size % kUnit != 0 || a.offset % kUnit != 0) return "free area not in whole units";
    if (i > 0 && a.offset <= end) return "free areas overlap or touch";
    end = a.offset + a.size;
    if (end >= heap.top) return "free area reaches the top";
  }
  return {};
}

}  // namespace platform
