// A private X server for tests that need a real display: Xvfb on a display
// number it picks itself (-displayfd), so tests run beside other servers, with or
// without the openbox window manager; Xorg's dummy driver for a mode of its own; a
// display in front of a server that refuses its first connections; and what tests
// ask of a display through Xlib.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 1024;

class XServer {
 public:
  explicit XServer(bool window_manager = false) {
    int fds[2];
    if (::pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      ::close(fds[0]);
      quiet();
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      // -noreset: a server that resets when its last client leaves refuses whoever
      // connects meanwhile, so a test's own short-lived clients (xdotool) would
      // decide by their timing whether the program under test can connect.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start (is the xvfb package installed?)";
      Kill();
      return;
    }
    display_ = ":" + number;
    if (window_manager && !StartWindowManager()) {
      why_ = "openbox did not start (is the openbox package installed?)";
      Kill();
    }
  }
  ~XServer() {
    stop(wm_);
    Kill();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Running() const { return xvfb_ > 0; }
  const std::string& Display() const { return display_; }
  const std::string& Why() const { return why_; }

  // The server stops answering, as a hung one does, until Continue.
  void Stop() {
    if (xvfb_ > 0) ::kill(xvfb_, SIGSTOP);
  }
  void Continue() {
    if (xvfb_ > 0) ::kill(xvfb_, SIGCONT);
  }

  // The server ends now, as when it crashes or its machine goes away.
  void Kill() {
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGKILL);
      ::waitpid(xvfb_, nullptr, 0);
    }
    xvfb_ = -1;
  }

 private:
  static void quiet() {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  static void stop(pid_t& pid) {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }

  // Running once it has run its start-up command, which it does when it manages
  // windows: a window mapped before that may never be.
  bool StartWindowManager() {
    char ready[] = "/tmp/zeltogram-openbox-XXXXXX";
    const int fd = ::mkstemp(ready);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(ready);
    const std::string startup = "touch " + std::string(ready);
    wm_ = ::fork();
    if (wm_ == 0) {
      quiet();
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool up = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!up && std::chrono::steady_clock::now() < deadline) {
      up = ::access(ready, F_OK) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::unlink(ready);
    return up;
  }

  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
  std::string why_;
};

// Xorg with its dummy video driver, headless, on a display number it picks itself
// (-displayfd): unlike Xvfb's, its modes have a dot clock, from the Modeline given
// ("NAME" CLOCK HDISP HSYNCSTART HSYNCEND HTOTAL VDISP VSYNCSTART VSYNCEND VTOTAL
// FLAGS). It needs no virtual console or input device, but the server runs only
// as root; Why says what kept it from starting.
class DummyXorg {
 public:
  DummyXorg(const std::string& mode_name, const std::string& modeline) {
    if (::geteuid() != 0) {
      why_ = "Xorg runs headless only as root";
      return;
    }
    char folder[] = "/tmp/zeltogram-xorg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      why_ = "no folder for Xorg's configuration";
      return;
    }
    folder_ = folder;
    const std::string config = folder_ + "/xorg.conf";
    const std::string text =
        "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoAddGPU\" \"false\"\n"
        "  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
        "Section \"Monitor\"\n  Identifier \"Monitor0\"\n  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n"
        "  Modeline \"" + mode_name + "\" " + modeline + "\nEndSection\n"
        "Section \"Device\"\n  Identifier \"Card0\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
        "Section \"Screen\"\n  Identifier \"Screen0\"\n  Device \"Card0\"\n  Monitor \"Monitor0\"\n"
        "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \"" + mode_name + "\"\n"
        "  EndSubSection\nEndSection\n";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    const std::string log = folder_ + "/xorg.log";
    // A server with -displayfd compiles its keymap into a file named for display 0
    // (its log says so), so two starting at once (Xvfb or Xorg) may spoil each
    // other's, and then it exits: tried again, where it ran at all.
    for (int tries = 0; tries < 3 && display_.empty(); ++tries) {
      start(config, log);
      if (::access(log.c_str(), F_OK) != 0) break;
    }
    if (display_.empty()) {
      why_ = "Xorg did not start (are xserver-xorg-core and xserver-xorg-video-dummy installed?)";
      // Its log kept for the reason, where it wrote one.
      if (::access(log.c_str(), F_OK) == 0) {
        why_ += "; its log: " + log;
      } else {
        ::unlink(config.c_str());
        ::rmdir(folder_.c_str());
      }
      folder_.clear();
    }
  }
  ~DummyXorg() {
    Kill();
    if (!folder_.empty()) {
      ::unlink((folder_ + "/xorg.conf").c_str());
      ::unlink((folder_ + "/xorg.log").c_str());
      ::unlink((folder_ + "/xorg.log.old").c_str());
      ::rmdir(folder_.c_str());
    }
  }
  DummyXorg(const DummyXorg&) = delete;
  DummyXorg& operator=(const DummyXorg&) = delete;

  bool Running() const { return xorg_ > 0; }
  const std::string& Display() const { return display_; }
  const std::string& Why() const { return why_; }

 private:
  void start(const std::string& config, const std::string& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    xorg_ = ::fork();
    if (xorg_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xorg", "Xorg", "-config", config.c_str(), "-logfile", log.c_str(), "-displayfd", fd.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      Kill();
      return;
    }
    display_ = ":" + number;
  }
  void Kill() {
    if (xorg_ > 0) {
      ::kill(xorg_, SIGTERM);
      ::waitpid(xorg_, nullptr, 0);
    }
    xorg_ = -1;
  }

  pid_t xorg_ = -1;
  std::string folder_;
  std::string display_;
  std::string why_;
};

