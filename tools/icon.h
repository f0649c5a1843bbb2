// The desktop icon: a square of the intro's picture around the title's first
// letter, scaled to an icon size.
#pragma once

#include <cstdint>

#include "tools/rgb_image.h"

namespace assets {

// The square of the 320 x 200 picture the icon shows: the "Z" of the title with the
// hills and the sky behind it.
inline constexpr int kIconLeft = 0;
inline constexpr int kIconTop = 58;
inline constexpr int kIconSide = 64;

// The icon of size x size pixels, each the nearest pixel of the square, so whole
// multiples of 64 keep the picture's pixels sharp. picture: 64000 colour indices;
// palette: 256 entries of 6-bit DAC levels, as the intro loads them. Called by
// zeltogram-icon; size must be at least 1.
RgbImage MakeIcon(const std::uint8_t* picture, const std::uint8_t* palette, int size);

}  // namespace assets
