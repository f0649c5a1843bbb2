// The scroller font: 41 chrome letters of 32 x 32 on the band colour.
#pragma once

#include <string_view>
#include <vector>

#include "tools/indexed_image.h"

namespace assets {

inline constexpr int kGlyphSize = 32;
// Cell order of the font file; the last cell is the space.
inline constexpr std::string_view kFontOrder = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!,:- ";

IndexedImage RenderGlyph(char symbol);
std::vector<IndexedImage> RenderFont();

}  // namespace assets
