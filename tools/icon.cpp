#include "tools/icon.h"

#include "platform/vga_dac.h"
#include "tools/layout.h"

namespace assets {

static_assert(kIconLeft >= 0 && kIconLeft + kIconSide <= kPictureWidth);
static_assert(kIconTop >= 0 && kIconTop + kIconSide <= kPictureHeight);

RgbImage MakeIcon(const std::uint8_t* picture, const std::uint8_t* palette, int size) {
  RgbImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3)};
  std::uint8_t* out = icon.rgb.data();
  for (int y = 0; y < size; ++y) {
    // The pixel under each icon pixel's centre: whole blocks when enlarging, an
    // even spread when shrinking to the small sizes.
    const int source_y = kIconTop + (2 * y + 1) * kIconSide / (2 * size);
    for (int x = 0; x < size; ++x) {
      const int source_x = kIconLeft + (2 * x + 1) * kIconSide / (2 * size);
      const std::uint8_t index = picture[source_y * kPictureWidth + source_x];
      // The same 6-bit to 8-bit expansion the hosts show the DAC with.
      for (int c = 0; c < 3; ++c) *out++ = platform::ExpandDacLevel(palette[index * 3 + c]);
    }
  }
  return icon;
}

}  // namespace assets
