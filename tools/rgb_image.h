// An 8-bit RGB picture in memory, row by row, top row first, three bytes a pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace assets {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

}  // namespace assets
