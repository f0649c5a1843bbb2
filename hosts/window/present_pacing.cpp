#include "hosts/window/present_pacing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hosts/shared/frame_pacer.h"

namespace hosts::window {
namespace {

constexpr int kSlowestVsyncHz = 59;

}  // namespace

int RefreshesPerFrame(int refresh_hz) {
  if (refresh_hz < kSlowestVsyncHz) return 0;
  return std::max(1, static_cast<int>(std::lround(refresh_hz / kVgaRefreshHz)));
}

bool PresentsWaitForVsync(std::span<const double> intervals, int refresh_hz) {
  if (intervals.empty() || refresh_hz <= 0) return false;
  std::vector<double> sorted(intervals.begin(), intervals.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle >= 0.5 / refresh_hz;
}

}  // namespace hosts::window
