// The letter shapes, drawn on a coarse grid that the scaler smooths into the font and the title.
#pragma once

#include <string_view>

namespace assets {

inline constexpr int kArtRows = 14;

// '#' is ink. Every row of a glyph has the same length, its width in cells.
struct GlyphArt {
  char symbol;
  const char* rows[kArtRows];
};

int ArtWidth(const GlyphArt& art);

// The design for an upper-case letter, digit or one of "!,:-"; null for
// anything else, the space included.
const GlyphArt* FindGlyphArt(char symbol);

}  // namespace assets
