// The rules of the link to the terminal: when the next frame may go out. The time
// is always an argument, so the rules are tested on a clock of the test's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace hosts::terminal {

// A terminal that answers gets a status request after each frame; its answer says
// the frame is through. The next frame goes out while the answer to the last is on
// its way as long as the frames not yet answered would reach the terminal within
// kQueueBudget at the rate the answers have been coming back: a budget of bytes in
// flight, so a fast link stays busy through the round trips and a slow one never
// queues more than a frame, and a key ends the intro after what is already on its
// way. kMostUnanswered bounds the frames out where the frames are small. A frame unanswered for kAnswerTimeout means the terminal does not answer
// after all. A terminal that does not answer gets frames paced by the clock at
// most kSilentBytesPerSecond, a frame's worth at a time.
class TerminalLink {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMostUnanswered = 4;
  static constexpr std::chrono::milliseconds kQueueBudget{100};
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};
  static constexpr double kSilentBytesPerSecond = 4e6;

  // answers: the terminal answered the start-up questions.
  explicit TerminalLink(bool answers) : asks_(answers) {}

  // Whether each frame ends with a status request.
  bool Asks() const { return asks_; }

  // Whether the next frame may go out at now (the last one is written whole). A
  // frame unanswered past the timeout stops the asking here.
  bool MaySend(Clock::time_point now);

  // A frame of bytes was written whole, its first byte at begun, its last at now.
  void Written(std::size_t bytes, Clock::time_point begun, Clock::time_point now);

  // reports status reports came at now: each answers the oldest frame out.
  void Answered(int reports, Clock::time_point now);

  // Whether a frame is out without its answer.
  bool Waiting() const { return !unanswered_.empty(); }

  // What the terminal shows was redrawn from scratch: nothing is waiting.
  void Forget() { unanswered_.clear(); }

  // True once, after the answers stopped coming (the timeout).
  bool TakeFellSilent();

 private:
  struct Unanswered {
    std::size_t bytes;
    Clock::time_point begun;  // its first byte written
    Clock::time_point written;  // its last
  };

  bool asks_;
  bool fell_silent_ = false;
  std::vector<Unanswered> unanswered_;  // oldest first
  Clock::time_point last_answer_{};
  double bytes_per_second_ = 0;  // the link's rate by the last answer; 0 before one
  // Without answers: when the bytes written so far are through at the clock's rate.
  Clock::time_point silent_through_{};
};

}  // namespace hosts::terminal
