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

// The first refresh whose time is at or after frame `frame` begins: ceil(frame x
// refresh_hz / rate).
std::uint64_t first_refresh_of(std::uint64_t frame, int refresh_hz) {
  const std::uint64_t scaled = frame * kVgaRateDenominator * static_cast<std::uint64_t>(refresh_hz);
  return (scaled + kVgaRateNumerator - 1) / kVgaRateNumerator;
}

}  // namespace

int RefreshesPerFrame(double refresh_hz) {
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

int ExactRefreshesOfFrame(std::uint64_t frame, int refresh_hz) {
  if (refresh_hz <= 0) return 0;
  return static_cast<int>(first_refresh_of(frame + 1, refresh_hz) - first_refresh_of(frame, refresh_hz));
}

std::uint64_t ExactFrameAtRefresh(std::uint64_t refresh, int refresh_hz) {
  if (refresh_hz <= 0) return 0;
  return refresh * kVgaRateNumerator / (kVgaRateDenominator * static_cast<std::uint64_t>(refresh_hz));
}

void FrameSchedule::Start(double now) { next_ = now + period_; }

bool FrameSchedule::Due(double now) {
  if (now < next_) return false;
  next_ += period_;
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
