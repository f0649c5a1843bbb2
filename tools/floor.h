// The chequered plain below the horizon, coloured from the cycling run so it rolls towards the viewer.
#pragma once

#include "tools/indexed_image.h"

namespace assets {

void PaintFloor(IndexedImage& image);

}  // namespace assets
