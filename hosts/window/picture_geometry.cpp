/*
 * Works out, in integers and without keeping state, where the frame sits in a drawable and how
 * large the window opens. Letterbox is the base: PlacePicture falls back on it, and
 * DefaultWindowSize takes its size, not its position, for small areas.
 */
#include "hosts/window/picture_geometry.h"

#include <algorithm>

#include "hosts/shared/frame_convert.h"

namespace hosts::window {
namespace {

// 320 x 240 is the 4:3 shape at the frame's width; the default sizes are its
// multiples, so at 5 (1600 x 1200) every pixel becomes exactly 5 x 6.
constexpr int kAspectWidth = kFrameWidth;
constexpr int kAspectHeight = 240;
constexpr int kLargestDefaultFactor = 5;
constexpr int kSmallestDefaultFactor = 3;

// Rounds up: 1000 with unit 320 gives factor 4, so 1280; a limit of 1024 lowers that to 960, short
// of the destination. The factor stays 1 even when limit is below unit.
int whole_multiple(int destination, int unit, int limit) {
  int factor = std::max(1, (destination + unit - 1) / unit);
  if (limit > 0) factor = std::min(factor, std::max(1, limit / unit));
  return factor * unit;
}

}  // namespace

Rect Letterbox(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  Rect picture;
  // Compares the shapes without dividing: 1920 x 1080 gives 5760 > 4320, so the picture is 1440 x
  // 1080 at x = 240. Neither rounding can exceed the drawable.
  if (3 * w > 4 * h) {
    picture.h = h;
    picture.w = (4 * h + 1) / 3;  // 4h/3 rounded to the nearest pixel
  } else {
    picture.w = w;
    picture.h = (3 * w + 2) / 4;  // 3w/4 rounded, halves up
  }
  picture.x = (w - picture.w) / 2;
  picture.y = (h - picture.h) / 2;
  return picture;
}

Rect PlacePicture(Scale scale, int w, int h) {
  if (scale == Scale::kSharp) return Letterbox(w, h);
  const WholeScale block = ChooseWholeScale(w, h);
  const int picture_w = kFrameWidth * block.across;
  const int picture_h = kFrameHeight * block.down;
  if (picture_w > w || picture_h > h) return Letterbox(w, h);
  return {(w - picture_w) / 2, (h - picture_h) / 2, picture_w, picture_h};
}

Size DefaultWindowSize(int usable_w, int usable_h) {
  const int fit_w = usable_w * 9 / 10;
  const int fit_h = usable_h * 9 / 10;
  // Largest first: 1920 x 1080 leaves 1728 x 972, too low for 1200, so factor 4 gives 1280 x 960.
  for (int factor = kLargestDefaultFactor; factor >= kSmallestDefaultFactor; --factor) {
    if (kAspectWidth * factor <= fit_w && kAspectHeight * factor <= fit_h) {
      return {kAspectWidth * factor, kAspectHeight * factor};
    }
  }
  const Rect picture = Letterbox(fit_w, fit_h);
  return {picture.w, picture.h};
}

Size OpeningWindowSize(Size asked, Size usable) {
  // A request with either side zero or negative is ignored whole. Each side is cut separately, so
  // the shape asked for may change.
  if (asked.w > 0 && asked.h > 0) {
    const bool known = usable.w > 0 && usable.h > 0;
    return {std::min(asked.w, known ? usable.w : kLargestWindowSide),
            std::min(asked.h, known ? usable.h : kLargestWindowSide)};
  }
  if (usable.w > 0 && usable.h > 0) return DefaultWindowSize(usable.w, usable.h);
  return {3 * kAspectWidth, 3 * kAspectHeight};
}

Size MinimumWindowSize(Size opened) {
  constexpr Size kLeast{kAspectWidth / 2, kAspectHeight / 2};
  return {std::min(opened.w, kLeast.w), std::min(opened.h, kLeast.h)};
}

Size PrescaleSize(Size destination, Size max_texture) {
  return {whole_multiple(destination.w, kFrameWidth, max_texture.w),
          whole_multiple(destination.h, kFrameHeight, max_texture.h)};
}

}  // namespace hosts::window
