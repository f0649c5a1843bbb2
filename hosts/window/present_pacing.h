// How the window host times intro frames: by the display's vertical sync where
// its refresh suits a 70 Hz scroll (hosts::RefreshesPerFrame), else by the VGA's
// own 70.0863 Hz clock. Without a vsync that really waits (none under Xvfb, none
// for a hidden window on many desktops) the frame clock paces instead.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "hosts/shared/frame_pacer.h"
#include "hosts/window/window_presenter.h"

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
  RefreshRate rate;                // the rate the exact pace follows (ChooseRefreshRate)
};

// The refresh rate of the display that shows window, as SDL reports it; 0 unknown.
int WindowRefreshHz(SDL_Window* window);
// The refresh of the display that shows window as its mode's own fraction, where
// the display tells it (X11's RandR: the dot clock over the mode's total dots; a
// Wayland output: its mode's millihertz over 1000); unknown elsewhere. The pacing
// weighs it against SDL's whole number (ChooseRefreshRate).
RefreshRate DisplayRefreshRate(SDL_Window* window);

// The pacing of the open window: vsync when its presents really wait for the
// display at the pace asked for, the frame clock otherwise. Owned by the window
// host.
class WindowPacing {
 public:
  // The window has opened on a display of refresh_hz (0 unknown): where the
  // presenter offers vsync and the pace can use the rate, a run of blank presents
  // tells whether they wait; if not, the clock paces.
  // own_rate is the display's own fraction (DisplayRefreshRate); the exact pace
  // follows it, else the refresh the presenter's presents were shown at, else
  // refresh_hz itself (ChooseRefreshRate).
  void Choose(WindowPresenter& presenter, int refresh_hz, Pace pace, RefreshRate own_rate = {});
  // The window moved to a display of refresh_hz (own_rate as for Choose).
  void DisplayChanged(WindowPresenter& presenter, int refresh_hz, RefreshRate own_rate = {});
  // The window has closed.
  void Forget() {
    pacing_ = {};
    own_rate_ = {};
  }
  bool Vsync() const { return pacing_.vsync; }
  const Pacing& Current() const { return pacing_; }

  // With vsync: presents frame `frame` for its refreshes, the presents being the
  // clock; true when it presented. Gives vsync up for the clock once presents no
  // longer wait (VsyncWatch), or the presenter gave up waiting for the display.
  bool PresentWithVsync(WindowPresenter& presenter, std::uint32_t frame);
  // Without: waits for the frame's time on the VGA's clock, which frame point 0
  // starts (the loading before it is not the scroll's time).
  void WaitForClock(std::uint32_t frame);
  // When the clock's next frame is due.
  FramePacer::Clock::time_point NextDue() const { return pacer_.NextDue(); }
  // The text screen takes the picture's place: it shows at once, not at the
  // display's next refresh, and the clock paces whatever frames come after.
  void TextShown(WindowPresenter& presenter) {
    if (pacing_.vsync) use_clock(presenter);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void use_clock(WindowPresenter& presenter);

  Pace pace_ = Pace::kSmooth;
  Pacing pacing_;
  RefreshRate own_rate_;
  FramePacer pacer_;
  VsyncWatch watch_;
  Clock::time_point last_present_{};
};

}  // namespace hosts::window
