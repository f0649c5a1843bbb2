#include "hosts/window/display_watchdog.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

// Whether any thread of process pid but except_thread is running or ready to run
// (its state in /proc is R). False when the process cannot be looked at.
bool any_thread_running(int pid, long except_thread) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string name = task.path().filename().string();
    if (name == std::to_string(except_thread)) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "tid (name) S ...": the name may hold spaces and parentheses itself.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') return true;
  }
  return false;
}

// The process at the other end of a local socket, 0 when there is none here to
// look at (a display over the network, or a server in another process namespace).
int peer_process(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return 0;
  return peer.pid;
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

bool DisplayWatchdog::moving(int socket) {
  if (socket != last_socket_) {
    last_socket_ = socket;
    server_pid_ = peer_process(socket);
    last_unread_ = -1;
  }
  int waiting_for_us = 0;
  int unread = 0;
  if (::ioctl(socket, SIOCINQ, &waiting_for_us) != 0) waiting_for_us = 0;
  if (::ioctl(socket, SIOCOUTQ, &unread) != 0) unread = -1;
  const bool read_since = unread != last_unread_;
  last_unread_ = unread;
  if (waiting_for_us > 0 || read_since) return true;
  if (any_thread_running(static_cast<int>(::getpid()), ::syscall(SYS_gettid))) return true;
  return server_pid_ != 0 && any_thread_running(server_pid_, 0);
}

void DisplayWatchdog::watch_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point cut_at{};
  std::int64_t stop_seen = 0;
  std::int64_t wait_seen = 0;  // the wait the counts below are for
  Clock::time_point still_since{};
  int still_looks = 0;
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
    const Clock::time_point now = Clock::now();
    if (since != wait_seen || moving(socket)) {
      // A new wait, or progress in this one: its stillness counts from now.
      wait_seen = since;
      still_since = now;
      still_looks = 0;
      continue;
    }
    ++still_looks;
    const Clock::duration waited = Clock::duration(now_ticks() - std::max(since, stop_seen));
    const bool still = still_looks >= kStillLooks && now - still_since >= kPatience;
    if (!still && waited < kMostPatience) continue;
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
