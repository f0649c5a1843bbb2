/*
 * Checks how queued bytes reach the handler on vector 9: they wait for a delivery point, come in
 * order, and the next one is held back until the handler ends the interrupt. The handlers share
 * g_seen and the depth counters, which SetUp resets after powering the machine on; a test then
 * installs its handler before it queues or delivers anything.
 */
#include "platform/keyboard_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/test_seam.h"

namespace {

std::vector<std::uint8_t> g_seen;
// The handler's nested delivery comes before its end of interrupt, so it must raise nothing. If it
// did, the handler would run inside itself and g_max_depth would reach 2.
int g_depth = 0;
int g_max_depth = 0;

// A handler that reads the byte, tries a nested delivery, then ends the interrupt.
void recording_handler() {
  ++g_depth;
  g_max_depth = std::max(g_max_depth, g_depth);
  g_seen.push_back(platform::In(platform::kKeyboardDataPort));
  platform::DeliverKeyboardBytes();
  platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
  --g_depth;
}

// Leaves the interrupt in service, so the test itself chooses when the next byte may come.
void handler_without_eoi() { g_seen.push_back(platform::In(platform::kKeyboardDataPort)); }

class KeyboardControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PowerOn();
    g_seen.clear();
    g_depth = g_max_depth = 0;
  }
};

TEST_F(KeyboardControllerTest, BytesArriveOnceInOrderOneAtATime) {
  platform::SetInterruptVector(9, &recording_handler);
  const std::uint8_t bytes[] = {0x1E, 0x9E, 0xE0, 0x48};
  platform::QueueKeyboardBytes(bytes);
  EXPECT_TRUE(g_seen.empty());  // nothing before a delivery point
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0x1E, 0x9E, 0xE0, 0x48}));
  EXPECT_EQ(g_max_depth, 1);
  // A second delivery finds the queue empty; a byte that had stayed in it would make a fifth
  // entry.
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_seen.size(), 4u);
}

TEST_F(KeyboardControllerTest, NoFurtherInterruptUntilTheHandlerEndsOne) {
  platform::SetInterruptVector(9, &handler_without_eoi);
  const std::uint8_t bytes[] = {0x10, 0x90};
  platform::QueueKeyboardBytes(bytes);
  platform::DeliverKeyboardBytes();
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_seen, std::vector<std::uint8_t>{0x10});
  EXPECT_TRUE(platform::KeyboardIrqInService());
  platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0x10, 0x90}));
}

TEST_F(KeyboardControllerTest, ResetCommandIsAnsweredWithAckThenSelfTestPassed) {
  platform::SetInterruptVector(9, &recording_handler);
  // The answers arrive during this write, with no delivery call from the test.
  platform::Out(platform::kKeyboardDataPort, platform::kKeyboardResetCommand);
  EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0xFA, 0xAA}));
  EXPECT_EQ(platform::In(platform::kKeyboardDataPort), 0xAA);  // the latch keeps the last byte
}

TEST_F(KeyboardControllerTest, TheSystemHandlerTakesEveryByte) {
  EXPECT_EQ(platform::GetInterruptVector(9), &platform::BiosKeyboardInterrupt);
  const std::uint8_t bytes[] = {0x01, 0x81, 0x1C};
  platform::QueueKeyboardBytes(bytes);
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(platform::PendingKeyboardBytes(), 0u);
  EXPECT_EQ(platform::EndOfInterruptCount(), 3u);
}

}  // namespace
