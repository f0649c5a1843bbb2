// An 8-bit indexed picture in memory, row by row, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace assets {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  IndexedImage() = default;
  IndexedImage(int w, int h, std::uint8_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Writes that fall off the picture are dropped, so shapes may overhang it.
  void Put(int x, int y, std::uint8_t index) {
    if (Contains(x, y)) At(x, y) = index;
  }
};

}  // namespace assets
