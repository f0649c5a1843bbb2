// How the page host times intro frames by the browser's animation frames: one
// intro frame per display refresh where the refresh suits a 70 Hz scroll, a whole
// number of refreshes per frame on faster displays, the VGA's own 70.0863 Hz clock
// on slower ones.
//
// A page cannot ask the browser for the display's rate; it learns it from the
// timestamps requestAnimationFrame hands its callbacks, one per refresh. The rule
// is the window host's: at 60 to 75 Hz every step of the scroll is seen, at most
// 14 % slower than on the VGA; above, the speed stays near 70 frames a second.
#pragma once

#include <array>
#include <cstddef>

#include "hosts/shared/frame_pacer.h"

namespace hosts::web {

class RefreshPacer {
 public:
  // Intervals between successive refreshes that the rate is measured over, the
  // latest ones: enough for a median that a late callback (a busy page) or a stall
  // does not move.
  static constexpr std::size_t kMeasuredIntervals = 15;

  // An animation frame began at time_ms (its callback's timestamp, ms). Called by
  // the page host after every wait for a refresh, in time order.
  void Refreshed(double time_ms);

  // The median rate of the last kMeasuredIntervals intervals; 0 until that many
  // have been seen.
  double RefreshHz() const;

  // Refreshes to wait for after each intro frame: 1 while the rate is still being
  // measured, then RefreshesPerFrame(RefreshHz()); 0 when the clock paces.
  int RefreshesPerFrame() const;

  // The clock, for displays below 59 Hz. Frame n + 1 is due one VGA period after
  // frame n. The page host calls StartClock when the scroll begins, then at each
  // frame point asks ClockDue with the time now: false while it should keep waiting
  // for refreshes, true once the next frame is due, which moves the clock on. A
  // page that fell more than a few frames behind (a hidden tab gets no animation
  // frames) starts counting afresh instead of racing to catch up.
  void StartClock(double now_ms);
  bool ClockDue(double now_ms);

 private:
  std::array<double, kMeasuredIntervals> intervals_{};
  std::size_t interval_count_ = 0;  // all seen, the ring holds the last ones
  double last_refresh_ms_ = 0;
  bool refreshed_ = false;
  FrameSchedule clock_;
};

}  // namespace hosts::web
