#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

TEST(VgaDac, ExpandsEveryLevelByBitReplication) {
  for (int v = 0; v < 64; ++v) {
    const int expected = v * 4 + v / 16;  // the top two bits repeated below
    EXPECT_EQ(platform::ExpandDacLevel(static_cast<std::uint8_t>(v)), expected) << v;
  }
  EXPECT_EQ(platform::ExpandDacLevel(63), 255);
}

TEST(VgaDac, PortWritesAutoIncrementAndKeepSixBits) {
  platform::PowerOn();
  platform::Out(platform::kDacWriteIndexPort, 254);
  const std::uint8_t values[] = {1, 2, 3, 0xFF, 0x40, 0x7F, 9};
  for (std::uint8_t v : values) platform::Out(platform::kDacDataPort, v);
  const auto& dac = platform::DacRegisters();
  EXPECT_EQ(dac[254 * 3 + 0], 1);
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 0], 63);
  EXPECT_EQ(dac[255 * 3 + 1], 0);
  EXPECT_EQ(dac[255 * 3 + 2], 63);
  EXPECT_EQ(dac[0], 9);  // the index wrapped from 255 to 0
  platform::Out(platform::kDacReadIndexPort, 255);
  EXPECT_EQ(platform::In(platform::kDacDataPort), 63);
}

TEST(VgaDac, BurstWritesMatchSingleWrites) {
  std::uint8_t bytes[770];
  for (int i = 0; i < 770; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  for (int start : {0, 1, 2}) {
    platform::PowerOn();
    platform::Out(platform::kDacWriteIndexPort, 3);
    for (int i = 0; i < start; ++i) platform::Out(platform::kDacDataPort, 0x11);
    for (std::uint8_t b : bytes) platform::Out(platform::kDacDataPort, b);
    const platform::DacTable single = platform::DacRegisters();

    platform::PowerOn();
    platform::Out(platform::kDacWriteIndexPort, 3);
    for (int i = 0; i < start; ++i) platform::Out(platform::kDacDataPort, 0x11);
    platform::OutString(platform::kDacDataPort, bytes, sizeof bytes);
    EXPECT_EQ(platform::DacRegisters(), single) << start;
  }
}

// The hosts redraw on a new generation only, so a burst that changes any one level
// must be seen, wherever in the burst it lies, and a burst that changes none (the
// bits above the six kept included) must not.
TEST(VgaDac, BurstChangesAnyLevelAndOnlyThenMovesTheGeneration) {
  // i * 7 repeats every 256 bytes, so from register 0 the two bytes past the wrap
  // write register 0 again with what it first got: the burst repeated is no change.
  std::uint8_t bytes[770];
  for (int i = 0; i < 770; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  for (const int first : {0, 3}) {
    platform::PowerOn();
    platform::Out(platform::kDacWriteIndexPort, static_cast<std::uint8_t>(first));
    platform::OutString(platform::kDacDataPort, bytes, sizeof bytes);
    for (int at = 0; at < 770; ++at) {
      std::uint8_t same[770];
      std::memcpy(same, bytes, sizeof same);
      same[at] ^= 0xC0;
      std::uint32_t before = platform::DacGeneration();
      platform::Out(platform::kDacWriteIndexPort, static_cast<std::uint8_t>(first));
      platform::OutString(platform::kDacDataPort, same, sizeof same);
      EXPECT_EQ(platform::DacGeneration(), before) << first << " " << at;

      std::uint8_t changed[770];
      std::memcpy(changed, bytes, sizeof changed);
      changed[at] ^= 0x01;
      before = platform::DacGeneration();
      platform::Out(platform::kDacWriteIndexPort, static_cast<std::uint8_t>(first));
      platform::OutString(platform::kDacDataPort, changed, sizeof changed);
      EXPECT_NE(platform::DacGeneration(), before) << first << " " << at;
      platform::Out(platform::kDacWriteIndexPort, static_cast<std::uint8_t>(first));
      platform::OutString(platform::kDacDataPort, bytes, sizeof bytes);
    }
  }
}

TEST(VideoBios, ModeChangesClearTheirScreens) {
  platform::PowerOn();
  EXPECT_EQ(platform::BiosVideoMode(), 3);
  platform::ConsoleWriteLine("left by DOS");
  platform::FrameBuffer()[100] = 7;
  platform::SetVideoMode(0x13);
  EXPECT_EQ(platform::BiosVideoMode(), 0x13);
  EXPECT_EQ(platform::FrameBuffer()[100], 0);
  platform::SetVideoMode(0x42);  // no such mode here: ignored
  EXPECT_EQ(platform::BiosVideoMode(), 0x13);
  platform::SetVideoMode(3);
  EXPECT_EQ(platform::TextScreenRow(0), "");
  EXPECT_EQ(platform::TextScreenCursor().row, 0);
}

TEST(TextConsole, LinesGoOnTheScreenAndScrollAtTheBottom) {
  platform::PowerOn();
  testing::internal::CaptureStdout();
  platform::ConsoleClear();
  platform::ConsoleWriteLine("one");
  platform::ConsoleWriteLine("two");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");  // no clear codes: not a terminal
  EXPECT_EQ(platform::TextScreenRow(1), "two");
  EXPECT_EQ(platform::TextScreenCursor().row, 2);
  EXPECT_EQ(platform::TextScreenCursor().column, 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 30; ++i) platform::ConsoleWriteLine(std::to_string(i));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(platform::TextScreenRow(0), "6");
  EXPECT_EQ(platform::TextScreenRow(23), "29");
  EXPECT_EQ(platform::TextScreenCursor().row, 24);
}

}  // namespace
