#include "hosts/window/display_watchdog.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "hosts/window/x11_display.h"

namespace hosts::window {
namespace {

constexpr std::chrono::milliseconds kLook{10};

// The Wayland connection's socket, through the client library SDL loaded for its
// driver (SDL keeps it to itself: it is asked for here, never loaded).
int wayland_socket(wl_display* display) {
  void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  using GetFd = int (*)(wl_display*);
  const auto get_fd = reinterpret_cast<GetFd>(::dlsym(library, "wl_display_get_fd"));
  const int socket = get_fd != nullptr ? get_fd(display) : -1;
  ::dlclose(library);
  return socket;
}

}  // namespace

int DisplaySocket(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
  if (info.subsystem == SDL_SYSWM_X11) return X11Socket(window);
  if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display != nullptr) return wayland_socket(info.info.wl.display);
  return -1;
}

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
  std::int64_t stop_seen = 0;
  while (!quit_) {
    wake_.wait_for(lock, kLook);
    if (quit_ || !stop_signals_.Requested()) continue;
    if (stop_seen == 0) stop_seen = now_ticks();
    const std::int64_t since = waiting_since_.load();
    const int socket = socket_.load();
    if (since == 0) continue;
    if (cut_.load()) {
      // Still in a wait the cut could not end, which no later stop can end either.
      const int exit_code = exit_code_.load();
      if (exit_code < 0 || Clock::now() - cut_at < 4 * kPatience) continue;
      constexpr char kLine[] = "zeltogram: the display did not answer; ending without it\n";
      std::fflush(stdout);
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      ::_exit(exit_code);
    }
    if (socket < 0) continue;
    const Clock::duration waited = Clock::duration(now_ticks() - std::max(since, stop_seen));
    if (waited < kPatience) continue;
    // The blocked read or write on the socket returns at once, as on a display
    // that went away; the descriptor stays the connection's own, for its library
    // to see the loss and close.
    // Told before it is done: the host, once its wait returns, asks why.
    cut_.store(true);
    cut_at = Clock::now();
    ::shutdown(socket, SHUT_RDWR);
  }
}

}  // namespace hosts::window
