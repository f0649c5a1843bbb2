/*
 * Paints the sky in three passes meant to run as PaintSky, PaintStars, PaintSun, since each writes
 * over the one before. The gradient fills every row above the horizon and would wipe out stars
 * drawn earlier; the sun hides the stars behind its disc but leaves its slits open to them.
 */
#include "tools/sky.h"

#include <cstdint>

#include "tools/dither.h"
#include "tools/fixed_math.h"
#include "tools/layout.h"
#include "tools/palette.h"

namespace assets {
namespace {

constexpr int kSunCentreX2 = kPictureWidth - 1;  // doubled, so the disc is symmetric about the middle
constexpr int kSunRadius = 56;

struct Slit {
  int height;  // rows above the horizon
  int rows;
};
// Gaps across the lower sun, widening as they near the horizon.
constexpr Slit kSlits[] = {{2, 4}, {9, 3}, {15, 3}, {21, 2}, {26, 2}, {31, 1}, {35, 1}};

bool in_slit(int height) {
  for (const Slit& s : kSlits)
    if (height >= s.height && height < s.height + s.rows) return true;
  return false;
}

}  // namespace

void PaintSky(IndexedImage& image) {
  constexpr int kSteps = 16;
  for (int y = 0; y < kHorizon; ++y) {
    // Position in sixteenths of an entry, for the dither to split: row 70 gives 507, which is
    // entry 31 with remainder 11, so pixels whose Bayer4 value is below 11 take entry 32.
    const int t = y * (colour::kSkyCount - 1) * kSteps / (kHorizon - 1);
    for (int x = 0; x < image.width; ++x) {
      int entry = t / kSteps + (t % kSteps > Bayer4(x, y) ? 1 : 0);
      if (entry >= colour::kSkyCount) entry = colour::kSkyCount - 1;
      image.At(x, y) = static_cast<std::uint8_t>(colour::kSkyFirst + entry);
    }
  }
}

void PaintStars(IndexedImage& image) {
  Lcg lcg(0x5EED0001u);
  for (int n = 0; n < 110; ++n) {
    // All three draws come before the skip below, so dropping a star does not shift the ones after
    // it.
    const int x = lcg.Below(kPictureWidth);
    const int y = lcg.Below(100);
    const int level = lcg.Below(colour::kStarCount);
    // Fewer and fainter stars as the sky warms towards the horizon.
    if (y > 60 && level < 4) continue;
    image.Put(x, y, static_cast<std::uint8_t>(colour::kStarFirst + level));
    if (level == colour::kStarCount - 1 && n % 3 == 0) {
      const auto glint = static_cast<std::uint8_t>(colour::kStarFirst + 3);
      image.Put(x - 1, y, glint);
      image.Put(x + 1, y, glint);
      image.Put(x, y - 1, glint);
      image.Put(x, y + 1, glint);
    }
  }
}

void PaintSun(IndexedImage& image) {
  for (int y = kHorizon - kSunRadius; y < kHorizon; ++y) {
    const int height = kHorizon - y;
    if (in_slit(height)) continue;
    const int entry = (kSunRadius - height) * colour::kSunCount / kSunRadius;
    for (int x = 0; x < image.width; ++x) {
      const int dx2 = 2 * x - kSunCentreX2;
      // Measured to the pixel's centre in half pixels, like dx2, which is why the squared radius
      // is multiplied by 4. The lowest row has dy2 = 1 and spans 112 pixels.
      const int dy2 = 2 * height - 1;
      if (dx2 * dx2 + dy2 * dy2 <= 4 * kSunRadius * kSunRadius)
        image.At(x, y) = static_cast<std::uint8_t>(colour::kSunFirst + entry);
    }
  }
}

}  // namespace assets
