// The keyboard module's life on vector 9: start-up, installation, restoring, and
// the exit chain giving the keyboard back when the program ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "keyboard/keyboard.h"
#include "keyboard/test_seam.h"
#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "support/exit_chain.h"
#include "support/test_seam.h"

namespace {

using keyboard::NoKey;

// The bytes go to whichever handler is on vector 9 at the time, so this serves the keyboard's own
// handler and other_handler alike.
void send(const std::vector<std::uint8_t>& bytes) {
  platform::QueueKeyboardBytes(bytes);
  platform::DeliverKeyboardBytes();
}

// Another program's handler, to tell what RestoreKeyboard puts back.
int other_handler_runs = 0;
void other_handler() {
  ++other_handler_runs;
  // Without this the first interrupt would stay in service and hold back the next byte, and two
  // bytes sent would give one run, not two.
  platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
}

class KeyboardInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PowerOn();
    support::InitExitChain();
    // The counter is a global of this file, which PowerOn does not reset, so runs from an earlier
    // test would otherwise add up.
    other_handler_runs = 0;
  }
};

TEST_F(KeyboardInstall, InitKeyboardInstallsAndRestoreGivesBackTheBiosHandler) {
  keyboard::InitKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &keyboard::KeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().OldKeyboardVector, &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 0);

  keyboard::RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 1);
}

TEST_F(KeyboardInstall, InitKeyboardRegistersRestoreKeyboardOnce) {
  keyboard::InitKeyboard();
  support::ListNode* head = support::ExitListHead();
  ASSERT_NE(head, nullptr);
  // Head and tail are the same node, so the list holds a single entry.
  EXPECT_EQ(head, support::ExitListTail());
  // The cast gives null if the entry is of another kind, which the next check catches before Proc
  // is read.
  auto* handler = dynamic_cast<support::ExitHandler*>(head->Item);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->Proc, &keyboard::RestoreKeyboard);
}

TEST_F(KeyboardInstall, InstallWhileInstalledKeepsTheFirstHandler) {
  keyboard::InitKeyboard();
  // If this call saved the vector again, KeyboardInterrupt would become its own old handler, and
  // RestoreKeyboard would leave it on vector 9.
  keyboard::InstallKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &keyboard::KeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().OldKeyboardVector, &platform::BiosKeyboardInterrupt);
  keyboard::RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
}

TEST_F(KeyboardInstall, ReinstallSavesTheHandlerFoundThen) {
  keyboard::InitKeyboard();
  keyboard::RestoreKeyboard();
  // A handler other than the BIOS one shows whether InstallKeyboard saves what it finds now or
  // keeps what it saved the first time.
  platform::SetInterruptVector(platform::kKeyboardVector, &other_handler);
  keyboard::InstallKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &keyboard::KeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().OldKeyboardVector, &other_handler);
  keyboard::RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &other_handler);
}

TEST_F(KeyboardInstall, RestoreWhileNotInstalledChangesNothing) {
  keyboard::InitKeyboard();
  keyboard::RestoreKeyboard();
  platform::SetInterruptVector(platform::kKeyboardVector, &other_handler);
  const keyboard::KeyState before = keyboard::KeyboardState();
  keyboard::RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &other_handler);
  EXPECT_TRUE(keyboard::KeyboardState() == before);
}

TEST_F(KeyboardInstall, BeforeInitKeyboardInstallDoesNothingAndRestoreNeverPutsNull) {
  // KeyboardUnhooked is 0 after power-on, the same value as while installed, so InstallKeyboard
  // takes the handler for installed and does nothing. RestoreKeyboard then has no saved vector: it
  // leaves vector 9 alone and only sets the flag to 1.
  keyboard::InstallKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 0);

  keyboard::RestoreKeyboard();
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 1);
}

TEST_F(KeyboardInstall, KeyStateOutlivesRestoreAndLaterBytesGoToTheOldHandler) {
  keyboard::InitKeyboard();
  // Q and Esc go down and are not released before the handler is taken off.
  send({0x10, 0x01});
  keyboard::RestoreKeyboard();
  platform::SetInterruptVector(platform::kKeyboardVector, &other_handler);
  const keyboard::KeyState before = keyboard::KeyboardState();
  EXPECT_EQ(before.KeyMatrix[1][1], 1);
  EXPECT_EQ(before.EscDown, 1);

  // These are the breaks of Q and Esc. They reach other_handler, so both keys stay down in the key
  // state.
  send({0x90, 0x81});
  EXPECT_EQ(other_handler_runs, 2);
  EXPECT_TRUE(keyboard::KeyboardState() == before);
}

TEST_F(KeyboardInstall, AnyKeyDownIsTrueBeforeTheFirstKeyboardByte) {
  // 0 is not NoKey, and AnyKeyDown takes a LastKey other than NoKey for a key that is down, even
  // with no flag set.
  EXPECT_EQ(keyboard::KeyboardState().LastKey, 0);
  EXPECT_TRUE(keyboard::AnyKeyDown());
}

