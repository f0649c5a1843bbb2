/*
 * Keeps the first stop signal's number in a process-wide flag that the run polls, then lets the
 * process die by that same signal.
 */
#include "hosts/headless/capture_signals.h"

#include <csignal>
#include <cstdio>
#include <iterator>

namespace hosts::headless {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t kHandled = std::size(kStopSignals);

// A signal handler may portably write only a few kinds of object, this type among them; 0 can mean
// none because no signal has that number.
volatile std::sig_atomic_t received = 0;
struct sigaction previous[kHandled];

void on_stop_signal(int signal_number) {
  if (received == 0) received = signal_number;
}

}  // namespace

CaptureSignals::CaptureSignals() {
  received = 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kHandled; ++i) {
    const int signal_number = kStopSignals[i];
    action.sa_handler = signal_number == SIGPIPE ? SIG_IGN : &on_stop_signal;
    // Read before anything is installed, so an inherited SIG_IGN is seen and the destructor has an
    // action to restore for each entry.
    sigaction(signal_number, nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}

CaptureSignals::~CaptureSignals() {
  for (std::size_t i = 0; i < kHandled; ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
}

int CaptureSignals::Received() { return received; }

void CaptureSignals::EndBySignal() {
  const int signal_number = received;
  if (signal_number == 0) return;
  // Death by a signal skips the flushing that exit does.
  std::fflush(nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  // Were the signal blocked, raise would leave it pending and return.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
}

}  // namespace hosts::headless
