#include "hosts/shared/stop_signals.h"

#include <pthread.h>

#include <iterator>

namespace hosts {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stop_requested = 0;
// What HoldStopSignals blocked that was not blocked before, until a StopSignals
// lets it go.
sigset_t held;
bool holding = false;
StopSignals::LastWords last_words_now = nullptr;

void on_stop_signal(int signal_number) {
  if (stop_requested != 0) {
    // Only async-signal-safe calls here. The signal stays blocked while this runs,
    // so the raised one is taken, with the default action, as the handler returns.
    if (last_words_now != nullptr) last_words_now();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    return;
  }
  stop_requested = 1;
}

}  // namespace

void HoldStopSignals() {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigemptyset(&held);
  for (const int signal_number : kStopSignals) {
    if (sigismember(&before, signal_number) == 0) sigaddset(&held, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  holding = true;
}

StopSignals::StopSignals(LastWords last_words) {
  static_assert(std::size(kStopSignals) == kSignalCount);
  stop_requested = 0;
  last_words_now = last_words;
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a signal landing in a blocking call (a present waiting for the
  // display, a read of a data file) must not make that call fail.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
  }
  if (holding) {
    holding = false;
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
  last_words_now = nullptr;
}

bool StopSignals::Requested() const { return stop_requested != 0; }

}  // namespace hosts
