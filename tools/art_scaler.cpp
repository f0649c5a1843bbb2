#include "tools/art_scaler.h"

namespace assets {
namespace {

bool inked(const GlyphArt& art, int width, int col, int row) {
  return col >= 0 && row >= 0 && col < width && row < kArtRows && art.rows[row][col] == '#';
}

// Where a pixel centre falls along one axis: the design cell, which half of it
// (side -1 or +1), and how far it is from that half's outer corner, in 1/q cells.
struct AxisSample {
  int cell;
  int side;
  int inset;
  int q;
};

AxisSample sample(int pixel, int num, int den) {
  const int q = 2 * num;
  const int pos = (2 * pixel + 1) * den;
  const int frac = pos % q;
  const bool low = 2 * frac < q;
  return AxisSample{pos / q, low ? -1 : 1, low ? frac : q - frac, q};
}

}  // namespace

Mask ScaleArt(const GlyphArt& art, Scale s) {
  const int width = ArtWidth(art);
  Mask mask((width * s.x_num + s.x_den - 1) / s.x_den, (kArtRows * s.y_num + s.y_den - 1) / s.y_den);
  for (int y = 0; y < mask.height; ++y) {
    const AxisSample v = sample(y, s.y_num, s.y_den);
    for (int x = 0; x < mask.width; ++x) {
      const AxisSample h = sample(x, s.x_num, s.x_den);
      bool ink = inked(art, width, h.cell, v.cell);
      // The corner rule of the well-known 2x pixel-art scaler, made continuous:
      // when the two neighbours towards this corner agree with each other and
      // differ from the two away from it, the triangle cut off by the line
      // between the cell's edge midpoints takes their value.
      const bool side = inked(art, width, h.cell + h.side, v.cell);
      const bool vert = inked(art, width, h.cell, v.cell + v.side);
      const bool side_away = inked(art, width, h.cell - h.side, v.cell);
      const bool vert_away = inked(art, width, h.cell, v.cell - v.side);
      if (side == vert && side != vert_away && vert != side_away &&
          2 * (h.inset * v.q + v.inset * h.q) <= h.q * v.q)
        ink = side;
      if (ink) mask.Set(x, y);
    }
  }
  return mask;
}

}  // namespace assets
