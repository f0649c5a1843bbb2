// A clock for hosts that show frames to a person without a display's vertical
// sync to lean on: one frame per VGA mode 13h refresh, 25.175 MHz / (800 x 449).
#pragma once

#include <chrono>

namespace hosts {

inline constexpr double kVgaRefreshHz = 25175000.0 / (800.0 * 449.0);  // 70.0863 Hz

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(double hz = kVgaRefreshHz);

  // Waits until the next frame is due. A host that fell more than a few frames
  // behind (a suspended process, a slow terminal) starts counting afresh rather
  // than racing to catch up. Called by the window and terminal hosts at each
  // frame point.
  void Wait();

  // The time the next frame is due; hosts that poll input use it as a timeout.
  Clock::time_point NextDue() const { return next_; }

  void Restart();

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace hosts
