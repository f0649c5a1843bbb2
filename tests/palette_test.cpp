#include "gfx/palette.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/vga_dac.h"

namespace gfx {
namespace {

// Every entry distinct in all three bytes, so any misplaced entry or byte shows.
Palette numbered() {
  Palette p{};
  for (int k = 0; k < 256; ++k) {
    p[3 * k] = static_cast<std::uint8_t>(k);
    p[3 * k + 1] = static_cast<std::uint8_t>(255 - k);
    p[3 * k + 2] = static_cast<std::uint8_t>(k ^ 0x5A);
  }
  return p;
}

// Which original entry entry e holds after one turn of the run [low, high].
int source(int e, int low, int high, bool upward) {
  if (e < low || e > high) return e;
  if (upward) return e == low ? high : e - 1;
  return e == high ? low : e + 1;
}

struct Rotation {
  std::uint8_t first;
  std::int16_t count;
  bool upward;
  int low, high;  // the run actually turned; high < low for none
};

const Rotation kRotations[] = {
    {167, 56, true, 167, 222},  {167, 56, false, 167, 222}, {250, 10, true, 250, 255},
    {250, 10, false, 250, 255}, {0, 256, true, 0, 255},     {0, 256, false, 0, 255},
    {0, 2, true, 0, 1},         {254, 2, false, 254, 255},  {200, 32767, true, 200, 255},
    {0, 32767, false, 0, 255},  {10, 1, true, 1, 0},        {255, 1, false, 1, 0},
    {255, 2, true, 1, 0},       {40, 0, true, 1, 0},        {40, -1, false, 1, 0},
    {255, -32768, true, 1, 0},  {0, 0, false, 1, 0},
};

TEST(RotatePalette, TurnsOnlyTheRun) {
  const Palette start = numbered();
  for (const Rotation& r : kRotations) {
    Palette p = start;
    RotatePalette(p, r.first, r.count, r.upward);
    for (int e = 0; e < 256; ++e) {
      const int from = source(e, r.low, r.high, r.upward);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(p[3 * e + c], start[3 * from + c])
            << "first " << int{r.first} << " count " << r.count << (r.upward ? " up" : " down") << ": entry " << e;
      }
    }
  }
}

TEST(RotatePalette, FullTurnsAndReversalsGiveThePaletteBack) {
  const Palette start = numbered();
  for (const Rotation& r : kRotations) {
    const int n = r.high - r.low + 1;
    if (n <= 1) continue;
    Palette p = start;
    for (int k = 0; k < n; ++k) {
      RotatePalette(p, r.first, r.count, r.upward);
      if (k + 1 < n) {
        ASSERT_NE(p, start) << "first " << int{r.first} << " after " << k + 1 << " turns";
      }
    }
    EXPECT_EQ(p, start) << "first " << int{r.first} << " count " << r.count;
    RotatePalette(p, r.first, r.count, true);
    RotatePalette(p, r.first, r.count, false);
    EXPECT_EQ(p, start) << "up then down, first " << int{r.first};
  }
}

TEST(Palette, CurrentPaletteStartsBlack) {
  platform::PowerOn();
  CurrentPalette()[100] = 9;
  platform::PowerOn();
  EXPECT_EQ(CurrentPalette(), Palette{});
}

Palette six_bit() {
  Palette p{};
  for (int k = 0; k < 768; ++k) p[k] = static_cast<std::uint8_t>((k * 29 + k / 3) % 64);
  return p;
}

TEST(SetPalette, LoadsEveryDacRegister) {
  platform::PowerOn();
  const Palette p = six_bit();
  // A write index left in the middle of a register: the load must select entry 0
  // itself.
  platform::Out(platform::kDacWriteIndexPort, 77);
  platform::Out(platform::kDacDataPort, 1);
  SetPalette(p);
  const platform::DacTable& dac = platform::DacRegisters();
  for (int k = 0; k < 256; ++k) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dac[3 * k + c], p[3 * k + c]) << "entry " << k;
  }
  // 768 bytes, a whole number of registers: the index has wrapped round to 0.
  EXPECT_EQ(platform::In(platform::kDacWriteIndexPort), 0);
}

TEST(SetPalette, TouchesNoOtherDacPort) {
  platform::PowerOn();
  platform::Out(platform::kDacPelMaskPort, 0x3F);
  // Read position: entry 40, its red already read.
  platform::Out(platform::kDacReadIndexPort, 40);
  platform::In(platform::kDacDataPort);
  const Palette p = six_bit();
  SetPalette(p);
  EXPECT_EQ(platform::In(platform::kDacPelMaskPort), 0x3F);
  EXPECT_EQ(platform::In(platform::kDacDataPort), p[3 * 40 + 1]);
  EXPECT_EQ(platform::In(platform::kDacDataPort), p[3 * 40 + 2]);
  EXPECT_EQ(platform::In(platform::kDacDataPort), p[3 * 41]);
}

}  // namespace
}  // namespace gfx
