// SIGINT and SIGTERM while the window host runs: each asks the program to end
// through its own shutdown, as Esc held down would, so the video mode is put back
// and the closing lines are written instead of the process dying with its window.
#pragma once

#include <csignal>

namespace hosts::window {

class StopSignals {
 public:
  // Installs the handlers and keeps the ones they replace. One instance at a time;
  // owned by the window host for as long as it runs.
  StopSignals();
  // Puts the previous handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once SIGINT or SIGTERM has arrived since the handlers were installed.
  // The handler only records it. A second signal ends the process the default way,
  // for a program that no longer reaches a frame point to see the first.
  bool Requested() const;

 private:
  struct sigaction previous_interrupt_{};
  struct sigaction previous_terminate_{};
};

}  // namespace hosts::window
