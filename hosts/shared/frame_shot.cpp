/*
 * Writes a frame as an indexed PNG in one of two shapes. The raw kind hands the caller's pixels
 * straight to the encoder and leaves the aspect to the file's pixel density, while the block kind
 * builds an enlarged copy first. Both end in EncodePng, whose result is returned as it is.
 */
#include "hosts/shared/frame_shot.h"

#include <cstddef>
#include <algorithm>
#include <vector>

namespace hosts {

bool EncodeShot(ShotKind kind, const std::uint8_t* pixels, const Rgb8Palette& colours, const PngSink& sink,
                std::string& error) {
  if (kind == ShotKind::kRaw) {
    // Pixels a unit across and down: 6 by 5 makes each pixel 5 wide for 6 tall.
    const PngPicture picture{.width = kFrameWidth,
                             .height = kFrameHeight,
                             .pixels = pixels,
                             .palette = &colours,
                             .x_pixels_per_unit = kShotBlockHeight,
                             .y_pixels_per_unit = kShotBlockWidth};
    return EncodePng(picture, sink, error);
  }
  constexpr int kWidth = kFrameWidth * kShotBlockWidth;
  constexpr int kHeight = kFrameHeight * kShotBlockHeight;
  // The picture below only points into this buffer, so it must live until EncodePng has returned.
  std::vector<std::uint8_t> blocks(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    std::uint8_t* row = blocks.data() + static_cast<std::size_t>(y) * kShotBlockHeight * kWidth;
    const std::uint8_t* source = pixels + static_cast<std::size_t>(y) * kFrameWidth;
    for (int x = 0; x < kFrameWidth; ++x) {
      for (int i = 0; i < kShotBlockWidth; ++i) row[x * kShotBlockWidth + i] = source[x];
    }
    // The widened line is copied to the five below it, so each source row is widened once.
    for (int copy = 1; copy < kShotBlockHeight; ++copy) {
      std::copy(row, row + kWidth, row + static_cast<std::size_t>(copy) * kWidth);
    }
  }
  const PngPicture picture{.width = kWidth,
                           .height = kHeight,
                           .pixels = blocks.data(),
                           .palette = &colours,
                           .x_pixels_per_unit = 1,
                           .y_pixels_per_unit = 1};
  return EncodePng(picture, sink, error);
}

}  // namespace hosts
