/*
 * Decides when the next frame may go out, from the bytes still unanswered or, without answers,
 * from the clock. While the terminal answers, Written queues each frame, Answered takes off the
 * oldest and measures the rate from it, and MaySend weighs the queue against that rate. A timeout
 * in MaySend switches to the clock for good.
 */
#include "hosts/terminal/terminal_link.h"

#include <algorithm>

namespace hosts::terminal {

bool TerminalLink::MaySend(Clock::time_point now) {
  if (!asks_) return now >= silent_through_;
  if (unanswered_.empty()) return true;
  if (now - unanswered_.front().written >= kAnswerTimeout) {
    // The terminal does not answer after all: stop asking.
    asks_ = false;
    fell_silent_ = true;
    unanswered_.clear();
    silent_through_ = now;
    return true;
  }
  if (unanswered_.size() >= kMostUnanswered || bytes_per_second_ <= 0) return false;
  std::size_t bytes = 0;
  for (const Unanswered& frame : unanswered_) bytes += frame.bytes;
  // The frame about to go is not counted: at 1,000,000 bytes a second, up to 100,000 may already
  // be out.
  return static_cast<double>(bytes) <= bytes_per_second_ * std::chrono::duration<double>(kQueueBudget).count();
}

void TerminalLink::Written(std::size_t bytes, Clock::time_point begun, Clock::time_point now) {
  if (asks_) {
    unanswered_.push_back({.bytes = bytes, .begun = begun, .written = now});
    return;
  }
  const auto duration = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / kSilentBytesPerSecond));
  // Time spent idle is not saved up for later frames.
  silent_through_ = std::max(silent_through_, begun) + duration;
}

// The rate of the link is the answered frame's bytes over the time since the link
// was last free for it.
void TerminalLink::Answered(int reports, Clock::time_point now) {
  for (; reports > 0 && !unanswered_.empty(); --reports) {
    const Unanswered frame = unanswered_.front();
    unanswered_.erase(unanswered_.begin());
    // A frame queued behind another is timed from that one's answer, or its wait would lower the
    // rate.
    const Clock::time_point busy_from = std::max(frame.begun, last_answer_);
    const double seconds = std::chrono::duration<double>(now - busy_from).count();
    if (seconds > 0) bytes_per_second_ = static_cast<double>(frame.bytes) / seconds;
    last_answer_ = now;
  }
}

bool TerminalLink::TakeFellSilent() {
  const bool fell = fell_silent_;
  fell_silent_ = false;
  return fell;
}

}  // namespace hosts::terminal
