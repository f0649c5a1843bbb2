#include "tools/font.h"

#include "tools/art_scaler.h"
#include "tools/chrome.h"
#include "tools/palette.h"

namespace assets {

IndexedImage RenderGlyph(char symbol) {
  IndexedImage cell(kGlyphSize, kGlyphSize, colour::kBand);
  const GlyphArt* art = FindGlyphArt(symbol);
  if (art == nullptr) return cell;
  const Mask shape = ScaleArt(*art, Scale{2, 1, 2, 1});
  // Centred a pixel left and hugging the top, so the outline and the shadow
  // down and to the right stay inside the cell even for M and W.
  const int x = (kGlyphSize - shape.width) / 2 - 1;
  const int y = 1;
  ChromeStyle style;
  style.outline = 1;
  style.shadow_dx = 2;
  style.shadow_dy = 2;
  style.shadow_colour = colour::kFontShadow;
  style.bevel = 1;
  style.face_top = y;
  style.face_height = shape.height;
  style.horizon = shape.height / 2 + 1;
  PaintChrome(cell, shape, x, y, style);
  return cell;
}

std::vector<IndexedImage> RenderFont() {
  std::vector<IndexedImage> cells;
  for (char c : kFontOrder) cells.push_back(RenderGlyph(c));
  return cells;
}

}  // namespace assets
