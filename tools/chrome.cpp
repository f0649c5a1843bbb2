#include "tools/chrome.h"

#include <algorithm>

#include "tools/palette.h"

namespace assets {
namespace {

// Chebyshev distance from (x, y) to the nearest pixel with the wanted coverage,
// or limit + 1 when there is none that close.
int reach(const Mask& m, int x, int y, int limit, bool wanted) {
  for (int d = 1; d <= limit; ++d)
    for (int j = -d; j <= d; ++j)
      for (int i = -d; i <= d; ++i)
        if ((i == -d || i == d || j == -d || j == d) && m.Test(x + i, y + j) == wanted) return d;
  return limit + 1;
}

std::uint8_t face_colour(int row, const ChromeStyle& s) {
  const int half = colour::kChromeCount / 2;
  const int t = row - s.face_top;
  if (t < s.horizon) return static_cast<std::uint8_t>(colour::kChromeFirst + std::clamp(t * half / s.horizon, 0, half - 1));
  const int below = s.face_height - s.horizon;
  return static_cast<std::uint8_t>(colour::kChromeFirst + half +
                                   std::clamp((t - s.horizon) * half / below, 0, half - 1));
}

// Light falls from the upper left: the rim takes a highlight where the open
// side faces up or left and a shade where it faces down or right.
std::uint8_t rim_colour(const Mask& m, int x, int y, int depth, const ChromeStyle& s, std::uint8_t face) {
  int nx = 0, ny = 0;
  for (int j = -s.bevel; j <= s.bevel; ++j)
    for (int i = -s.bevel; i <= s.bevel; ++i)
      if (!m.Test(x + i, y + j)) {
        nx += i;
        ny += j;
      }
  const int light = -(nx + ny);
  const int strong = 2 * s.bevel + 1;
  if (light >= strong) return depth == 1 ? colour::kHighlight : colour::kHighlight + 1;
  if (light > 0) return colour::kHighlight + 1;
  if (light <= -strong) return depth == 1 ? colour::kLowlight : colour::kLowlight + 1;
  if (light < 0) return colour::kLowlight + 1;
  return face;
}

}  // namespace

void PaintChrome(IndexedImage& image, const Mask& shape, int x0, int y0, const ChromeStyle& s) {
  const int pad = s.outline + std::max(s.shadow_dx, s.shadow_dy);
  auto outlined = [&](int x, int y) { return shape.Test(x, y) || reach(shape, x, y, s.outline, true) <= s.outline; };
  for (int y = -pad; y < shape.height + pad; ++y)
    for (int x = -pad; x < shape.width + pad; ++x) {
      const int px = x0 + x, py = y0 + y;
      if (shape.Test(x, y)) {
        const int depth = reach(shape, x, y, s.bevel, false);
        const std::uint8_t face = face_colour(py, s);
        image.Put(px, py, depth <= s.bevel ? rim_colour(shape, x, y, depth, s, face) : face);
      } else if (outlined(x, y)) {
        image.Put(px, py, colour::kOutline);
      } else if (outlined(x - s.shadow_dx, y - s.shadow_dy)) {
        image.Put(px, py, s.shadow_colour);
      }
    }
}

}  // namespace assets
