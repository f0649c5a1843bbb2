#include "hosts/window/stop_signals.h"

namespace hosts::window {
namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_stop_signal(int signal_number) {
  if (stop_requested != 0) {
    // Only async-signal-safe calls here. The signal stays blocked while this runs,
    // so the raised one is taken, with the default action, as the handler returns.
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

StopSignals::StopSignals() {
  stop_requested = 0;
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a signal landing in a blocking call (a present waiting for the
  // display, a read of a data file) must not make that call fail.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_interrupt_);
  sigaction(SIGTERM, &action, &previous_terminate_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previous_interrupt_, nullptr);
  sigaction(SIGTERM, &previous_terminate_, nullptr);
}

bool StopSignals::Requested() const { return stop_requested != 0; }

}  // namespace hosts::window
