// Two ranges of hills in silhouette against the sunset, low in the middle so the sun shows.
#pragma once

#include "tools/indexed_image.h"

namespace assets {

void PaintHills(IndexedImage& image);

}  // namespace assets
