// Paints a shape as polished metal: drop shadow, outline, lit and shaded bevel, banded face.
#pragma once

#include <cstdint>

#include "tools/indexed_image.h"
#include "tools/mask.h"

namespace assets {

struct ChromeStyle {
  int outline = 1;  // pixels of outline around the shape
  int shadow_dx = 2;
  int shadow_dy = 2;
  std::uint8_t shadow_colour = 0;
  int bevel = 1;  // pixels of lit or shaded rim inside the shape
  // The face ramp spans face_height rows from face_top (picture rows); the
  // reflected horizon sits horizon rows below face_top.
  int face_top = 0;
  int face_height = 1;
  int horizon = 1;
};

// Draws shape with its top left corner at (x, y); pixels off the picture are dropped.
void PaintChrome(IndexedImage& image, const Mask& shape, int x, int y, const ChromeStyle& style);

}  // namespace assets
