// Whole-pixel scaling: every VGA pixel the same block of a whole number of screen
// pixels across and down, in the shape nearest the monitor's 4:3 that fits.
#pragma once

#include <string>

namespace hosts {

struct WholeScale {
  int across = 0;  // screen pixels a VGA pixel is wide
  int down = 0;    // and high
  bool operator==(const WholeScale&) const = default;
};

// The block for a 320 x 200 picture in w x h screen pixels: the tallest whole
// multiple down that fits with a whole multiple across that keeps the shape within
// 20 % of 4:3, across the one nearest 4:3 that fits (the wider of two equally
// near); 1 x 1 when nothing larger fits, which may not fit either. 1600 x 1200
// gives 5 x 6 (exactly 4:3), 1280 x 1024 gives 4 x 5 (1280 x 1000, 4 % narrow),
// 960 x 800 gives 3 x 4 (10 % narrow), 960 x 720 gives 3 x 3 (20 % wide).
WholeScale ChooseWholeScale(int w, int h);

// How far the picture's shape is from 4:3, in per cent: positive when wider.
double WholeScaleShapeError(WholeScale scale);

// How a host scales the picture to its screen: sharp, the largest 4:3 picture
// that fits, each pixel sharp but for the one line where two meet, which shows
// their blend; or whole, in the blocks ChooseWholeScale gives, centred.
enum class Scale { kSharp, kWhole };

// "sharp" or "whole".
const char* ScaleName(Scale scale);
// The scale a command line names; false for any other text.
bool ParseScale(const std::string& text, Scale& scale);

}  // namespace hosts
