#include "hosts/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace hosts::terminal {
namespace {

// Alternate screen (which also saves the cursor), hidden cursor, default colours,
// cleared.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Only after a frame cut short: what ends the sequence, string or synchronized
// update it left open (SetFrameOpen). Written where nothing is open, they would
// be errors to the terminal.
constexpr std::size_t kMaxClosing = 15;
// After the renderer's own farewell: default colours, the cursor shown, and the
// normal screen with its cursor back.
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::size_t kMaxFarewell = 63;
// The kitty keyboard flags popped, before the alternate screen is left.
constexpr char kPopKeyboardBytes[] = "\x1b[<u";
// How long giving the terminal back waits for a terminal that takes nothing. Long
// enough for a slow one (a busy machine, a remote link) to take the leave
// sequence whole; a second stop signal ends the wait at once.
constexpr long kLeaveWaitMs = 2000;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};

// Host state, not the emulated PC's: it is not enrolled for the run time's
// zero-fill, because it must outlive the program's start-up. The signal handlers
// read and write it, so they touch only the sig_atomic_t flags, the termios saved
// before active was set and the leave bytes set while no picture was up.
struct Session {
  // The settings in saved are owed to the terminal: they were changed (the
  // start-up questions, the picture's raw input) and not yet given back.
  volatile std::sig_atomic_t borrowed = 0;
  // The picture screen is up: the leave bytes are owed.
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t resumed = 0;
  // A frame is partly written: leaving ends what it left open with closing.
  volatile std::sig_atomic_t frame_open = 0;
  char closing[kMaxClosing]{};
  std::size_t closing_size = 0;
  bool installed = false;
  bool exit_restore_registered = false;
  bool keyboard_protocol = false;  // the enter bytes push the kitty keyboard flags
  struct sigaction previous_pipe{};
  int output = -1;  // the terminal opened without blocking, or -1
  termios saved{};
  termios raw{};
  char leave[kMaxFarewell + sizeof kPopKeyboardBytes + sizeof kLeaveSequence]{};
  std::size_t leave_size = 0;
  struct sigaction previous[std::size(kFatalSignals) + std::size(kOtherSignals)]{};
};
Session session;

long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int output_descriptor() { return session.output >= 0 ? session.output : STDOUT_FILENO; }

// Async-signal-safe: gives up after kLeaveWaitMs on a terminal that takes nothing.
// On standard output, which may block, it writes only when poll says it can, a
// little at a time.
void write_bounded(const char* bytes, std::size_t size) {
  const int fd = output_descriptor();
  const bool may_block = session.output < 0;
  const long deadline = now_ms() + kLeaveWaitMs;
  while (size > 0) {
    if (may_block) {
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      const long left = deadline - now_ms();
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0 || (ready.revents & POLLOUT) == 0) return;
    }
    const ssize_t written = ::write(fd, bytes, may_block ? std::min<std::size_t>(size, 64) : size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long left = deadline - now_ms();
      if (left <= 0) return;
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left)) <= 0) return;
      continue;
    }
    return;  // the terminal is gone
  }
}

void compose_leave(const char* farewell, std::size_t size) {
  size = std::min(size, kMaxFarewell);
  char* at = session.leave;
  if (size > 0) std::memcpy(at, farewell, size);
  at += size;
  if (session.keyboard_protocol) {
    std::memcpy(at, kPopKeyboardBytes, sizeof kPopKeyboardBytes - 1);
    at += sizeof kPopKeyboardBytes - 1;
  }
  std::memcpy(at, kLeaveSequence, sizeof kLeaveSequence - 1);
  at += sizeof kLeaveSequence - 1;
  session.leave_size = static_cast<std::size_t>(at - session.leave);
}

