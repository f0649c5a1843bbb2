// The dusk sky above the horizon: gradient, stars and the setting sun.
#pragma once

#include "tools/indexed_image.h"

namespace assets {

void PaintSky(IndexedImage& image);
void PaintStars(IndexedImage& image);
void PaintSun(IndexedImage& image);

}  // namespace assets
