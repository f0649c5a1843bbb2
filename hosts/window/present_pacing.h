// How the window host times intro frames: by the display's vertical sync where
// its refresh suits a 70 Hz scroll, else by the VGA's own 70.0863 Hz clock.
//
// A scroller lives by smooth motion. A display refreshing at 60 to 75 Hz shows
// one intro frame per refresh: every step of the scroll is seen, at most 14 %
// slower than on the VGA. A faster display shows each frame for a whole number of
// refreshes, the number that keeps the speed nearest 70. Without a vsync that
// really waits (none under Xvfb, none for a hidden window on many desktops) the
// frame clock paces instead.
#pragma once

#include <span>

namespace hosts::window {

// Display refreshes per intro frame for a refresh rate in Hz: 1 from 59 to 105 Hz,
// round(hz / 70.0863) above; 0 when the rate is unknown (0) or below 59 Hz, where
// the frame clock must pace. 59 counts with 60: some systems report a 59.94 Hz
// mode as 59.
int RefreshesPerFrame(int refresh_hz);

// Whether presents really waited for the display: the median of the measured
// intervals between successive presents (seconds) is at least half the refresh
// period. False with no intervals or an unknown rate. Called when a window opens,
// after a run of presents of the blank screen.
bool PresentsWaitForVsync(std::span<const double> intervals, int refresh_hz);

// How a window is being paced, for diagnostics and tests.
struct Pacing {
  bool vsync = false;              // frames timed by the display, else by the clock
  int refresh_hz = 0;              // the window's display as SDL reports it; 0 unknown
  int refreshes_per_frame = 0;     // with vsync
  double present_interval_ms = 0;  // median measured when the window opened; 0 if not
};

}  // namespace hosts::window
