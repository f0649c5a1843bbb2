// A two-level coverage map: which pixels a shape covers.
#pragma once

#include <vector>

namespace assets {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bits;

  Mask() = default;
  Mask(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(w) * h, 0) {}

  // Anything outside the map counts as uncovered, which is what edge finding wants.
  bool Test(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           bits[static_cast<std::size_t>(y) * width + x] != 0;
  }
  void Set(int x, int y) { bits[static_cast<std::size_t>(y) * width + x] = 1; }
};

}  // namespace assets
