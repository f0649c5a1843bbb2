// Ordered dithering, to blend two palette entries without a visible edge.
#pragma once

namespace assets {

// 0..15, spread so that any threshold gives an even pattern.
constexpr int Bayer4(int x, int y) {
  constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kMatrix[y & 3][x & 3];
}

}  // namespace assets
