/*
 * Compares each frame and colour table with the copies kept from the last Take and leaves one
 * column span per row. Colour differences are gathered first, as a set of bits and a byte per
 * index, so a row whose indices stayed the same can be tested against the set of indices it shows.
 * Rows neither drawn nor recoloured get an empty span and are skipped.
 */
#include "hosts/shared/frame_changes.h"

#include <cstring>

namespace hosts {

void FrameChanges::Take(const std::uint8_t* indices, const std::uint32_t* colours) {
  constexpr std::size_t kPixels = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;
  const bool full = !valid_;
  if (indices_.size() != kPixels) indices_.assign(kPixels, 0);
  IndexSet moved{};
  std::uint8_t moved_index[256] = {};
  bool moved_any = false;
  for (int c = 0; c < 256; ++c) {
    if (colours[c] != colours_[static_cast<std::size_t>(c)]) {
      moved[static_cast<std::size_t>(c) / 64] |= std::uint64_t{1} << (c % 64);
      moved_index[c] = 1;
      moved_any = true;
    }
  }
  std::memcpy(colours_.data(), colours, sizeof colours_);
  colours_moved_ = moved_any;
  any_ = false;
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* now = indices + static_cast<std::size_t>(y) * kFrameWidth;
    std::uint8_t* before = indices_.data() + static_cast<std::size_t>(y) * kFrameWidth;
    ColumnSpan& span = rows_[static_cast<std::size_t>(y)];
    IndexSet& used = used_[static_cast<std::size_t>(y)];
    // A full take must count as drawn even where the memcmp finds nothing: a first frame of index
    // 0 equals the zeroed buffer, yet its index set is still to be built.
    const bool drawn = full || std::memcmp(now, before, kFrameWidth) != 0;
    const bool recoloured = moved_any && ((used[0] & moved[0]) | (used[1] & moved[1]) | (used[2] & moved[2]) |
                                          (used[3] & moved[3])) != 0;
    span = {};
    if (!drawn && !recoloured) continue;
    any_ = true;
    if (full) {
      span = {0, kFrameWidth};
    } else {
      // The first changed pixel from the left, the last from the right: a row the
      // colours moved all across costs two looks.
      const auto changed = [&](int x) { return now[x] != before[x] || moved_index[now[x]] != 0; };
      int first = 0;
      while (first < kFrameWidth && !changed(first)) ++first;
      // Stopping at first means a lone changed pixel at column 10 gives {10, 11}.
      int last = kFrameWidth - 1;
      while (last > first && !changed(last)) --last;
      if (first < kFrameWidth) span = {first, last + 1};
    }
    if (drawn) {
      // Rebuilt from nothing, so indices the row no longer shows cannot mark it recoloured later.
      // Index 70 sets bit 6 of word 1.
      used = {};
      for (int x = 0; x < kFrameWidth; ++x) used[now[x] / 64] |= std::uint64_t{1} << (now[x] % 64);
      std::memcpy(before, now, kFrameWidth);
    }
  }
  valid_ = true;
}

}  // namespace hosts
