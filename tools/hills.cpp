#include "tools/hills.h"

#include <array>
#include <cstdint>

#include "tools/fixed_math.h"
#include "tools/layout.h"
#include "tools/palette.h"

namespace assets {
namespace {

using Ridge = std::array<int, kPictureWidth + 1>;

// Midpoint displacement on a power-of-two span, in sixteenths of a row, so the
// ridge is rough at every scale but the same every time.
Ridge roughness(std::uint32_t seed, int amplitude) {
  constexpr int kSpan = 512;
  std::array<int, kSpan + 1> h{};
  Lcg lcg(seed);
  for (int step = kSpan / 2, amp = amplitude; step >= 1; step /= 2, amp = amp * 11 / 20)
    for (int i = step; i < kSpan; i += 2 * step)
      h[i] = (h[i - step] + h[i + step]) / 2 + (amp > 0 ? lcg.Below(2 * amp + 1) - amp : 0);
  Ridge r{};
  for (int x = 0; x <= kPictureWidth; ++x) r[x] = h[x * kSpan / kPictureWidth];
  return r;
}

// Rows below the ridge take the range's entries in turn: a lit crest, then
// darker towards the foot.
void paint_range(IndexedImage& image, const Ridge& ridge, int first, int count, int depth_per_entry) {
  for (int x = 0; x < image.width; ++x)
    for (int y = ridge[x] < 0 ? 0 : ridge[x]; y < kHorizon; ++y) {
      const int d = y - ridge[x];
      int entry = d < 2 ? d : 2 + (d - 2) / depth_per_entry;
      if (entry >= count) entry = count - 1;
      image.At(x, y) = static_cast<std::uint8_t>(first + entry);
    }
}

}  // namespace

void PaintHills(IndexedImage& image) {
  const Ridge far_noise = roughness(0xF00D0001u, 14 * 16);
  const Ridge near_noise = roughness(0xF00D0002u, 10 * 16);
  Ridge far{}, near{};
  for (int x = 0; x <= kPictureWidth; ++x) {
    const int off = Distance(2 * x, kPictureWidth - 1);  // 0 in the middle, about 320 at the sides
    far[x] = kHorizon - 10 - off * off * 26 / (320 * 320) + FloorDiv(far_noise[x], 16);
    near[x] = kHorizon + 6 - off * 30 / 320 + FloorDiv(near_noise[x], 16);
  }
  paint_range(image, far, colour::kFarHillFirst, colour::kFarHillCount, 3);
  paint_range(image, near, colour::kNearHillFirst, colour::kNearHillCount, 2);
}

}  // namespace assets