// A keyboard whose answers to the reset are held back: the interrupt controller
// still has an earlier keyboard interrupt in service.
TEST_F(KeyboardInstall, AnyKeyDownStaysTrueUntilTheResetAnswersArrive) {
  // Puts an interrupt in service before the reset, so that the answers FAh and AAh stay queued;
  // they are the two bytes counted below.
  platform::RaiseKeyboardIrq();
  keyboard::InitKeyboard();
  EXPECT_EQ(platform::PendingKeyboardBytes(), 2u);
  EXPECT_EQ(keyboard::KeyboardState().LastKey, 0);
  EXPECT_TRUE(keyboard::AnyKeyDown());

  // Ends the earlier interrupt, so the next AnyKeyDown finds the answers taken in and LastKey at
  // NoKey.
  platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
  EXPECT_FALSE(keyboard::AnyKeyDown());
  EXPECT_EQ(platform::PendingKeyboardBytes(), 0u);
  EXPECT_EQ(keyboard::KeyboardState().LastScan, platform::kKeyboardSelfTestPassed);
  EXPECT_EQ(keyboard::KeyboardState().LastKey, NoKey);
}

TEST_F(KeyboardInstall, AnyKeyDownDeliversWaitingBytesFirst) {
  keyboard::InitKeyboard();
  const std::uint8_t q_down[] = {0x10};
  // Queued but not delivered: it is left to AnyKeyDown to run the handler.
  platform::QueueKeyboardBytes(q_down);
  EXPECT_TRUE(keyboard::AnyKeyDown());
  EXPECT_EQ(platform::PendingKeyboardBytes(), 0u);
  EXPECT_EQ(keyboard::KeyboardState().LastKey, 'Q');
}

// Keys held at a restart are forgotten; the last byte's record stays until the
// next byte, held back here by an interrupt still in service.
TEST_F(KeyboardInstall, InitKeyboardClearsKeyFlagsButNotTheLastByte) {
  keyboard::InitKeyboard();
  // Sets every single-key flag, adds keypad 3 and Q for the pair and matrix flags, and ends with
  // F10, 44h, whose record is expected to survive.
  send({0x01, 0x0F, 0x1D, 0x38, 0x2A, 0x36, 0x39, 0x1C, 0x0E, 0x0C, 0x0D, 0x51, 0x10, 0x44});
  keyboard::RestoreKeyboard();

  // Holds back the new reset answers, which would otherwise overwrite LastKey and LastScan before
  // they can be checked.
  platform::RaiseKeyboardIrq();
  keyboard::InitKeyboard();
  const keyboard::KeyState& s = keyboard::KeyboardState();
  keyboard::KeyState expected;
  expected.LastKey = 0x44;
  expected.LastScan = 0x44;
  expected.SpecialKey = 1;
  // RestoreKeyboard had put the BIOS handler back, so the second InitKeyboard finds and saves it
  // again.
  expected.OldKeyboardVector = &platform::BiosKeyboardInterrupt;
  EXPECT_TRUE(s == expected);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &keyboard::KeyboardInterrupt);
}

// Programs run by the run time, with what they saw kept here.
platform::InterruptHandler vector_while_running = nullptr;

TEST(KeyboardProgramEnd, RunTimeErrorWhileInstalledGivesVector9Back) {
  platform::PowerOn({.heap_size = 4096});
  // Cleared so that a handler seen later must come from this run.
  vector_while_running = nullptr;
  const int exit_code = platform::RunProgram([] {
    support::InitExitChain();
    keyboard::InitKeyboard();
    vector_while_running = platform::GetInterruptVector(platform::kKeyboardVector);
    // More than the heap of 4096 bytes can give, so the program ends here with a run-time error.
    // RestoreKeyboard is not called in the program, so giving the vector back falls to the exit
    // chain.
    platform::HeapAlloc(65535);
  });
  EXPECT_EQ(exit_code, platform::kHeapOverflow);
  EXPECT_EQ(platform::LastRunError(), platform::kHeapOverflow);
  EXPECT_EQ(vector_while_running, &keyboard::KeyboardInterrupt);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
}

// After the intro's own RestoreKeyboard, the chain's call at program end finds
// nothing to do: a handler put on vector 9 in between stays.
TEST(KeyboardProgramEnd, NormalEndAfterRestoreLeavesVector9Alone) {
  platform::PowerOn();
  const int exit_code = platform::RunProgram([] {
    support::InitExitChain();
    keyboard::InitKeyboard();
    keyboard::RestoreKeyboard();
    platform::SetInterruptVector(platform::kKeyboardVector, &other_handler);
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &other_handler);
  // The chain has been emptied, so its entry for RestoreKeyboard was taken off at program end.
  EXPECT_EQ(support::ExitListHead(), nullptr);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 1);
}

// No room for the exit chain's entry: the program stops before the handler is
// installed or the keyboard reset, so vector 9 was never touched.
TEST(KeyboardProgramEnd, HeapExhaustedAtRegistrationStopsBeforeInstalling) {
  platform::PowerOn({.heap_size = 16});
  const int exit_code = platform::RunProgram([] {
    support::InitExitChain();
    keyboard::InitKeyboard();
  });
  EXPECT_EQ(exit_code, platform::kHeapOverflow);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(keyboard::KeyboardState().KeyboardUnhooked, 1);
  // Null shows that no old handler was saved, so InitKeyboard did not get as far as taking over
  // the vector.
  EXPECT_EQ(keyboard::KeyboardState().OldKeyboardVector, nullptr);
  // Each keyboard byte handled ends its interrupt once, so 0 means that no reset answer was
  // handled.
  EXPECT_EQ(platform::EndOfInterruptCount(), 0u);
}

}  // namespace
