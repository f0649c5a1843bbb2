#include "hosts/window/display_watchdog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace hosts::window {
namespace {

constexpr std::chrono::milliseconds kLook{10};

}  // namespace

DisplayWatchdog::DisplayWatchdog(const StopSignals& stop_signals) : stop_signals_(stop_signals) {
  thread_ = std::thread([this] { watch_loop(); });
}

DisplayWatchdog::~DisplayWatchdog() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DisplayWatchdog::Watch(int socket) { socket_.store(socket); }

std::int64_t DisplayWatchdog::now_ticks() {
  // Never 0, which means "not waiting".
  return Clock::now().time_since_epoch().count() | 1;
}

DisplayWatchdog::Waiting::Waiting(DisplayWatchdog& watchdog) : watchdog_(watchdog) {
  watchdog_.waiting_since_.store(now_ticks());
}

DisplayWatchdog::Waiting::~Waiting() { watchdog_.waiting_since_.store(0); }

void DisplayWatchdog::watch_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point cut_at{};
  while (!quit_) {
    wake_.wait_for(lock, kLook);
    if (quit_ || !stop_signals_.Requested()) continue;
    const std::int64_t since = waiting_since_.load();
    const int socket = socket_.load();
    if (since == 0) continue;
    if (cut_.load()) {
      // Still in a wait the cut could not end, which no later stop can end either.
      const int exit_code = exit_code_.load();
      if (exit_code < 0 || Clock::now() - cut_at < 4 * kPatience) continue;
      constexpr char kLine[] = "zeltogram: the display did not answer; ending without it\n";
      std::fflush(stdout);
      ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      ::_exit(exit_code);
    }
    if (socket < 0) continue;
    const Clock::duration waited = Clock::duration(now_ticks() - since);
    if (waited < kPatience) continue;
    // The blocked read or write on the socket returns at once, as on a display
    // that went away; the descriptor stays the connection's own, for its library
    // to see the loss and close.
    ::shutdown(socket, SHUT_RDWR);
    cut_at = Clock::now();
    cut_.store(true);
  }
}

}  // namespace hosts::window
