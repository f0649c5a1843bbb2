#include "tools/picture.h"

#include <cstdint>
#include <initializer_list>

#include "tools/floor.h"
#include "tools/hills.h"
#include "tools/layout.h"
#include "tools/palette.h"
#include "tools/sky.h"
#include "tools/title.h"

namespace assets {
namespace {

// The band is left in the colour the scroller clears it to, so the picture
// looks the same before and after the text has passed; steel rails frame it.
void paint_band(IndexedImage& image) {
  constexpr int kRailShade[kRailRows] = {0, 1, 3, 5, 7};
  for (int r = 0; r < kRailRows; ++r) {
    const auto c = static_cast<std::uint8_t>(colour::kRailFirst + kRailShade[r]);
    for (int x = 0; x < image.width; ++x) {
      image.At(x, kBandTop - kRailRows + r) = c;
      image.At(x, kBandBottom + 1 + r) = c;
    }
  }
  // Bolts along each rail: a lit head with a shade under it to the right.
  constexpr int kBoltPitch = 40;
  for (int rail_top : {kBandTop - kRailRows, kBandBottom + 1})
    for (int x = kBoltPitch / 2; x < image.width; x += kBoltPitch) {
      image.At(x - 1, rail_top + 1) = colour::kRailFirst + 1;
      image.At(x, rail_top + 1) = colour::kRailFirst;
      image.At(x - 1, rail_top + 2) = colour::kRailFirst;
      image.At(x, rail_top + 2) = colour::kRailFirst + 2;
      image.At(x + 1, rail_top + 2) = colour::kRailFirst + 6;
      image.At(x, rail_top + 3) = colour::kRailFirst + 7;
      image.At(x - 1, rail_top + 3) = colour::kRailFirst + 5;
      image.At(x + 1, rail_top + 3) = colour::kRailFirst + 7;
    }
  for (int y = kBandTop; y <= kBandBottom; ++y)
    for (int x = 0; x < image.width; ++x) image.At(x, y) = colour::kBand;
}

}  // namespace

IndexedImage RenderPicture() {
  IndexedImage image(kPictureWidth, kPictureHeight, colour::kBand);
  PaintSky(image);
  PaintStars(image);
  PaintSun(image);
  PaintHills(image);
  PaintFloor(image);
  paint_band(image);
  PaintTitle(image);
  return image;
}

}  // namespace assets
