/*
 * Finds what differs between a frame and the copy kept from the call before, row by row. Palette
 * entries are compared first, because a row whose pixels stayed the same still changes when it
 * holds a moved colour. Each row's set of indices answers that without a look at its pixels. The
 * pixel copy, index sets and palette are then brought up to date for the next call.
 */
#include "hosts/terminal/frame_changes.h"

#include <cstring>

namespace hosts::terminal {
namespace {

bool same(const Rgb8& a, const Rgb8& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace

void FrameChanges::Update(const FrameView& frame, bool full) {
  constexpr std::size_t kPixels = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;
  const Rgb8Palette& palette = *frame.palette;
  if (last_pixels_.size() != kPixels) {
    last_pixels_.assign(kPixels, 0);
    full = true;
  }
  IndexSet moved{};
  std::uint8_t moved_index[256] = {};
  bool moved_any = false;
  if (full || frame.palette_changed) {
    for (int i = 0; i < 256; ++i) {
      if (!same(palette[i], last_palette_[i])) {
        // One bit per index over four words: index 200 is bit 8 of word 3.
        moved[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
        moved_index[i] = 1;
        moved_any = true;
      }
    }
  }
  colours_moved_ = moved_any;
  any_ = false;
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* row = frame.pixels + static_cast<std::size_t>(y) * kFrameWidth;
    std::uint8_t* old = last_pixels_.data() + static_cast<std::size_t>(y) * kFrameWidth;
    Span& span = rows_[static_cast<std::size_t>(y)];
    IndexSet& indices = row_indices_[static_cast<std::size_t>(y)];
    const bool drawn = full || std::memcmp(row, old, kFrameWidth) != 0;
    const bool recoloured = moved_any && ((indices[0] & moved[0]) | (indices[1] & moved[1]) |
                                          (indices[2] & moved[2]) | (indices[3] & moved[3])) != 0;
    // Cleared before the skip, or an unchanged row would keep its span from the last call.
    span = {};
    if (!drawn && !recoloured) continue;
    any_ = true;
    if (full) {
      span = {0, kFrameWidth};
    } else {
      // The first changed pixel from the left, the last from the right: a row the
      // colours moved all across costs two looks.
      const auto changed = [&](int x) { return row[x] != old[x] || moved_index[row[x]] != 0; };
      int first = 0;
      while (first < kFrameWidth && !changed(first)) ++first;
      int last = kFrameWidth - 1;
      while (last > first && !changed(last)) --last;
      span = first < kFrameWidth ? Span{first, last + 1} : Span{};
    }
    if (drawn) {
      indices = {};
      for (int x = 0; x < kFrameWidth; ++x) indices[row[x] / 64] |= std::uint64_t{1} << (row[x] % 64);
      // Only after the span is found, since changed() still reads the old pixels.
      std::memcpy(old, row, kFrameWidth);
    }
  }
  last_palette_ = palette;
}

}  // namespace hosts::terminal
