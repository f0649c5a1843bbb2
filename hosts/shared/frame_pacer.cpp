#include "hosts/shared/frame_pacer.h"

#include <thread>

namespace hosts {
namespace {

constexpr int kMaxFramesBehind = 4;

}  // namespace

FramePacer::FramePacer(double hz)
    : period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz))),
      next_(Clock::now() + period_) {}

void FramePacer::Wait() {
  const Clock::time_point now = Clock::now();
  if (now < next_) std::this_thread::sleep_until(next_);
  next_ += period_;
  if (Clock::now() > next_ + kMaxFramesBehind * period_) next_ = Clock::now() + period_;
}

void FramePacer::Restart() { next_ = Clock::now() + period_; }

}  // namespace hosts
