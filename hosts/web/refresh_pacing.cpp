#include "hosts/web/refresh_pacing.h"

#include <algorithm>
#include <cmath>

#include "hosts/shared/frame_pacer.h"

namespace hosts::web {
namespace {

constexpr double kSlowestRefreshHz = 59.0;
constexpr double kVgaPeriodMs = 1000.0 / kVgaRefreshHz;
constexpr double kFramesBehindBeforeRestart = 4.0;

}  // namespace

int RefreshesPerFrame(double refresh_hz) {
  if (!(refresh_hz >= kSlowestRefreshHz)) return 0;
  return std::max(1, static_cast<int>(std::lround(refresh_hz / kVgaRefreshHz)));
}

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
  std::array<double, kMeasuredIntervals> sorted = intervals_;
  const auto middle = sorted.begin() + kMeasuredIntervals / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  return 1000.0 / *middle;
}

int RefreshPacer::RefreshesPerFrame() const {
  if (interval_count_ < kMeasuredIntervals) return 1;
  return web::RefreshesPerFrame(RefreshHz());
}

void RefreshPacer::StartClock(double now_ms) { next_due_ms_ = now_ms + kVgaPeriodMs; }

bool RefreshPacer::ClockDue(double now_ms) {
  if (now_ms < next_due_ms_) return false;
  next_due_ms_ += kVgaPeriodMs;
  if (now_ms - next_due_ms_ > kFramesBehindBeforeRestart * kVgaPeriodMs) next_due_ms_ = now_ms + kVgaPeriodMs;
  return true;
}

}  // namespace hosts::web
