/*
 * Packs images back to back, without a count or file header; a 32 x 32 glyph takes 4 size bytes
 * plus 1024 pixels.
 */
#include "tools/image_list_writer.h"

namespace assets {

std::vector<std::uint8_t> EncodeImageList(const std::vector<IndexedImage>& images) {
  std::vector<std::uint8_t> out;
  auto word = [&out](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  for (const IndexedImage& image : images) {
    word(image.width);
    word(image.height);
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  }
  return out;
}

}  // namespace assets
