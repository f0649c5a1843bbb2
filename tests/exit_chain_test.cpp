/*
 * Runs small programs under platform::RunProgram and checks which exit procedures run at their
 * end, and in what order. Each procedure appends its letter to g_order, which is cleared before a
 * run and compared afterwards. A program sets its own exit hook before InitExitChain, so that the
 * chain can pass control on to it after the newest-first entries. The list insertion underneath is
 * also tested directly.
 */
#include "support/exit_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "support/test_seam.h"

namespace {

std::string g_order;
// Taken before InitExitChain, so that anything the chain allocates and keeps shows as a difference
// in the saved hook.
std::uint32_t g_free_before_chain = 0;

void proc_a() { g_order += 'A'; }
void proc_b() { g_order += 'B'; }
void proc_c() { g_order += 'C'; }
// Reports trouble through g_order: with memory still held, the expected CBAS would read CBAS$ and
// the comparison fails.
void saved_hook() {
  g_order += 'S';
  // By now every entry has been destroyed and its memory given back.
  if (support::ExitListHead() != nullptr || support::ExitListTail() != nullptr) g_order += '!';
  if (platform::HeapMemAvail() != g_free_before_chain) g_order += '$';
}

struct ChainCase {
  const char* name;
  void (*program)();
  const char* order;
  int exit_code;
};

void three_then_normal_end() {
  platform::SetExitHook(&saved_hook);
  g_free_before_chain = platform::HeapMemAvail();
  support::InitExitChain();
  support::AddExitProc(&proc_a);
  support::AddExitProc(&proc_b);
  support::AddExitProc(&proc_c);
}

// A run-time error must go through the same chain as a normal end; only the exit code differs.
void three_then_run_time_error() {
  three_then_normal_end();
  platform::RunError(203);
}

// Entries are not merged by procedure, so A runs twice. No hook is set here, hence no S.
void same_proc_twice() {
  support::InitExitChain();
  support::AddExitProc(&proc_a);
  support::AddExitProc(&proc_a);
  platform::Halt(3);
}

void nothing_registered() {
  platform::SetExitHook(&saved_hook);
  g_free_before_chain = platform::HeapMemAvail();
  support::InitExitChain();
}

class ExitChainOrder : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ExitChainOrder, NewestFirstThenTheSavedHook) {
  platform::PowerOn();
  g_order.clear();
  // The run-time error case prints a message, which is captured to keep it out of the test output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(platform::RunProgram(GetParam().program), GetParam().exit_code);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_order, GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitChainOrder,
    ::testing::Values(ChainCase{"normal_end", &three_then_normal_end, "CBAS", 0},
                      ChainCase{"run_time_error", &three_then_run_time_error, "CBAS", 203},
                      ChainCase{"registered_twice", &same_proc_twice, "AA", 3},
                      ChainCase{"nothing_registered", &nothing_registered, "S", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first insertion into an empty list sets both ends; the second moves the head alone.
TEST(ExitChain, InsertFirstLinksTheNewestAtTheHead) {
  support::ListNode n1{}, n2{};
  support::ListNode* head = nullptr;
  support::ListNode* tail = nullptr;
  support::ListNode* p = &n1;
  support::InsertFirst(head, tail, p);
  EXPECT_EQ(head, &n1);
  EXPECT_EQ(tail, &n1);
  p = &n2;
  support::InsertFirst(head, tail, p);
  EXPECT_EQ(head, &n2);
  EXPECT_EQ(tail, &n1);
  EXPECT_EQ(n2.Next, &n1);
  EXPECT_EQ(n1.Prev, &n2);
  EXPECT_EQ(n2.Prev, nullptr);
  EXPECT_EQ(n1.Next, nullptr);
}

void registration_without_room() {
  support::InitExitChain();
  support::AddExitProc(&proc_a);
  support::AddExitProc(&proc_b);  // the heap holds one entry only
}

// The second registration ends the program, so B never runs, while A, already linked, does.
TEST(ExitChain, NoRoomForAnEntryIsError203AndEarlierEntriesStillRun) {
  platform::PowerOn({.heap_size = 64});
  g_order.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(platform::RunProgram(&registration_without_room), 203);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 203.\n");
  EXPECT_EQ(g_order, "A");
}

}  // namespace