// A display in front of a real one, as an X server resetting when its last client
// left behaves: it closes each of its first refused connections at once (the
// client reads the end of the stream instead of the server's greeting), then
// passes every later connection through to the real server, telling on_request
// the major opcode of each request a client sends, before the request goes on.
// Listens on Linux's abstract socket for a display number of its own, which Xlib
// tries first, so it leaves nothing in /tmp/.X11-unix.
class RefusingDisplay {
 public:
  using RequestSeen = std::function<void(int opcode)>;
  RefusingDisplay(const std::string& real_display, int refused, RequestSeen on_request = {})
      : refused_(refused), on_request_(std::move(on_request)) {
    real_path_ = "/tmp/.X11-unix/X" + real_display.substr(1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int number = 3000 + ::getpid() % 3000; listener_ >= 0 && number < 9000; ++number) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 16) == 0) {
        display_ = ":" + std::to_string(number);
        break;
      }
    }
    if (display_.empty()) return;
    accepting_ = std::thread([this] { accept_loop(); });
  }
  ~RefusingDisplay() {
    stop_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (accepting_.joinable()) accepting_.join();
    for (std::thread& t : passing_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  RefusingDisplay(const RefusingDisplay&) = delete;
  RefusingDisplay& operator=(const RefusingDisplay&) = delete;

  // Empty when no display number could be had.
  const std::string& Display() const { return display_; }
  int Refusals() const { return refusals_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 50) != 1) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (refusals_ < refused_) {
        ++refusals_;
        ::close(client);
        continue;
      }
      passing_.emplace_back([this, client] { pass(client); });
    }
  }
  void pass(int client) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, real_path_.data(), real_path_.size());
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    bool open = true;
    Requests requests;
    while (open && !stop_) {
      if (::poll(ends, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
          break;
        }
        if (i == 0 && on_request_) requests.Take(buffer, static_cast<std::size_t>(n), on_request_);
        for (ssize_t done = 0; done < n && open;) {
          const ssize_t w = ::write(ends[1 - i].fd, buffer + done, static_cast<std::size_t>(n - done));
          if (w <= 0) open = false;
          done += w;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  // The requests in what a client sends: its greeting (12 bytes, then its
  // authorization's name and data, each padded to 4), then requests whose third
  // and fourth bytes count their 4-byte words (0: a 32-bit count follows).
  class Requests {
   public:
    void Take(const char* bytes, std::size_t size, const RequestSeen& seen) {
      pending_.append(bytes, size);
      for (;;) {
        if (skip_ > 0) {
          const std::size_t n = std::min(skip_, pending_.size());
          pending_.erase(0, n);
          skip_ -= n;
          if (skip_ > 0) return;
        }
        if (!greeted_) {
          if (pending_.size() < 12) return;
          little_ = pending_[0] == 'l';
          skip_ = 12 + padded(number(6, 2)) + padded(number(8, 2));
          greeted_ = true;
          continue;
        }
        if (pending_.size() < 4) return;
        std::size_t words = number(2, 2);
        if (words == 0) {
          if (pending_.size() < 8) return;
          words = number(4, 4);
        }
        seen(static_cast<unsigned char>(pending_[0]));
        skip_ = std::max<std::size_t>(words * 4, 4);
      }
    }

   private:
    static std::size_t padded(std::size_t n) { return (n + 3) / 4 * 4; }
    std::size_t number(std::size_t at, std::size_t bytes) const {
      std::size_t value = 0;
      for (std::size_t b = 0; b < bytes; ++b) {
        const auto byte = static_cast<unsigned char>(pending_[at + (little_ ? bytes - 1 - b : b)]);
        value = value << 8 | byte;
      }
      return value;
    }
    std::string pending_;
    std::size_t skip_ = 0;
    bool greeted_ = false;
    bool little_ = true;
  };

  int refused_;
  RequestSeen on_request_;
  std::atomic<int> refusals_{0};
  std::atomic<bool> stop_{false};
  int listener_ = -1;
  std::string real_path_;
  std::string display_;
  std::thread accepting_;
  std::vector<std::thread> passing_;
};

struct Geometry {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Geometry&) const = default;
};

// A window's place on the screen and its size, as the X server has them.
inline Geometry WindowGeometry(const std::string& display, unsigned long window) {
  ::Display* x = XOpenDisplay(display.c_str());
  Geometry g;
  if (x == nullptr) return g;
  Window root = 0;
  Window child = 0;
  int wx = 0;
  int wy = 0;
  unsigned int w = 0;
  unsigned int h = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (XGetGeometry(x, window, &root, &wx, &wy, &w, &h, &border, &depth) != 0) {
    XTranslateCoordinates(x, window, root, 0, 0, &g.x, &g.y, &child);
    g.w = static_cast<int>(w);
    g.h = static_cast<int>(h);
  }
  XCloseDisplay(x);
  return g;
}

// The whole screen as the X server shows it, 0xRRGGBB per pixel.
class ScreenShot {
 public:
  explicit ScreenShot(const std::string& display) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return;
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
    if (image != nullptr) {
      pixels_.resize(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int px = 0; px < kScreenWidth; ++px) {
          pixels_[static_cast<std::size_t>(y) * kScreenWidth + px] =
              static_cast<std::uint32_t>(XGetPixel(image, px, y) & 0xFFFFFF);
        }
      }
      XDestroyImage(image);
    }
    XCloseDisplay(x);
  }
  bool Taken() const { return !pixels_.empty(); }
  std::uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kScreenWidth + x]; }
  // The smallest rectangle holding every pixel that is not black.
  Geometry Lit() const {
    int left = kScreenWidth;
    int top = kScreenHeight;
    int right = 0;
    int bottom = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (At(x, y) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
    if (right == 0) return {};
    return {left, top, right - left, bottom - top};
  }

 private:
  std::vector<std::uint32_t> pixels_;
};

}  // namespace testing_support
