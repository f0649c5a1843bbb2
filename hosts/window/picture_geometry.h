// Where the 320 x 200 picture goes in a window: the 4:3 shape of a VGA monitor,
// letterboxed, and the sizes the window host scales it through.
#pragma once

#include "hosts/shared/whole_scale.h"

namespace hosts::window {

struct Size {
  int w = 0;
  int h = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in a drawable of w x h pixels, with black bars
// left and right or above and below; empty for an empty drawable. A VGA monitor
// spreads mode 13h's 320 x 200 pixels over a 4:3 screen, so each pixel is 1.2 times
// as tall as wide. Called by the window host at every present with the renderer's
// output size.
Rect Letterbox(int w, int h);

// Where the picture goes in a drawable of w x h pixels at the scale asked for:
// sharp, Letterbox; whole, the blocks of ChooseWholeScale centred between black
// bars, or Letterbox where not even one whole block fits (under 320 x 200).
Rect PlacePicture(Scale scale, int w, int h);

// The window's size when it opens on a display whose usable area is w x h: the
// largest of 1600 x 1200, 1280 x 960 and 960 x 720 that fits in nine tenths of it
// (room for the title bar and panels), else the largest 4:3 size that does.
Size DefaultWindowSize(int usable_w, int usable_h);

// The largest window the host opens, each way, where the display's area is not
// known: its pixels and their copies stay far under 256 MB.
inline constexpr int kLargestWindowSide = 4096;

// The window's size as it opens: the size asked for (--size) when there is one,
// cut to the display's usable area where it is larger (each side to the area's,
// or kLargestWindowSide where the area is not known); else DefaultWindowSize of
// the usable area, else 960 x 720 when that is not known (empty).
Size OpeningWindowSize(Size asked, Size usable);
// The smallest size a window manager should let a person give the window:
// 160 x 120, or the size it opened at where that is smaller.
Size MinimumWindowSize(Size opened);

// The nearest-neighbour stage of the sharp scaling: the smallest whole multiples of
// 320 and 200 that cover the destination, each at least 1 and at most what the
// renderer's largest texture allows (a limit of 0 means none).
Size PrescaleSize(Size destination, Size max_texture);

}  // namespace hosts::window
