// Sharp scaling's rule, as a graphics card draws it in two steps: the frame
// enlarged by the smallest whole multiples that cover the picture (nearest
// neighbour), then brought to the picture's exact size with linear filtering.
// Every picture pixel thus shows one frame pixel, except along the one line where
// two frame pixels meet, which shows their blend. The window's scaler
// (hosts/window/picture_scaler.h) and the video writer both draw by it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hosts {

// One picture column or row: the frame pixel it shows and, when it lies where two
// meet, the weight out of 256 of the next one.
struct SharpTap {
  int source = 0;
  int weight = 0;
};

// The taps of the screen columns (or rows) of a picture that shows frame columns
// (or rows) across screen pixels; screen and frame from 1.
std::vector<SharpTap> SharpTaps(int screen, int frame);

// a and b mixed channel by channel, weight 0 to 256 of b, rounded; any layout of
// four 8-bit channels.
std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, int weight);

// The whole 320 x 200 frame drawn sharp at one size, for pictures drawn afresh each
// frame (a video's).
class SharpPicture {
 public:
  SharpPicture(int width, int height);

  // Draws frame (320 x 200 colour indices) coloured by colours into out: width x
  // height pixels, row after row.
  void Draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours, std::uint32_t* out);

 private:
  int width_;
  std::vector<SharpTap> columns_;
  std::vector<SharpTap> rows_;
  // Each frame row at the picture's width.
  std::vector<std::uint32_t> wide_rows_;
};

}  // namespace hosts
