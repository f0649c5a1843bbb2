#include "tools/floor.h"

#include <cstdint>

#include "tools/dither.h"
#include "tools/fixed_math.h"
#include "tools/layout.h"
#include "tools/palette.h"

namespace assets {
namespace {

// Depth scale: phases of the run per unit of 1 / distance below the horizon.
constexpr int kDepthScale = 9000;
// Added to the doubled distance below the horizon in the depth term only: the
// bands stop crowding together a little short of the horizon, where they would
// be thinner than a row and shimmer.
constexpr int kDepthBias = 24;
// Column width scale: a column is about 40 pixels wide at the bottom row.
constexpr int kColumnScale = 3;
// Rows next to the horizon would alias into noise, so they are mist, then
// thin out into the floor.
constexpr int kMistRows = 6;
constexpr int kMistFade = 10;

}  // namespace

void PaintFloor(IndexedImage& image) {
  for (int y = kHorizon; y < image.height; ++y) {
    const int below2 = 2 * (y - kHorizon) + 1;  // doubled distance of the row centre
    // The run rotates upwards, so the phase must grow towards the viewer for
    // the bands to approach.
    const int phase = -(kDepthScale / (below2 + kDepthBias));
    const int row = y - kHorizon;
    const int mist_entry = row * colour::kHazeCount / (kMistRows + kMistFade);
    for (int x = 0; x < image.width; ++x) {
      const int column = FloorDiv((2 * x - (kPictureWidth - 1)) * kColumnScale, 2 * below2);
      // Neighbouring columns run half a cycle apart, which draws the chequer.
      const std::uint8_t floor = CycleIndex(phase + (column & 1) * (colour::kCycleCount / 2));
      const bool mist = row < kMistRows || (row < kMistRows + kMistFade &&
                                            Bayer4(x, y) * kMistFade >= (row - kMistRows + 1) * 16);
      image.At(x, y) = mist ? static_cast<std::uint8_t>(colour::kHazeFirst + mist_entry) : floor;
    }
  }
}

}  // namespace assets
