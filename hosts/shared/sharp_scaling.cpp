/*
 * Scales a 320 x 200 indexed frame to a fixed size, blending only where two frame pixels meet.
 * SharpPicture works out the taps of both axes once, when built; Draw then widens all 200 rows by
 * the column taps and combines the widened rows by the row taps. The widened rows live in one
 * reused buffer, so an object can serve only one Draw at a time.
 */
#include "hosts/shared/sharp_scaling.h"

#include <algorithm>
#include <cstring>

#include "hosts/shared/frame_convert.h"

namespace hosts {

// Screen pixel i's centre lies at (i + 0.5) * m / screen - 0.5 in the enlarged
// frame of m = frame * p pixels; computed in halves to stay in whole numbers.
std::vector<SharpTap> SharpTaps(int screen, int frame) {
  // Rounded up: 1000 screen pixels from 320 give p = 4 and m = 1280. Pixel 3 then has numerator
  // 7960 over 2000, so k = 3 and remainder 1960; k + 1 falls in source 1, and the tap is source 0
  // with weight 251.
  const int p = std::max(1, (screen + frame - 1) / frame);
  const std::int64_t m = static_cast<std::int64_t>(frame) * p;
  const std::int64_t denominator = 2 * static_cast<std::int64_t>(screen);
  std::vector<SharpTap> out(static_cast<std::size_t>(screen));
  for (int i = 0; i < screen; ++i) {
    const std::int64_t numerator = (2 * static_cast<std::int64_t>(i) + 1) * m - screen;
    std::int64_t k = 0;
    std::int64_t remainder = 0;
    if (numerator > 0) {
      k = numerator / denominator;
      remainder = numerator % denominator;
    }
    // The last enlarged pixel has no neighbour: remainder 0 keeps the weight 0, so next, here
    // equal to frame, goes unused.
    if (k >= m - 1) {
      k = m - 1;
      remainder = 0;
    }
    const int source = static_cast<int>(k / p);
    const int next = static_cast<int>((k + 1) / p);
    int weight = 0;
    if (remainder != 0 && next != source) {
      weight = static_cast<int>((remainder * 256 + denominator / 2) / denominator);
    }
    if (weight >= 256) {
      out[i] = {next, 0};
    } else {
      out[i] = {source, weight};
    }
  }
  return out;
}

// Two channels at a time, each with 16 bits of room for its product.
std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, int weight) {
  const auto w = static_cast<std::uint32_t>(weight);
  const std::uint32_t keep = 256 - w;
  // A channel's sum is at most 255 * 256 + 128 = 65408, so it never carries into the other
  // channel; the 0x80 rounds.
  const std::uint32_t even = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
  const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
  return even | odd;
}

SharpPicture::SharpPicture(int width, int height)
    : width_(width),
      columns_(SharpTaps(width, kFrameWidth)),
      rows_(SharpTaps(height, kFrameHeight)),
      wide_rows_(static_cast<std::size_t>(width) * kFrameHeight) {}

void SharpPicture::Draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
                        std::uint32_t* out) {
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* in = frame + y * kFrameWidth;
    std::uint32_t* wide = wide_rows_.data() + static_cast<std::size_t>(y) * width_;
    for (int i = 0; i < width_; ++i) {
      const SharpTap t = columns_[i];
      const std::uint32_t here = colours[in[t.source]];
      wide[i] = t.weight == 0 ? here : BlendPixels(here, colours[in[t.source + 1]], t.weight);
    }
  }
  for (std::size_t j = 0; j < rows_.size(); ++j) {
    const SharpTap t = rows_[j];
    const std::uint32_t* upper = wide_rows_.data() + static_cast<std::size_t>(t.source) * width_;
    std::uint32_t* row = out + j * width_;
    if (t.weight == 0) {
      std::memcpy(row, upper, static_cast<std::size_t>(width_) * sizeof(std::uint32_t));
    } else {
      // A weight above 0 means a next frame row exists, so lower stays inside wide_rows_.
      const std::uint32_t* lower = upper + width_;
      for (int i = 0; i < width_; ++i) row[i] = BlendPixels(upper[i], lower[i], t.weight);
    }
  }
}

}  // namespace hosts
