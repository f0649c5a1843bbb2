/*
 * Raises real signals in the test process to check what a StopSignals object does from
 * construction to destruction: it records a stop signal in place of the earlier handler, then
 * gives that handler back. The in-process tests declare a SavedHandlers first, so it is destroyed
 * last and restores what the process had. A counter bumped by outer_handler shows whether the
 * earlier handler ran. The second-signal test needs a child process, because that signal kills it.
 */
#include "hosts/shared/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace hosts {
namespace {

int g_outer_signals = 0;
void outer_handler(int) { ++g_outer_signals; }

// Keeps the process's own handlers for the three signals and gives them back.
class SavedHandlers {
 public:
  SavedHandlers() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  ~SavedHandlers() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  SavedHandlers(const SavedHandlers&) = delete;
  SavedHandlers& operator=(const SavedHandlers&) = delete;

  static void Set(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }

  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

 private:
  struct sigaction saved_[3]{};
};

class StopSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalsTest, RecordTheSignalAndPutThePreviousHandlerBack) {
  const SavedHandlers saved;
  for (int s : SavedHandlers::kSignals) SavedHandlers::Set(s, &outer_handler);
  g_outer_signals = 0;
  {
    StopSignals signals;
    EXPECT_FALSE(signals.Requested());
    std::raise(GetParam());
    EXPECT_TRUE(signals.Requested());
    EXPECT_EQ(g_outer_signals, 0);
  }
  {
    StopSignals signals;  // a new run starts without the old request
    EXPECT_FALSE(signals.Requested());
  }
  std::raise(GetParam());
  EXPECT_EQ(g_outer_signals, 1);
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignalsTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(StopSignals, ASignalTheParentIgnoredStaysIgnored) {
  const SavedHandlers saved;
  SavedHandlers::Set(SIGHUP, SIG_IGN);
  {
    StopSignals signals;
    std::raise(SIGHUP);
    EXPECT_FALSE(signals.Requested());
  }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// A null new set makes pthread_sigmask only read the calling thread's mask, so asking changes
// nothing.
bool blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// A stop while a host starts, before it has installed the handlers, waits for
// them; one the parent had blocked stays blocked after.
TEST(StopSignals, ASignalBeforeTheHandlersIsHeldForThem) {
  const SavedHandlers saved;
  for (int s : SavedHandlers::kSignals) SavedHandlers::Set(s, &outer_handler);
  g_outer_signals = 0;
  sigset_t parents;
  sigemptyset(&parents);
  sigaddset(&parents, SIGHUP);
  // SIGHUP is blocked before HoldStopSignals, so it counts as the parent's own block and has to
  // outlast the StopSignals below.
  pthread_sigmask(SIG_BLOCK, &parents, nullptr);
  HoldStopSignals();
  std::raise(SIGTERM);
  EXPECT_EQ(g_outer_signals, 0);
  {
    StopSignals signals;
    // The SIGTERM raised above was left pending and arrives once the constructor has its handler
    // in place and unblocks it.
    EXPECT_TRUE(signals.Requested());
    EXPECT_EQ(g_outer_signals, 0);
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_TRUE(blocked(SIGHUP));
  }
  pthread_sigmask(SIG_UNBLOCK, &parents, nullptr);
  std::raise(SIGTERM);
  // Exactly 1: the held SIGTERM went to StopSignals and is not delivered again to the outer
  // handler.
  EXPECT_EQ(g_outer_signals, 1);
}

// Runs inside a signal handler, so it uses write, which is async-signal-safe, and leaves out the
// terminating null.
void say_last_words() {
  constexpr char kWords[] = "last words\n";
  (void)!::write(STDERR_FILENO, kWords, sizeof kWords - 1);
}

TEST(StopSignalsDeathTest, ASecondSignalSaysItsLastWordsAndEndsTheProcess) {
  // The threadsafe style runs the binary afresh for the child, which reaches exit(0), and so fails
  // the test, only if it survives both signals.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SavedHandlers::Set(SIGTERM, SIG_DFL);
        StopSignals signals(&say_last_words);
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "last words");
}

}  // namespace
}  // namespace hosts
