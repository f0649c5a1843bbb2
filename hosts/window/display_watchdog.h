// A stop that no wait on the display can hold up: a present or an event poll that
// the display never answers (a stopped or hung server, a compositor that sends a
// hidden window no frames, a remote display on a dead link) would keep the host
// from ever seeing a stop signal. The watchdog sees it for the host and cuts the
// display's connection, so that the wait returns and the display counts as lost:
// the intro then ends through its own shutdown, its closing lines written, and the
// window is left as it is. A wait that goes on even then (SDL waiting for the
// server's word that a window was unmapped, on a connection that can no longer
// bring it) ends the process once the program has ended: its output is flushed and
// it exits with the program's exit code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <SDL.h>

#include "hosts/shared/stop_signals.h"

namespace hosts::window {

// The socket of the connection to the display that window is on (X11 or
// Wayland), for Watch; -1 when there is none to reach.
int DisplaySocket(SDL_Window* window);

class DisplayWatchdog {
 public:
  // How long the host may stay in a wait on the display once a stop is asked with
  // nothing moving: about two refreshes at 60 Hz, short enough that the run still
  // ends within a tenth of a second of the signal.
  static constexpr std::chrono::milliseconds kPatience{30};
  // How long a wait may last after a stop while something still moves (a display
  // kept busy by a loaded machine, or one that spins without answering).
  static constexpr std::chrono::milliseconds kMostPatience{1000};

  // Its thread looks every few milliseconds, from now until it is destroyed,
  // whether a stop was asked of stop_signals (which outlive it) and the host has
  // been in a wait (Waiting) since it saw the stop. It cuts the connection that
  // Watch named, once, when for kPatience and at least kStillLooks looks in a row
  // nothing moved: no other thread of the process running or ready to run, no
  // answer waiting on the connection, no change in what the display has yet to
  // read, and (for a display whose server is a process here) none of the server's
  // threads running or ready to run. A busy machine slows every one of those; only
  // a display that does not answer stills them all. A wait that goes on longer
  // than kMostPatience after the stop is cut whatever moves.
  explicit DisplayWatchdog(const StopSignals& stop_signals);
  ~DisplayWatchdog();
  DisplayWatchdog(const DisplayWatchdog&) = delete;
  DisplayWatchdog& operator=(const DisplayWatchdog&) = delete;

  // The socket of the display's connection, -1 for none (a driver whose
  // connection the host cannot reach). Not closed here: only shut down.
  void Watch(int socket);
  // Whether the watchdog has cut the connection.
  bool Cut() const { return cut_.load(); }
  // The program has ended with exit_code: from now on a wait that outlasts the
  // cut by kPatience * 4 ends the process with it, after one line on standard
  // error.
  void ProgramEnded(int exit_code) { exit_code_.store(exit_code); }

  // The host in a call that may wait on the display, for as long as it lives.
  // Not nested: an inner one ends the outer's.
  class Waiting {
   public:
    explicit Waiting(DisplayWatchdog& watchdog);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    DisplayWatchdog& watchdog_;
  };

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kStillLooks = 3;
  static std::int64_t now_ticks();
  void watch_loop();
  // Whether the host or the display showed any sign of progress since the last
  // look (see the constructor).
  bool moving(int socket);

  const StopSignals& stop_signals_;
  std::atomic<int> socket_{-1};
  int server_pid_ = 0;  // of the watched socket's peer, 0 when not a process here
  int last_socket_ = -1;
  int last_unread_ = -1;  // what the display had yet to read at the last look
  std::atomic<std::int64_t> waiting_since_{0};  // steady clock ticks; 0 while not waiting
  std::atomic<bool> cut_{false};
  std::atomic<int> exit_code_{-1};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace hosts::window
