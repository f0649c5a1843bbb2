// Encodes pictures as an image list: per image a little-endian width and height, then its pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/indexed_image.h"

namespace assets {

std::vector<std::uint8_t> EncodeImageList(const std::vector<IndexedImage>& images);

}  // namespace assets
