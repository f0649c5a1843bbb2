#include "hosts/shared/whole_scale.h"

#include <gtest/gtest.h>

namespace hosts {
namespace {

TEST(ChooseWholeScale, TheBlockNearestFourByThreeThatFits) {
  const struct {
    int w;
    int h;
    WholeScale scale;
    double shape_error;  // per cent
  } cases[] = {
      {1600, 1200, {5, 6}, 0.0},    // exactly 4:3
      {1280, 1024, {4, 5}, -4.0},   // 1280 x 1000
      {1280, 1000, {4, 5}, -4.0},
      {960, 800, {3, 4}, -10.0},
      {960, 720, {3, 3}, 20.0},     // 3 x 4 does not fit; 2 x 3 is as far the other way, and narrower
      {1920, 1080, {4, 5}, -4.0},
      {3200, 2400, {10, 12}, 0.0},
      {3840, 2160, {8, 10}, -4.0},
      {640, 1200, {2, 3}, -20.0},   // narrow: the block shortened until the shape holds
      {2000, 400, {2, 2}, 20.0},    // wide: as tall as it can be
      {640, 480, {2, 2}, 20.0},
      {320, 200, {1, 1}, 20.0},
      {100, 100, {1, 1}, 20.0},     // nothing fits: the smallest
      {0, 0, {1, 1}, 20.0},
  };
  for (const auto& c : cases) {
    const WholeScale got = ChooseWholeScale(c.w, c.h);
    EXPECT_EQ(got, c.scale) << c.w << "x" << c.h << ": " << got.across << " x " << got.down;
    EXPECT_NEAR(WholeScaleShapeError(got), c.shape_error, 0.01) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace hosts
