// How the window host times intro frames: by the display's vertical sync where
// its refresh suits a 70 Hz scroll (hosts::RefreshesPerFrame), else by the VGA's
// own 70.0863 Hz clock. Without a vsync that really waits (none under Xvfb, none
// for a hidden window on many desktops) the frame clock paces instead.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hosts/shared/frame_pacer.h"

namespace hosts::window {

// Whether presents really waited for the display: the median of the measured
// intervals between successive presents (seconds) is at least half the refresh
// period. False with no intervals or an unknown rate. Called when a window opens,
// after a run of presents of the blank screen.
bool PresentsWaitForVsync(std::span<const double> intervals, int refresh_hz);

// The refreshes that show intro frame `frame` when vsync paces a display of
// refresh_hz at pace: RefreshesPerFrame at smooth, ExactRefreshesOfFrame at exact
// (0 for a frame that no refresh shows). 0 for every frame where vsync cannot pace
// at all (VsyncCanPace).
int VsyncRefreshes(Pace pace, int refresh_hz, std::uint32_t frame);
// Smooth needs a rate of 59 Hz or more; exact any known rate.
bool VsyncCanPace(Pace pace, int refresh_hz);
// The average time an intro frame lasts when vsync paces, in seconds.
double VsyncFrameSeconds(Pace pace, int refresh_hz);

// Whether presents timed by vsync still wait for the display, frame by frame: once
// the last half second of frames took on average less than half the time their
// refreshes should, they have stopped (a minimised or hidden window on many
// desktops) and the clock must take over. Owned by the window host.
class VsyncWatch {
 public:
  // Counts afresh (vsync has just been found to wait).
  void Restart() { watched_ = 0; }
  // One more frame, interval seconds after the one before, which its refreshes
  // should have made expected seconds; false once presents no longer wait.
  bool StillWaits(double interval, double expected);

 private:
  static constexpr int kWatchedFrames = 35;
  std::array<double, kWatchedFrames> intervals_{};
  int watched_ = 0;
};

// How a window is being paced, for diagnostics and tests.
struct Pacing {
  bool vsync = false;              // frames timed by the display, else by the clock
  int refresh_hz = 0;              // the window's display as SDL reports it; 0 unknown
  int refreshes_per_frame = 0;     // with vsync at the smooth pace; at the exact pace 0
                                   // (each frame its own, VsyncRefreshes)
  double present_interval_ms = 0;  // median measured when the window opened; 0 if not
};

}  // namespace hosts::window
