#include "tools/title.h"

#include <vector>

#include "tools/art_scaler.h"
#include "tools/chrome.h"
#include "tools/layout.h"
#include "tools/palette.h"

namespace assets {
namespace {

constexpr Scale kTitleScale{5, 2, 3, 1};
constexpr int kLetterGap = 3;

// Pairs whose shapes leave room for each other: the T's bar reaches over the
// L's foot. Design cells.
struct Kern {
  char left, right;
  int cells;
};
constexpr Kern kKerning[] = {{'L', 'T', 3}};

int kern_pixels(char left, char right) {
  for (const Kern& k : kKerning)
    if (k.left == left && k.right == right) return k.cells * kTitleScale.x_num / kTitleScale.x_den;
  return 0;
}

}  // namespace

void PaintTitle(IndexedImage& image) {
  // The letters are joined into one shape first so each outline and shadow
  // stays behind its neighbour's face rather than cutting into it.
  std::vector<Mask> letters;
  std::vector<int> starts;
  int pen = 0;
  for (std::size_t i = 0; i < kTitle.size(); ++i) {
    if (i > 0) pen += letters.back().width + kLetterGap - kern_pixels(kTitle[i - 1], kTitle[i]);
    letters.push_back(ScaleArt(*FindGlyphArt(kTitle[i]), kTitleScale));
    starts.push_back(pen);
  }
  Mask word(pen + letters.back().width, letters.front().height);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const Mask& m = letters[i];
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x)
        if (m.Test(x, y)) word.Set(starts[i] + x, y);
  }
  ChromeStyle style;
  style.outline = 2;
  style.shadow_dx = 3;
  style.shadow_dy = 3;
  style.shadow_colour = colour::kTitleShadow;
  style.bevel = 2;
  style.face_top = kTitleTop;
  style.face_height = word.height;
  style.horizon = word.height / 2 + 2;
  PaintChrome(image, word, (kPictureWidth - word.width) / 2, kTitleTop, style);
}

}  // namespace assets
