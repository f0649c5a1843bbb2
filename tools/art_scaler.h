// Enlarges a glyph design by a rational factor, cutting staircase corners into 45 degree edges.
#pragma once

#include "tools/glyph_art.h"
#include "tools/mask.h"

namespace assets {

// Each output pixel becomes design cells scale_num/scale_den of a pixel wide
// and high; the mask is the design's full enlarged size, rounded up.
struct Scale {
  int x_num = 1, x_den = 1;
  int y_num = 1, y_den = 1;
};

Mask ScaleArt(const GlyphArt& art, Scale scale);

}  // namespace assets
