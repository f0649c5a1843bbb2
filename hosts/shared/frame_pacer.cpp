/*
 * Converts between frame numbers and display refreshes, and paces frames by the clock when no
 * display does. The exact pace is whole-number arithmetic on the two rates: a frame's refreshes
 * run from where it begins to where the next begins, so frames neither overlap nor leave gaps. The
 * clock side keeps due times in seconds since the pacer was made; waiting asks the schedule
 * whether a frame is due and sleeps until it is.
 */
#include "hosts/shared/frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace hosts {
namespace {

constexpr double kSlowestRefreshHz = 59.0;
constexpr double kFramesBehindBeforeRestart = 4.0;
using platform::kVgaRateDenominator;
using platform::kVgaRateNumerator;

// A dot clock times a frame count times the VGA's dots.
__extension__ typedef unsigned __int128 Wide;

// The first refresh whose time is at or after frame `frame` begins: ceil(frame x
// the display's rate / the VGA's).
std::uint64_t first_refresh_of(std::uint64_t frame, RefreshRate rate) {
  const Wide scaled = Wide{frame} * kVgaRateDenominator * rate.refreshes;
  const Wide per = Wide{kVgaRateNumerator} * rate.seconds;
  return static_cast<std::uint64_t>((scaled + per - 1) / per);
}

}  // namespace

int RefreshesPerFrame(double refresh_hz) {
  // The negated comparison also sends NaN to 0.
  if (!(refresh_hz >= kSlowestRefreshHz)) return 0;
  return std::max(1, static_cast<int>(std::lround(refresh_hz / kVgaRefreshHz)));
}

const char* PaceName(Pace pace) { return pace == Pace::kExact ? "exact" : "smooth"; }

bool ParsePace(const std::string& text, Pace& pace) {
  if (text == "smooth") {
    pace = Pace::kSmooth;
  } else if (text == "exact") {
    pace = Pace::kExact;
  } else {
    return false;
  }
  return true;
}

int ExactRefreshesOfFrame(std::uint64_t frame, RefreshRate rate) {
  if (!rate.Known()) return 0;
  // At 60 Hz frame 6 begins at refresh 5.14 and frame 7 at 5.99; both round up to 6, so frame 6
  // gets 0 refreshes.
  return static_cast<int>(first_refresh_of(frame + 1, rate) - first_refresh_of(frame, rate));
}

std::uint64_t ExactFrameAtRefresh(std::uint64_t refresh, RefreshRate rate) {
  if (!rate.Known()) return 0;
  return static_cast<std::uint64_t>(Wide{refresh} * kVgaRateNumerator * rate.seconds /
                                    (Wide{kVgaRateDenominator} * rate.refreshes));
}

void FrameSchedule::Start(double now) { next_ = now + period_; }

bool FrameSchedule::Due(double now) {
  if (now < next_) return false;
  next_ += period_;
  // next_ has already moved on. Up to four periods behind (about 57 ms at the VGA's rate) late
  // frames come due at once, one per call; beyond that they are dropped.
  if (now - next_ > kFramesBehindBeforeRestart * period_) next_ = now + period_;
  return true;
}

FramePacer::FramePacer(double hz) : origin_(Clock::now()), schedule_(hz) { schedule_.Start(0.0); }

double FramePacer::now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

FramePacer::Clock::time_point FramePacer::NextDue() const {
  return origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(schedule_.NextDue()));
}

void FramePacer::Wait() {
  if (!schedule_.Due(now())) {
    std::this_thread::sleep_until(NextDue());
    // sleep_until returns at the time or after it, so the frame is due now.
    while (!schedule_.Due(now())) std::this_thread::sleep_until(NextDue());
  }
}

void FramePacer::Restart() { schedule_.Start(now()); }

}  // namespace hosts
