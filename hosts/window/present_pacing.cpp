#include "hosts/window/present_pacing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "hosts/window/wayland_frames.h"
#include "hosts/window/x11_display.h"
#include "platform/vga_frame.h"

namespace hosts::window {
namespace {

// Blank presents when the window opens; the first few may return at once while a
// driver fills its queue of buffers, the median of the rest tells.
constexpr int kCalibrationPresents = 12;

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool PresentsWaitForVsync(std::span<const double> intervals, int refresh_hz) {
  if (intervals.empty() || refresh_hz <= 0) return false;
  std::vector<double> sorted(intervals.begin(), intervals.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  // Only the middle element needs its sorted place. The median ignores a few presents that
  // returned at once; at 60 Hz it must reach 0.5 / 60, about 8.3 ms.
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
  return pace == Pace::kExact ? platform::kVgaFramePeriod : RefreshesPerFrame(refresh_hz) / static_cast<double>(refresh_hz);
}

// The array is a ring: each interval overwrites the one 35 frames older, and until it has filled
// once the answer is true. With expected at 14.3 ms the average must stay at 7.15 ms or more.
bool VsyncWatch::StillWaits(double interval, double expected) {
  intervals_[watched_ % kWatchedFrames] = interval;
  ++watched_;
  if (watched_ < kWatchedFrames) return true;
  const double sum = std::accumulate(intervals_.begin(), intervals_.end(), 0.0);
  return sum / kWatchedFrames >= 0.5 * expected;
}

int WindowRefreshHz(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

RefreshRate DisplayRefreshRate(SDL_Window* window) {
  const RefreshRate x11 = X11RefreshRate(window);
  return x11.Known() ? x11 : WaylandRefreshRate(window);
}

void WindowPacing::Choose(WindowPresenter& presenter, int refresh_hz, Pace pace, RefreshRate own_rate) {
  pace_ = pace;
  pacing_ = {};
  regain_ = false;
  watching_ = false;
  returned_ = false;
  wait_ = kFirstWait;
  pacing_.refresh_hz = refresh_hz;
  if (presenter.OffersVsync() && VsyncCanPace(pace, refresh_hz)) {
    std::array<double, kCalibrationPresents - 1> intervals{};
    Clock::time_point previous{};
    for (int i = 0; i < kCalibrationPresents; ++i) {
      presenter.PresentEachRefresh(1);
      const Clock::time_point now = Clock::now();
      if (i > 0) intervals[i - 1] = seconds_between(previous, now);
      previous = now;
    }
    last_present_ = previous;
    std::array<double, kCalibrationPresents - 1> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    pacing_.present_interval_ms = sorted[sorted.size() / 2] * 1000.0;
    // A presenter that found its display's frames late has given them up.
    if (presenter.OffersVsync() && PresentsWaitForVsync(intervals, refresh_hz)) {
      pacing_.vsync = true;
      pacing_.refreshes_per_frame = pace == Pace::kSmooth ? RefreshesPerFrame(refresh_hz) : 0;
    }
  }
  // The refresh the presents were shown at stands in for a display that tells
  // none of its own.
  own_rate_ = own_rate;
  pacing_.rate = ChooseRefreshRate(own_rate, presenter.PresentedRate(), refresh_hz);
  if (pacing_.vsync) {
    watch_.Restart();
  } else {
    use_clock(presenter, false);
  }
}

void WindowPacing::DisplayChanged(WindowPresenter& presenter, int refresh_hz, RefreshRate own_rate) {
  // On the clock until the display's frames come again, the display they would
  // come from is the new one.
  if (!pacing_.vsync && !regain_) return;
  pacing_.refresh_hz = refresh_hz;
  own_rate_ = own_rate;
  pacing_.rate = ChooseRefreshRate(own_rate, presenter.PresentedRate(), refresh_hz);
  if (pacing_.vsync && pace_ == Pace::kSmooth) pacing_.refreshes_per_frame = RefreshesPerFrame(refresh_hz);
  if (!VsyncCanPace(pace_, refresh_hz)) use_clock(presenter, false);
}

void WindowPacing::use_clock(WindowPresenter& presenter, bool regain, std::uint32_t frame) {
  // Already on the clock, its schedule goes on.
  const bool on_clock = !pacing_.vsync && regain_;
  pacing_.vsync = false;
  pacing_.refreshes_per_frame = 0;
  // A present that still waited for the display would fight the clock.
  presenter.StopVsync();
  if (watching_) presenter.StopWatchingFrames();
  watching_ = false;
  if (!on_clock) pacer_.Restart();
  regain_ = regain && presenter.WatchesForFrames();
  if (!regain_) return;
  // Frames that came back only to stop again soon: the next watch waits longer,
  // so that a display that keeps failing does not take vsync up and give it up
  // again and again (on Wayland each stop is a late frame's wait).
  if (returned_ && frame - returned_at_ < kLastingFrames) {
    wait_ = std::min(2 * wait_, kLongestWait);
  } else {
    wait_ = kFirstWait;
  }
  returned_ = false;
  next_watch_ = frame + wait_;
}

void WindowPacing::end_watch(WindowPresenter& presenter, std::uint32_t frame) {
  presenter.StopWatchingFrames();
  watching_ = false;
  next_watch_ = frame + wait_;
}

void WindowPacing::AfterClockFrame(WindowPresenter& presenter, std::uint32_t frame) {
  if (!regain_ || pacing_.vsync) return;
  if (!watching_) {
    if (frame < next_watch_) return;
    // The refresh the watch asks each present to be shown within.
    const double refresh = pacing_.refresh_hz > 0 ? 1.0 / pacing_.refresh_hz : 0.0;
    presenter.WatchFrames(refresh);
    watching_ = true;
    watch_from_ = frame;
    return;
  }
  if (presenter.ShownInARow() >= kShownToReturn) {
    // The next frame point presents with vsync: this one's present was made.
    watching_ = false;
    regain_ = false;
    presenter.ResumeVsync();
    pacing_.vsync = presenter.OffersVsync();
    if (!pacing_.vsync) return;
    pacing_.refreshes_per_frame = pace_ == Pace::kSmooth ? RefreshesPerFrame(pacing_.refresh_hz) : 0;
    pacing_.rate = ChooseRefreshRate(own_rate_, presenter.PresentedRate(), pacing_.refresh_hz);
    watch_.Restart();
    last_present_ = Clock::now();
    returned_ = true;
    returned_at_ = frame;
    return;
  }
  if (frame - watch_from_ >= kWatchFrames) end_watch(presenter, frame);
}

bool WindowPacing::PresentWithVsync(WindowPresenter& presenter, std::uint32_t frame) {
  // The exact pace by the mode's own rate, so that a 59.94 Hz display keeps the
  // VGA's time rather than drifting a tenth of a per cent from it.
  const int refreshes = pace_ == Pace::kExact && VsyncCanPace(pace_, pacing_.refresh_hz)
                            ? ExactRefreshesOfFrame(frame, pacing_.rate)
                            : VsyncRefreshes(pace_, pacing_.refresh_hz, frame);
  presenter.PresentEachRefresh(refreshes);
  const Clock::time_point now = Clock::now();
  // Frames the presenter waited for in vain: the clock takes over.
  if (!presenter.OffersVsync()) {
    use_clock(presenter, true, frame);
    return refreshes > 0;
  }
  // The compositor's refresh, where it tells one with its presents and the
  // display itself told none that fits.
  pacing_.rate = ChooseRefreshRate(own_rate_, presenter.PresentedRate(), pacing_.refresh_hz);
  // The clock takes over until the display's frames are seen again.
  if (frame > 0 && !watch_.StillWaits(seconds_between(last_present_, now), VsyncFrameSeconds(pace_, pacing_.refresh_hz))) {
    use_clock(presenter, true, frame);
  }
  last_present_ = now;
  return refreshes > 0;
}

void WindowPacing::WaitForClock(std::uint32_t frame) {
  if (frame == 0) {
    pacer_.Restart();
  } else {
    pacer_.Wait();
  }
}

}  // namespace hosts::window
