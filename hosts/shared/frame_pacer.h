// How the hosts that show frames to a person time them: the one rule for how many
// display refreshes an intro frame lasts, and the VGA's own 70.086 Hz clock for
// when there is no display refresh to lean on.
//
// A scroller lives by smooth motion. A display refreshing at 59 to 105 Hz shows one
// intro frame per refresh: every step of the scroll is seen, the speed between 16 %
// under and 50 % over the VGA's (a common 60 Hz display: 14 % under). A faster
// display shows each frame for the whole number of refreshes that keeps the speed
// nearest 70. A slower one, or none, leaves the timing to the clock, whose steps
// then land unevenly on the refreshes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/vga_frame.h"

namespace hosts {

// One frame per VGA mode 13h refresh.
using platform::kVgaRefreshHz;

// Display refreshes per intro frame for a refresh rate in Hz: 1 from 59 to 105 Hz,
// round(hz / 70.0863) above; 0 when the rate is unknown (0) or below 59 Hz, where
// the clock must pace. 59 counts with 60: some systems report a 59.94 Hz mode as 59.
// Called by the window and page hosts whenever they learn a display's rate.
int RefreshesPerFrame(double refresh_hz);

// How a host that shows every display refresh paces the intro on a display whose
// refresh is not the VGA's. smooth: one intro frame per refresh (RefreshesPerFrame),
// every step of the scroll seen, the speed the display's: 60 Hz plays at 86 % of
// the intro's speed, 75 Hz at 107 %, 120 Hz (two refreshes a frame) at 86 %, 144 Hz
// at 103 %. exact: the intro's own 70.086 frames a second on any display, each
// refresh showing the frame current at its time, so a frame lasts the whole
// refreshes nearest its time: at 60 Hz one frame in seven is never shown, at 75 Hz
// one in fourteen is shown twice, at 120 Hz frames last 2, 2, 1 refreshes, at
// 144 Hz 2 with a 3 about every 18 frames.
enum class Pace { kSmooth, kExact };

// "smooth" or "exact".
const char* PaceName(Pace pace);
// The pace a command line or an address names; false for any other text.
bool ParsePace(const std::string& text, Pace& pace);

// A display's refresh rate as the fraction its timing makes it: refreshes
// refreshes every `seconds` seconds (a 59.94 Hz mode is 60000 in 1001 s; X11's
// modes are their dot clock over their total dots). Unknown while refreshes is 0.
struct RefreshRate {
  std::uint64_t refreshes = 0;
  std::uint64_t seconds = 1;
  bool Known() const { return refreshes > 0 && seconds > 0; }
  double Hz() const { return Known() ? static_cast<double>(refreshes) / static_cast<double>(seconds) : 0.0; }
};

// The refreshes of a display of `rate` (known) that show intro frame `frame` at the
// exact pace, refresh 0 showing frame 0: those whose time falls within the frame's
// 1 / 70.086 s on the VGA's clock. 0, 1 or more; the counts of successive frames
// differ by at most one. Computed in whole numbers, so no run drifts. 0 for an
// unknown rate.
int ExactRefreshesOfFrame(std::uint64_t frame, RefreshRate rate);
inline int ExactRefreshesOfFrame(std::uint64_t frame, int refresh_hz) {
  return ExactRefreshesOfFrame(frame, RefreshRate{refresh_hz > 0 ? static_cast<std::uint64_t>(refresh_hz) : 0});
}
// The frame that refresh `refresh` shows at the exact pace: the one current at its
// time.
std::uint64_t ExactFrameAtRefresh(std::uint64_t refresh, RefreshRate rate);
inline std::uint64_t ExactFrameAtRefresh(std::uint64_t refresh, int refresh_hz) {
  return ExactFrameAtRefresh(refresh, RefreshRate{refresh_hz > 0 ? static_cast<std::uint64_t>(refresh_hz) : 0});
}

// When frames are due by the VGA's clock, in seconds on any clock that does not go
// back. Frame n + 1 is due one period after frame n, so the average rate is the
// VGA's whatever each wait overshoots; a schedule that fell more than a few frames
// behind (a suspended process, a hidden page, a slow terminal) starts counting
// afresh from now rather than racing to catch up.
class FrameSchedule {
 public:
  explicit FrameSchedule(double hz = kVgaRefreshHz) : period_(1.0 / hz) {}

  // The next frame is due one period from now.
  void Start(double now);
  // False while the next frame is not yet due; true once it is, which moves the
  // schedule on to the frame after it.
  bool Due(double now);
  double NextDue() const { return next_; }
  double Period() const { return period_; }

 private:
  double period_;
  double next_ = 0;
};

// The schedule on the steady clock, sleeping until each frame is due. Owned by the
// window and terminal hosts, which call Wait at each frame point.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(double hz = kVgaRefreshHz);

  // Waits until the next frame is due, then moves the schedule on.
  void Wait();
  // The time the next frame is due; hosts that poll input use it as a timeout.
  Clock::time_point NextDue() const;
  // Counts afresh from now: the next frame is due one period later.
  void Restart();

 private:
  double now() const;

  Clock::time_point origin_;
  FrameSchedule schedule_;
};

}  // namespace hosts
