#include "hosts/window/present_pacing.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace hosts::window {

bool PresentsWaitForVsync(std::span<const double> intervals, int refresh_hz) {
  if (intervals.empty() || refresh_hz <= 0) return false;
  std::vector<double> sorted(intervals.begin(), intervals.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle >= 0.5 / refresh_hz;
}

bool VsyncWatch::StillWaits(double interval, double expected) {
  intervals_[watched_ % kWatchedFrames] = interval;
  ++watched_;
  if (watched_ < kWatchedFrames) return true;
  const double sum = std::accumulate(intervals_.begin(), intervals_.end(), 0.0);
  return sum / kWatchedFrames >= 0.5 * expected;
}

}  // namespace hosts::window
