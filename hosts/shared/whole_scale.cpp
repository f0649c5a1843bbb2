#include "hosts/shared/whole_scale.h"

#include <algorithm>
#include <cmath>

#include "platform/vga_frame.h"

namespace hosts {
namespace {

constexpr int kColumns = platform::kFrameWidth;
constexpr int kLines = platform::kFrameHeight;
// The most a shape may be off 4:3 for a taller block to be taken: 20 %, which 3 x 3
// (960 x 600) just meets where 3 x 4 does not fit.
constexpr double kMostShapeError = 20.0 + 1e-9;

}  // namespace

WholeScale ChooseWholeScale(int w, int h) {
  const int most_across = std::max(1, w / kColumns);
  for (int down = std::max(1, h / kLines); down > 1; --down) {
    // 4:3 wants across = down x 5 / 6; the larger of two equally near.
    const int wanted = (down * 5 + 3) / 6;
    const WholeScale s{std::clamp(wanted, 1, most_across), down};
    if (std::abs(WholeScaleShapeError(s)) <= kMostShapeError) return s;
  }
  return {1, 1};
}

double WholeScaleShapeError(WholeScale scale) {
  return (static_cast<double>(kColumns * scale.across) * 3.0 / (kLines * scale.down * 4.0) - 1.0) * 100.0;
}

const char* ScaleName(Scale scale) { return scale == Scale::kWhole ? "whole" : "sharp"; }

bool ParseScale(const std::string& text, Scale& scale) {
  if (text == "sharp") {
    scale = Scale::kSharp;
  } else if (text == "whole") {
    scale = Scale::kWhole;
  } else {
    return false;
  }
  return true;
}

}  // namespace hosts
