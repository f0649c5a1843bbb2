/*
 * Runs small programs through platform::RunProgram and checks how an end by return, Halt or
 * RunError passes through the exit hook to the returned code. The programs and exit procedures
 * append to g_log, so the order and number of calls compare as one list. Each test calls PowerOn
 * before its run, and those that compare g_log clear it first, since it outlives a test.
 */
#include "platform/run_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/test_seam.h"
#include "platform/text_console.h"

namespace {

std::vector<std::string> g_log;

void second_proc() { g_log.push_back("second"); }
void first_proc() {
  g_log.push_back("first");
  // Set while the chain is already running, so "second" is logged only if the hook is looked at
  // again after this procedure returns.
  platform::SetExitHook(&second_proc);  // hands over to another procedure
}
void failing_proc() {
  g_log.push_back("failing");
  platform::RunError(101);
}

struct EndCase {
  const char* name;
  void (*program)();
  int exit_code;
  int error;
};

void ends_normally() {
  platform::SetExitHook(&first_proc);
  g_log.push_back("body");
}
void halts_with_7() {
  platform::SetExitHook(&first_proc);
  platform::Halt(7);
  // Would add an entry and fail the log comparison if Halt returned to its caller.
  g_log.push_back("not reached");
}
void stops_with_error_5() {
  platform::SetExitHook(&first_proc);
  platform::RunError(5);
}

class RunTimeEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunTimeEnds, EveryEndRunsTheExitHookOnceAndReturnsTheCode) {
  platform::PowerOn();
  g_log.clear();
  const EndCase& c = GetParam();
  EXPECT_EQ(platform::RunProgram(c.program), c.exit_code);
  EXPECT_EQ(platform::LastRunError(), c.error);
  std::vector<std::string> expected = {"first", "second"};
  // Only the normal program logs before it ends, giving body, first, second; the other two lists
  // start at first.
  if (c.program == &ends_normally) expected.insert(expected.begin(), "body");
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(platform::ExitHook(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunTimeEnds,
                         ::testing::Values(EndCase{"normal", &ends_normally, 0, 0},
                                           EndCase{"halt", &halts_with_7, 7, 0},
                                           EndCase{"error", &stops_with_error_5, 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

void error_report_program() { platform::RunError(203); }

TEST(RunTime, RunTimeErrorReportFollowsTheExitHook) {
  platform::PowerOn();
  testing::internal::CaptureStdout();
  EXPECT_EQ(platform::RunProgram(&error_report_program), 203);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Runtime error 203.\n");
}

void exit_proc_that_fails() {
  platform::SetExitHook(&failing_proc);
  g_log.push_back("body");
}

TEST(RunTime, AnExitProcedureThatStopsTheProgramEndsTheChainThere) {
  platform::PowerOn();
  g_log.clear();
  testing::internal::CaptureStdout();
  // The body returns normally, which alone would give 0; the 101 comes from RunError inside the
  // exit procedure.
  EXPECT_EQ(platform::RunProgram(&exit_proc_that_fails), 101);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 101.\n");
  EXPECT_EQ(g_log, (std::vector<std::string>{"body", "failing"}));
}

}  // namespace
