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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "hosts/shared/stop_signals.h"

namespace hosts::window {

// The socket of the connection to the display that window is on (X11 or
// Wayland), for Watch; -1 when there is none to reach.
int DisplaySocket(SDL_Window* window);

// The local sockets that a connection to the X display DISPLAY names reaches
// (":N" or "unix:N": its path, and Linux's abstract name of the same). None for a
// display over the network. (Wayland's is not among them: SDL's Wayland driver
// does not survive a connection cut as it starts or makes a window; the host asks
// the compositor itself first, on a connection of its own.)
std::vector<std::string> NamedX11Addresses();

// The process's own sockets that are connected to one of addresses (the peer's
// name as getpeername gives it; an abstract name starts with '@').
std::vector<int> SocketsConnectedTo(const std::vector<std::string>& addresses);

// What one look at the host and its display saw: when it looked, whether a stop
// had been asked, the wait the host was in (when it began) and what showed
// progress in it.
struct DisplayLook {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at;
  bool stop_asked = false;
  std::optional<Clock::time_point> waiting_since;  // none while the host is not waiting
  int connection = -1;  // which connection was looked at; -1 for none to cut
  bool threads_running = false;  // another thread of ours running or ready to run
  bool answer_waiting = false;   // the display has sent what we have not read
  long unread = -1;              // what the display has yet to read of ours; -1 unknown
  bool server_running = false;   // a thread of the display's server (a process here) running
};

// When the watchdog cuts: once a stop has been asked, the host has been in one
// wait since, and for kPatience and at least kStillLooks looks in a row nothing
// moved (no other thread of ours running, no answer waiting, no change in what the
// display has yet to read, no thread of its server running). A busy machine slows
// every one of those; only a display that does not answer stills them all. A wait
// that goes on kMostPatience after the stop (or after it began, if later) is cut
// whatever moves.
class CutRule {
 public:
  // About two refreshes at 60 Hz, short enough that the run still ends within a
  // tenth of a second of the signal.
  static constexpr std::chrono::milliseconds kPatience{30};
  // For a display kept busy by a loaded machine, or one that spins without
  // answering.
  static constexpr std::chrono::milliseconds kMostPatience{1000};
  static constexpr int kStillLooks = 3;

  // Whether the connection is to be cut after this look; looks come in time order.
  bool Cuts(const DisplayLook& look);

 private:
  std::optional<DisplayLook::Clock::time_point> stop_seen_;
  std::optional<DisplayLook::Clock::time_point> wait_seen_;  // the wait the counts are for
  int connection_ = -1;
  long last_unread_ = -1;
  DisplayLook::Clock::time_point still_since_{};
  int still_looks_ = 0;
};

class DisplayWatchdog {
 public:
  static constexpr std::chrono::milliseconds kPatience = CutRule::kPatience;

  // Its thread looks every few milliseconds, from now until it is destroyed,
  // whether a stop was asked of stop_signals (which outlive it) and the host is in
  // a wait (Waiting), and cuts the connection to the display once, as CutRule
  // decides; nothing until Watch or WatchNamedDisplay says what.
  explicit DisplayWatchdog(const StopSignals& stop_signals);
  ~DisplayWatchdog();
  DisplayWatchdog(const DisplayWatchdog&) = delete;
  DisplayWatchdog& operator=(const DisplayWatchdog&) = delete;

  // The socket of the display's connection, -1 for none (nothing is cut then). Not
  // closed here: only shut down.
  void Watch(int socket);
  // Every one of the process's sockets connected to the X display the environment
  // names (NamedX11Addresses), found anew at each look: SDL's connections before
  // it has a window to tell them by.
  void WatchNamedDisplay() { socket_.store(kNamed); }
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
  static constexpr int kNamed = -2;  // socket_: the named X display's, found at each look
  static std::int64_t now_ticks();
  void watch_loop();
  // The sockets to look at and cut now.
  std::vector<int> watched() const;
  // What the connections and the processes show now.
  void look_at(const std::vector<int>& sockets, DisplayLook& look);

  const StopSignals& stop_signals_;
  const std::vector<std::string> named_addresses_;
  std::atomic<int> socket_{-1};
  int server_pid_ = 0;  // of the watched socket's peer, 0 when not a process here
  int last_socket_ = -1;
  std::atomic<std::int64_t> waiting_since_{0};  // steady clock ticks; 0 while not waiting
  std::atomic<bool> cut_{false};
  std::atomic<int> exit_code_{-1};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace hosts::window
