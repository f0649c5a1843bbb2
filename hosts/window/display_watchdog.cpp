#include "hosts/window/display_watchdog.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>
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

std::vector<std::string> NamedX11Addresses() {
  std::vector<std::string> addresses;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return addresses;
  // "[host]:N[.S]": a local connection for no host or "unix" alone.
  const std::string name = display;
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return addresses;
  const std::string host = name.substr(0, colon);
  const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
  if ((host.empty() || host == "unix") && !number.empty() &&
      number.find_first_not_of("0123456789") == std::string::npos) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    addresses.push_back(path);
    addresses.push_back("@" + path);
  }
  return addresses;
}

std::vector<int> SocketsConnectedTo(const std::vector<std::string>& addresses) {
  std::vector<int> sockets;
  if (addresses.empty()) return sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = std::atoi(name.c_str());
    struct stat about {};
    if (::fstat(fd, &about) != 0 || !S_ISSOCK(about.st_mode)) continue;
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX) continue;
    const std::size_t length = size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
    if (length == 0) continue;
    std::string address(peer.sun_path, length);
    if (address.front() == '\0') {
      address.front() = '@';
    } else {
      address.resize(std::strlen(address.c_str()));
    }
    if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) sockets.push_back(fd);
  }
  return sockets;
}

bool CutRule::Cuts(const DisplayLook& look) {
  if (!look.stop_asked) return false;
  if (!stop_seen_) stop_seen_ = look.at;
  if (!look.waiting_since || look.connection < 0) return false;
  if (look.connection != connection_) {
    connection_ = look.connection;
    last_unread_ = -1;
    wait_seen_.reset();
  }
  const bool read_since = look.unread != last_unread_;
  last_unread_ = look.unread;
  const bool moving =
      look.threads_running || look.answer_waiting || read_since || look.server_running;
  if (wait_seen_ != look.waiting_since) {
    // A new wait: its stillness counts from now.
    wait_seen_ = look.waiting_since;
    still_since_ = look.at;
    still_looks_ = 0;
    return false;
  }
  const auto waited = look.at - std::max(*look.waiting_since, *stop_seen_);
  if (waited >= kMostPatience) return true;
  if (moving) {
    still_since_ = look.at;
    still_looks_ = 0;
    return false;
  }
  ++still_looks_;
  return still_looks_ >= kStillLooks && look.at - still_since_ >= kPatience;
}

DisplayWatchdog::DisplayWatchdog(const StopSignals& stop_signals)
    : stop_signals_(stop_signals), named_addresses_(NamedX11Addresses()) {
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

std::vector<int> DisplayWatchdog::watched() const {
  const int socket = socket_.load();
  if (socket == kNamed) return SocketsConnectedTo(named_addresses_);
  if (socket < 0) return {};
  return {socket};
}

void DisplayWatchdog::look_at(const std::vector<int>& sockets, DisplayLook& look) {
  // The first socket names the connection: SDL opens its connections to a display
  // together, before the watchdog can see them waiting.
  if (sockets.front() != last_socket_) {
    last_socket_ = sockets.front();
    server_pid_ = peer_process(sockets.front());
  }
  look.connection = sockets.front();
  look.unread = 0;
  for (const int socket : sockets) {
    int waiting_for_us = 0;
    int unread = 0;
    if (::ioctl(socket, SIOCINQ, &waiting_for_us) == 0 && waiting_for_us > 0) look.answer_waiting = true;
    if (::ioctl(socket, SIOCOUTQ, &unread) == 0) look.unread += unread;
  }
  look.threads_running = any_thread_running(static_cast<int>(::getpid()), ::syscall(SYS_gettid));
  look.server_running = server_pid_ != 0 && any_thread_running(server_pid_, 0);
}

void DisplayWatchdog::watch_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point cut_at{};
  CutRule rule;
  while (!quit_) {
    wake_.wait_for(lock, kLook);
    if (quit_) continue;
    DisplayLook look;
    look.at = Clock::now();
    look.stop_asked = stop_signals_.Requested();
    if (!look.stop_asked) continue;
    const std::int64_t since = waiting_since_.load();
    if (since != 0) look.waiting_since = Clock::time_point(Clock::duration(since));
    if (cut_.load()) {
      // Still in a wait the cut could not end, which no later stop can end either.
      const int exit_code = exit_code_.load();
      if (since == 0 || exit_code < 0 || Clock::now() - cut_at < 4 * kPatience) continue;
      constexpr char kLine[] = "zeltogram: the display did not answer; ending without it\n";
      std::fflush(stdout);
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      ::_exit(exit_code);
    }
    const std::vector<int> sockets = since != 0 ? watched() : std::vector<int>{};
    if (!sockets.empty()) look_at(sockets, look);
    if (!rule.Cuts(look)) continue;
    // The blocked read or write on the socket returns at once, as on a display
    // that went away; the descriptor stays the connection's own, for its library
    // to see the loss and close.
    // Told before it is done: the host, once its wait returns, asks why.
    cut_.store(true);
    cut_at = Clock::now();
    for (const int socket : sockets) ::shutdown(socket, SHUT_RDWR);
  }
}

}  // namespace hosts::window
