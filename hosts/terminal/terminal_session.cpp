#include "hosts/terminal/terminal_session.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
// CAN first: it cancels an escape sequence that an interrupted frame left half
// written. Then the end of a synchronized update the frame may have opened,
// default colours, the cursor shown, and the normal screen with its cursor back.
constexpr char kLeaveSequence[] = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};

// Host state, not the emulated PC's: it is not enrolled for the run time's
// zero-fill, because it must outlive the program's start-up. The signal handlers
// read and write it, so they touch only the sig_atomic_t flags and the termios
// saved before active was set.
struct Session {
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t stop_requests = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t resumed = 0;
  bool stop_reported = false;
  bool installed = false;
  bool exit_restore_registered = false;
  termios saved{};
  termios raw{};
  struct sigaction previous[std::size(kStopSignals) + std::size(kFatalSignals) + std::size(kOtherSignals)]{};
};
Session session;

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: write, tcsetattr and tcflush only.
void restore_now() {
  if (session.active == 0) return;
  session.active = 0;
  write_all(STDOUT_FILENO, kLeaveSequence, sizeof kLeaveSequence - 1);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &session.saved);
  // Keys typed into the picture, never read, would otherwise land in the shell.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void restore_at_exit() { restore_now(); }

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

void on_stop_signal(int signal) {
  if (session.stop_requests != 0) {
    // Asked twice: the program is not getting to its end, so end it now.
    restore_now();
    set_handler(signal, SIG_DFL, 0);
    ::raise(signal);
    return;
  }
  session.stop_requests = 1;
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
// handler never sees it half changed.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigemptyset(&all);
    for (int s : kStopSignals) sigaddset(&all, s);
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

}  // namespace

void InstallSignalHandlers() {
  if (session.installed) return;
  if (!session.exit_restore_registered) {
    std::atexit(&restore_at_exit);
    session.exit_restore_registered = true;
  }
  session.stop_requests = 0;
  session.stop_reported = false;
  session.resized = 0;
  session.resumed = 0;
  std::size_t slot = 0;
  for (int s : kStopSignals) {
    ::sigaction(s, nullptr, &session.previous[slot++]);
    // A signal the parent chose to ignore (nohup) stays ignored.
    if (session.previous[slot - 1].sa_handler != SIG_IGN) set_handler(s, &on_stop_signal, SA_RESTART | SA_NODEFER);
  }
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
  session.installed = true;
}

void RemoveSignalHandlers() {
  if (!session.installed) return;
  LeavePictureScreen();
  std::size_t slot = 0;
  for (int s : kStopSignals) ::sigaction(s, &session.previous[slot++], nullptr);
  for (int s : kFatalSignals) ::sigaction(s, &session.previous[slot++], nullptr);
  for (int s : kOtherSignals) ::sigaction(s, &session.previous[slot++], nullptr);
  session.installed = false;
}

bool EnterPictureScreen() {
  const SignalsHeld held;
  if (session.active != 0) return true;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Output processing stays as it was: the picture positions the cursor itself,
  // and text written after the picture needs the usual newline handling.
  std::fflush(stdout);
  session.saved = saved;
  session.raw = raw;
  session.active = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    session.active = 0;
    return false;
  }
  write_all(STDOUT_FILENO, kEnterSequence, sizeof kEnterSequence - 1);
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
      write_all(STDOUT_FILENO, kEnterSequence, sizeof kEnterSequence - 1);
      return true;
    }
  }
  return EnterPictureScreen();
}

void LeavePictureScreen() {
  const SignalsHeld held;
  restore_now();
}

bool PictureScreenActive() { return session.active != 0; }

bool TakeStopRequest() {
  if (session.stop_requests == 0 || session.stop_reported) return false;
  session.stop_reported = true;
  return true;
}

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
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {.columns = size.ws_col, .rows = size.ws_row};
}

}  // namespace hosts::terminal
