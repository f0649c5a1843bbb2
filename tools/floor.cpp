#include "tools/floor.h"

#include <cstdint>

#include "tools/fixed_math.h"
#include "tools/layout.h"
#include "tools/palette.h"

namespace assets {
namespace {

// Depth scale: phases of the run per unit of 1 / distance below the horizon.
constexpr int kDepthScale = 9000;
// Added to the doubled distance below the horizon in the depth term only, so
// the bands crowd together less steeply than the columns converge.
constexpr int kDepthBias = 24;
// Column width scale: a column is about 40 pixels wide at the bottom row.
constexpr int kColumnScale = 3;
// The thinnest band or column the floor is drawn with, in pixels. Anything
// finer is sampled at one point per pixel and breaks up into noise, most of
// all once the run starts moving.
constexpr int kThinnestStripe = 4;

// Phase of the run at the centre of the row `row` rows below the horizon. The
// run rotates upwards, so the phase must grow towards the viewer for the bands
// to approach.
constexpr int row_phase(int row) { return -(kDepthScale / (2 * row + 1 + kDepthBias)); }

// A band is half a cycle of the run deep, a column is half a chequer wide.
constexpr bool stripes_are_wide_enough(int row) {
  const int phases_per_row = row_phase(row + 1) - row_phase(row);
  const int column_width2 = (2 * row + 1) * 2 / kColumnScale;  // doubled
  return phases_per_row * kThinnestStripe <= colour::kCycleCount / 2 &&
         column_width2 >= 2 * kThinnestStripe;
}

// Rows of haze under the horizon: down to the first row whose stripes are wide
// enough. The stripes only widen towards the viewer, so every row below it is
// floor and the haze meets it along one clean line.
constexpr int haze_rows() {
  int row = 0;
  while (!stripes_are_wide_enough(row)) ++row;
  return row;
}

constexpr int kHazeRows = haze_rows();
static_assert(kHazeRows > 0 && kHazeRows <= colour::kHazeCount, "one haze entry per row");
static_assert(kHorizon + kHazeRows < kPictureHeight, "the haze leaves some floor");

}  // namespace

void PaintFloor(IndexedImage& image) {
  for (int y = kHorizon; y < image.height; ++y) {
    const int row = y - kHorizon;
    if (row < kHazeRows) {
      // Glowing at the horizon, cooling towards the floor.
      const auto haze = static_cast<std::uint8_t>(colour::kHazeFirst + row * colour::kHazeCount / kHazeRows);
      for (int x = 0; x < image.width; ++x) image.At(x, y) = haze;
      continue;
    }
    const int below2 = 2 * row + 1;  // doubled distance of the row centre
    const int phase = row_phase(row);
    for (int x = 0; x < image.width; ++x) {
      const int column = FloorDiv((2 * x - (kPictureWidth - 1)) * kColumnScale, 2 * below2);
      // Neighbouring columns run half a cycle apart, which draws the chequer.
      image.At(x, y) = CycleIndex(phase + (column & 1) * (colour::kCycleCount / 2));
    }
  }
}

}  // namespace assets
