// The signals of a capture run: SIGINT, SIGTERM and SIGHUP end the run, with its
// unfinished outputs abandoned and no temporary file left, and SIGPIPE never kills
// it (a reader that quits is a failed write).
#pragma once

namespace hosts::headless {

class CaptureSignals {
 public:
  // Installs the stop signals' handler, which only records the first one, and
  // ignores SIGPIPE. The handler does not restart an interrupted call, so a write
  // blocked on a reader that takes nothing returns and the run sees the signal. A
  // stop signal the parent chose to ignore (nohup) stays ignored. One instance at
  // a time.
  CaptureSignals();
  // Puts the previous handlers back.
  ~CaptureSignals();
  CaptureSignals(const CaptureSignals&) = delete;
  CaptureSignals& operator=(const CaptureSignals&) = delete;

  // The number of the first stop signal received, 0 while there is none.
  static int Received();

  // Ends the process by the signal received, its default action, so the parent
  // sees how it ended (a shell's 128 + n); returns only when there was none.
  void EndBySignal();
};

}  // namespace hosts::headless
