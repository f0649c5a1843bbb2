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

int VsyncRefreshes(Pace pace, int refresh_hz, std::uint32_t frame) {
  if (!VsyncCanPace(pace, refresh_hz)) return 0;
  return pace == Pace::kExact ? ExactRefreshesOfFrame(frame, refresh_hz) : RefreshesPerFrame(refresh_hz);
}

bool VsyncCanPace(Pace pace, int refresh_hz) {
  return pace == Pace::kExact ? refresh_hz > 0 : RefreshesPerFrame(refresh_hz) > 0;
}

double VsyncFrameSeconds(Pace pace, int refresh_hz) {
  if (!VsyncCanPace(pace, refresh_hz)) return 0;
  return pace == Pace::kExact ? 1.0 / kVgaRefreshHz : RefreshesPerFrame(refresh_hz) / static_cast<double>(refresh_hz);
}

bool VsyncWatch::StillWaits(double interval, double expected) {
  intervals_[watched_ % kWatchedFrames] = interval;
  ++watched_;
  if (watched_ < kWatchedFrames) return true;
  const double sum = std::accumulate(intervals_.begin(), intervals_.end(), 0.0);
  return sum / kWatchedFrames >= 0.5 * expected;
}

}  // namespace hosts::window
