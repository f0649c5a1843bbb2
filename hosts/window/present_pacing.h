// How the window host times intro frames: by the display's vertical sync where
// its refresh suits a 70 Hz scroll (hosts::RefreshesPerFrame), else by the VGA's
// own 70.0863 Hz clock. Without a vsync that really waits (none under Xvfb, none
// for a hidden window on many desktops) the frame clock paces instead, until a
// hidden window's display frames come again.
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
    regain_ = false;
    watching_ = false;
    returned_ = false;
  }
  bool Vsync() const { return pacing_.vsync; }
  const Pacing& Current() const { return pacing_; }

  // With vsync: presents frame `frame` for its refreshes, the presents being the
  // clock; true when it presented. Gives vsync up for the clock once presents no
  // longer wait (VsyncWatch), or the presenter gave up waiting for the display.
  bool PresentWithVsync(WindowPresenter& presenter, std::uint32_t frame);
  // Without vsync, after the clock's frame point `frame` (its present made or
  // left to the next): where vsync was given up because the display's frames
  // stopped, now and then watches a few presents (WatchesForFrames) for whether
  // they are shown again, and once kShownToReturn are in a row, vsync paces again
  // from the next frame point. A display whose frames stop again soon after waits
  // twice as long before the next watch, up to kLongestWait.
  void AfterClockFrame(WindowPresenter& presenter, std::uint32_t frame);
  // Whether the display's frames are watched for now, for diagnostics and tests.
  bool Watching() const { return watching_; }

  // Frames on the clock before the first watch after a stop (half a second).
  static constexpr std::uint32_t kFirstWait = 35;
  // The longest wait between watches (eight seconds).
  static constexpr std::uint32_t kLongestWait = 16 * kFirstWait;
  // Frame points a watch lasts, and the presents in a row it needs shown.
  static constexpr std::uint32_t kWatchFrames = 12;
  static constexpr int kShownToReturn = 4;
  // A return whose vsync lasts this long (five seconds) counts as lasting: the next
  // stop waits kFirstWait again.
  static constexpr std::uint32_t kLastingFrames = 350;
  // Without: waits for the frame's time on the VGA's clock, which frame point 0
  // starts (the loading before it is not the scroll's time).
  void WaitForClock(std::uint32_t frame);
  // When the clock's next frame is due.
  FramePacer::Clock::time_point NextDue() const { return pacer_.NextDue(); }
  // The text screen takes the picture's place: it shows at once, not at the
  // display's next refresh, and the clock paces whatever frames come after.
  void TextShown(WindowPresenter& presenter) {
    if (pacing_.vsync || regain_) use_clock(presenter, false);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // For good, or (regain) until the display's frames are seen again.
  void use_clock(WindowPresenter& presenter, bool regain, std::uint32_t frame = 0);
  void end_watch(WindowPresenter& presenter, std::uint32_t frame);

  Pace pace_ = Pace::kSmooth;
  Pacing pacing_;
  RefreshRate own_rate_;
  FramePacer pacer_;
  VsyncWatch watch_;
  Clock::time_point last_present_{};
  // Since a stop of the display's frames: whether they may bring vsync back, the
  // watch for them, when the next one starts, and how long the last wait was.
  bool regain_ = false;
  bool watching_ = false;
  std::uint32_t watch_from_ = 0;
  std::uint32_t next_watch_ = 0;
  std::uint32_t wait_ = kFirstWait;
  // The frame point vsync last came back at, where it did and has not stopped
  // since the stop after it.
  bool returned_ = false;
  std::uint32_t returned_at_ = 0;
};

}  // namespace hosts::window
