// SIGINT, SIGTERM and SIGHUP while a host that shows the intro to a person runs:
// each asks the program to end through its own shutdown, as Esc held down would,
// so the video mode is put back and the closing lines are written instead of the
// process dying with its picture.
#pragma once

#include <csignal>

namespace hosts {

// Holds SIGINT, SIGTERM and SIGHUP back, on the calling thread, until the next
// StopSignals has installed its handlers: a stop that comes while a host starts
// (the window's libraries loading) is then that host's to take, not a death
// without the closing lines. Those the parent had blocked stay blocked. Called by
// the program's main, before it chooses a host.
void HoldStopSignals();

class StopSignals {
 public:
  // Async-signal-safe work to do before a second signal ends the process: the
  // terminal host gives the terminal back.
  using LastWords = void (*)();

  // Installs the handlers and keeps the ones they replace; a signal the parent
  // chose to ignore (nohup) stays ignored. Lets go what HoldStopSignals held, so
  // a signal that came before is taken now. One instance at a time; owned by the
  // window or terminal host for as long as it runs.
  explicit StopSignals(LastWords last_words = nullptr);
  // Puts the previous handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a stop signal has arrived since the handlers were installed. The
  // handler only records it. A second signal runs the last words and ends the
  // process the default way, for a program that no longer reaches a frame point
  // to see the first, or a host stuck giving its screen back.
  bool Requested() const;

 private:
  static constexpr int kSignalCount = 3;
  struct sigaction previous_[kSignalCount]{};
};

}  // namespace hosts