// Async-signal-safe: write, poll, clock_gettime, tcsetattr and tcflush only. Each
// part is marked done before it is done, so a signal that ends the process while
// the leave bytes wait on a terminal that takes nothing still gives the settings
// back from its handler.
void restore_now() {
  if (session.active != 0) {
    session.active = 0;
    if (session.frame_open != 0) {
      session.frame_open = 0;
      write_bounded(session.closing, session.closing_size);
    }
    write_bounded(session.leave, session.leave_size);
  }
  if (session.borrowed != 0) {
    session.borrowed = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &session.saved);
    // Keys typed into the picture, never read, and answers that came too late
    // would otherwise land in the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void restore_at_exit() { restore_now(); }

// The picture screen's first bytes, and the kitty keyboard flags pushed where the
// terminal takes them: every key as an escape code (8) with its presses, repeats
// and releases (2), unambiguous (1). The alternate screen keeps a stack of flags of
// its own, so the push comes after the switch.
constexpr char kPushKeyboard[] = "\x1b[>11u";

void write_enter() {
  write_bounded(kEnterSequence, sizeof kEnterSequence - 1);
  if (session.keyboard_protocol) write_bounded(kPushKeyboard, sizeof kPushKeyboard - 1);
}

void set_handler(int signal, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void on_fatal_signal(int signal) {
  restore_now();
  // SA_RESETHAND has put the default action back; raised again, the signal ends
  // the process (with its core dump) as it would have without us.
  ::raise(signal);
}

void on_resize(int) { session.resized = 1; }

void on_resume(int) { session.resumed = 1; }

void on_terminal_stop(int) {
  const int saved_errno = errno;
  const bool was_active = session.active != 0;
  restore_now();
  set_handler(SIGTSTP, SIG_DFL, 0);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  set_handler(SIGTSTP, &on_terminal_stop, SA_RESTART | SA_NODEFER);
  if (was_active) session.resumed = 1;
  errno = saved_errno;
}

// Main-context changes to the session run with its signals held off, so that a
// handler never sees it half changed. The stop signals stay open: a second one
// must end the process whatever the host is doing.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigemptyset(&all);
    for (int s : kFatalSignals) sigaddset(&all, s);
    for (int s : kOtherSignals) sigaddset(&all, s);
    ::sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The terminal on standard output opened afresh, not made non-blocking in place,
// because standard output's open file is shared with the shell.
int open_output() {
  const char* name = ::ttyname(STDOUT_FILENO);
  if (name == nullptr) return -1;
  return ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void InstallSignalHandlers() {
  if (session.installed) return;
  if (!session.exit_restore_registered) {
    std::atexit(&restore_at_exit);
    session.exit_restore_registered = true;
  }
  if (session.leave_size == 0) compose_leave("", 0);
  session.resized = 0;
  session.resumed = 0;
  session.output = open_output();
  std::size_t slot = 0;
  for (int s : kFatalSignals) {
    ::sigaction(s, nullptr, &session.previous[slot++]);
    set_handler(s, &on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  }
  ::sigaction(SIGWINCH, nullptr, &session.previous[slot++]);
  set_handler(SIGWINCH, &on_resize, SA_RESTART);
  ::sigaction(SIGTSTP, nullptr, &session.previous[slot++]);
  if (session.previous[slot - 1].sa_handler != SIG_IGN) {
    set_handler(SIGTSTP, &on_terminal_stop, SA_RESTART | SA_NODEFER);
  }
  ::sigaction(SIGCONT, nullptr, &session.previous[slot++]);
  set_handler(SIGCONT, &on_resume, SA_RESTART);
  // A terminal whose reader has gone fails its writes (EPIPE, EIO): the host takes
  // that as the terminal lost, never as the end of the process.
  ::sigaction(SIGPIPE, nullptr, &session.previous_pipe);
  set_handler(SIGPIPE, SIG_IGN, 0);
  session.installed = true;
}

void RemoveSignalHandlers() {
  if (!session.installed) return;
  LeavePictureScreen();
  std::size_t slot = 0;
  for (int s : kFatalSignals) ::sigaction(s, &session.previous[slot++], nullptr);
  for (int s : kOtherSignals) ::sigaction(s, &session.previous[slot++], nullptr);
  ::sigaction(SIGPIPE, &session.previous_pipe, nullptr);
  if (session.output >= 0) ::close(session.output);
  session.output = -1;
  session.installed = false;
}

bool BorrowTerminal() {
  const SignalsHeld held;
  if (session.borrowed == 0) {
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    session.saved = saved;
    session.borrowed = 1;
  }
  termios quiet = session.saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  return ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
}

bool EnterPictureScreen() {
  const SignalsHeld held;
  if (session.active != 0) return true;
  termios saved = session.saved;
  if (session.borrowed == 0 && ::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // No output processing while the picture is up: it positions the cursor itself
  // and writes no newline, and the kernel would otherwise look at each of its
  // bytes. Text written after the picture gets the usual newline handling back
  // with the saved settings.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  std::fflush(stdout);
  session.saved = saved;
  session.raw = raw;
  session.borrowed = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    restore_now();
    return false;
  }
  session.active = 1;
  write_enter();
  session.resized = 0;
  return true;
}

bool ResumePictureScreen() {
  {
    const SignalsHeld held;
    if (session.active != 0) {
      // Stopped without notice (SIGSTOP): the settings saved on entry are still
      // the ones to give back; whatever the shell did meanwhile is undone.
      ::tcsetattr(STDIN_FILENO, TCSANOW, &session.raw);
      write_enter();
      return true;
    }
  }
  return EnterPictureScreen();
}

void LeavePictureScreen() {
  const SignalsHeld held;
  restore_now();
}

void GiveTerminalBack() { restore_now(); }

bool PictureScreenActive() { return session.active != 0; }

void SetFrameOpen(std::string_view closing) {
  if (closing.empty()) {
    session.frame_open = 0;
    return;
  }
  // Never changed under a handler that is writing it: it writes only once
  // frame_open is set, and this sets it after.
  session.frame_open = 0;
  session.closing_size = std::min(closing.size(), kMaxClosing);
  std::memcpy(session.closing, closing.data(), session.closing_size);
  session.frame_open = 1;
}

void OpenSequences::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (state_) {
      case State::kGround:
        if (byte == '\x1b') state_ = State::kEscape;
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          csi_size_ = 0;
        } else if (byte == 'P' || byte == '_' || byte == ']' || byte == '^' || byte == 'X') {
          state_ = State::kString;
        } else {
          state_ = byte == '\x1b' ? State::kEscape : State::kGround;
        }
        break;
      case State::kCsi:
        if (byte >= 0x40 && byte <= 0x7E) {
          // The synchronized update's begin and end.
          if (csi_size_ == 5 && std::memcmp(csi_, "?2026", 5) == 0 && (byte == 'h' || byte == 'l')) {
            synchronized_ = byte == 'h';
          }
          state_ = State::kGround;
        } else if (csi_size_ < sizeof csi_) {
          csi_[csi_size_++] = byte;
        } else {
          csi_size_ = sizeof csi_ + 1;  // too long to be one we look for
        }
        break;
      case State::kString:
        if (byte == '\x1b') state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = byte == '\\' ? State::kGround : byte == '\x1b' ? State::kStringEscape : State::kString;
        break;
    }
  }
}

std::string_view OpenSequences::Closing() const {
  // CAN ends an escape or control sequence; ST a string (what a terminal takes of
  // the string cut short is its own affair); then the synchronized update.
  static constexpr std::string_view kCases[] = {
      "", "\x18", "\x18", "\x1b\\", "\\",
      "\x1b[?2026l", "\x18\x1b[?2026l", "\x18\x1b[?2026l", "\x1b\\\x1b[?2026l", "\\\x1b[?2026l",
  };
  return kCases[static_cast<int>(state_) + (synchronized_ ? 5 : 0)];
}

void SetLeaveSequence(std::string_view bytes, bool keyboard_protocol) {
  const SignalsHeld held;
  // Changed only while no handler can be writing it: the picture is not up.
  if (session.active != 0) return;
  session.keyboard_protocol = keyboard_protocol;
  compose_leave(bytes.data(), bytes.size());
}

bool WriteWithin(std::string_view bytes) {
  const int fd = output_descriptor();
  const bool may_block = session.output < 0;
  const long deadline = now_ms() + kLeaveWaitMs;
  while (!bytes.empty()) {
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    const long left = deadline - now_ms();
    if (left <= 0) return false;
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) return false;
    const ssize_t written = ::write(fd, bytes.data(), may_block ? std::min<std::size_t>(bytes.size(), 64) : bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    }
  }
  return true;
}

int PictureOutput() { return output_descriptor(); }

bool NonBlockingOutput() { return session.output >= 0; }

bool TakeResize() {
  if (session.resized == 0) return false;
  session.resized = 0;
  return true;
}

bool TakeResumed() {
  if (session.resumed == 0) return false;
  session.resumed = 0;
  return true;
}

TerminalSize QueryTerminalSize() {
  winsize size{};
  // 0 x 0 is a pseudo-terminal whose size nobody set (a terminal program always
  // sets one): as unknown as no answer at all.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || (size.ws_col == 0 && size.ws_row == 0)) return {};
  return {.columns = size.ws_col, .rows = size.ws_row, .pixel_width = size.ws_xpixel, .pixel_height = size.ws_ypixel};
}

}  // namespace hosts::terminal
