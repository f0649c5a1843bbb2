/*
 * Measures the display's refresh rate from animation frame timestamps, derives from it how many
 * refreshes each frame lasts, and passes a clock in seconds to the shared schedule for when the
 * clock paces.
 */
#include "hosts/web/refresh_pacing.h"

#include <algorithm>

namespace hosts::web {
namespace {

constexpr double kSecondsPerMs = 0.001;

}  // namespace

void RefreshPacer::Refreshed(double time_ms) {
  if (refreshed_ && time_ms > last_refresh_ms_) {
    intervals_[interval_count_ % kMeasuredIntervals] = time_ms - last_refresh_ms_;
    ++interval_count_;
  }
  last_refresh_ms_ = time_ms;
  refreshed_ = true;
}

double RefreshPacer::RefreshHz() const {
  if (interval_count_ < kMeasuredIntervals) return 0;
  // nth_element reorders, so it works on a copy; index 7 of 15 is the median, and 16 ms gives 62.5
  // Hz.
  std::array<double, kMeasuredIntervals> sorted = intervals_;
  const auto middle = sorted.begin() + kMeasuredIntervals / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  return 1000.0 / *middle;
}

int RefreshPacer::RefreshesPerFrame() const {
  if (interval_count_ < kMeasuredIntervals) return 1;
  return hosts::RefreshesPerFrame(RefreshHz());
}

void RefreshPacer::StartClock(double now_ms) { clock_.Start(now_ms * kSecondsPerMs); }

bool RefreshPacer::ClockDue(double now_ms) { return clock_.Due(now_ms * kSecondsPerMs); }

}  // namespace hosts::web
