/*
 * Tests video pages, the default palette and CPU detection on a simulated machine. Its state is
 * global, so the tests that use it begin with PowerOn, which also picks the heap size and CPU
 * model. InitGraphics comes next and InitPages after it, because the page calls work on what those
 * two set up. Results are read back from the machine itself: free heap, frame buffer bytes, BIOS
 * mode and DAC registers.
 */
#include "gfx/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "gfx/cpu_detect.h"
#include "gfx/default_palette.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

struct Entry {
  // Colour number 0 to 255; its three bytes start at index * 3 in the palette.
  int index;
  int r, g, b;
};

TEST(DefaultPalette, HoldsTheTextModeColoursAndItsOtherLevels) {
  // Entries from every run of sixteen, the text-mode colours among them.
  const Entry entries[] = {
      {0, 0, 0, 0},      {1, 0, 0, 42},     {6, 42, 21, 0},    {7, 42, 42, 42},   {8, 21, 21, 21},
      {9, 21, 21, 63},   {14, 63, 63, 21},  {15, 63, 63, 63},  {22, 35, 15, 0},   {27, 13, 53, 53},
      {31, 49, 49, 49},  {32, 8, 8, 8},     {43, 33, 63, 63},  {50, 0, 51, 0},    {62, 63, 63, 37},
      {77, 63, 39, 63},  {90, 40, 63, 40},  {102, 61, 41, 0},  {122, 50, 63, 51}, {131, 0, 18, 18},
      {134, 17, 0, 0},   {138, 1, 37, 1},   {150, 20, 0, 2},   {154, 5, 46, 4},   {165, 24, 0, 24},
      {167, 24, 24, 24}, {171, 4, 40, 40},  {182, 27, 7, 0},   {190, 40, 40, 0},  {202, 23, 53, 20},
      {205, 43, 0, 43},  {219, 7, 52, 51},  {222, 51, 51, 16}, {239, 9, 8, 8},    {250, 18, 63, 18},
      {254, 63, 63, 16}, {255, 63, 63, 63},
  };
  // Entry 6, for example, sits in bytes 18 to 20, which must hold 42, 21, 0.
  for (const Entry& e : entries) {
    EXPECT_EQ(gfx::DefaultPalette[e.index * 3], e.r) << e.index;
    EXPECT_EQ(gfx::DefaultPalette[e.index * 3 + 1], e.g) << e.index;
    EXPECT_EQ(gfx::DefaultPalette[e.index * 3 + 2], e.b) << e.index;
  }
  // DAC levels have six bits, so 63 is the brightest value an entry may hold.
  EXPECT_TRUE(std::all_of(gfx::DefaultPalette.begin(), gfx::DefaultPalette.end(), [](int v) { return v < 64; }));
  // The grey ramp in column 0 of rows 2 to 15 climbs by 4.
  for (int row = 2; row < 15; ++row) EXPECT_EQ(gfx::DefaultPalette[row * 48], 8 + (row - 2) * 4) << row;
}

class PagesTest : public ::testing::Test {
 protected:
  // InitPages is left to each test, since several check the state before it or the free heap
  // around it.
  void SetUp() override {
    platform::PowerOn();
    gfx::InitGraphics();
  }
};

TEST_F(PagesTest, InitPagesTwoMakesTheScreenAndOneClearedOffScreenPage) {
  const std::uint32_t before = platform::HeapMemAvail();
  // Marks a screen pixel so that the zero read back below proves InitPages cleared the screen too.
  platform::FrameBuffer()[5] = 9;
  gfx::InitPages(2);
  // Only page 2 costs heap: its 64000 bytes plus 8 more. Page 1 is the frame buffer itself.
  EXPECT_EQ(platform::HeapMemAvail(), before - 64008);
  EXPECT_EQ(gfx::PageCount(), 2);
  EXPECT_EQ(gfx::Page(1), platform::FrameBuffer());
  EXPECT_EQ(gfx::ActivePage(), platform::FrameBuffer());
  ASSERT_NE(gfx::Page(2), nullptr);
  EXPECT_TRUE(std::all_of(gfx::Page(2), gfx::Page(2) + 64000, [](int b) { return b == 0; }));
  EXPECT_EQ(platform::FrameBuffer()[5], 0);
  EXPECT_EQ(platform::BiosVideoMode(), 0x13);
  // The mode in force before the switch to 13h, kept for RestoreTextMode.
  EXPECT_EQ(gfx::SavedVideoMode(), 3);
  EXPECT_TRUE(std::equal(gfx::DefaultPalette.begin(), gfx::DefaultPalette.end(), platform::DacRegisters().begin()));
}

TEST_F(PagesTest, OneAndZeroPagesAllocateNothing) {
  const std::uint32_t before = platform::HeapMemAvail();
  gfx::InitPages(1);
  EXPECT_EQ(gfx::PageCount(), 1);
  gfx::InitPages(0);
  EXPECT_EQ(gfx::PageCount(), 0);
  EXPECT_EQ(gfx::Page(2), nullptr);
  EXPECT_EQ(platform::HeapMemAvail(), before);
}

TEST_F(PagesTest, RestoreTextModeFreesThePagesAndSetsTheSavedMode) {
  const std::uint32_t before = platform::HeapMemAvail();
  gfx::InitPages(3);
  // Makes a heap page active, so freeing it would leave ActivePage dangling unless it falls back
  // to page 1.
  gfx::SetActivePage(3);
  gfx::RestoreTextMode();
  EXPECT_EQ(platform::HeapMemAvail(), before);
  EXPECT_EQ(gfx::Page(2), nullptr);
  EXPECT_EQ(gfx::Page(3), nullptr);
  EXPECT_EQ(gfx::PageCount(), 1);
  EXPECT_EQ(gfx::ActivePage(), gfx::Page(1));  // a freed page never stays active
  EXPECT_EQ(platform::BiosVideoMode(), 3);
  gfx::RestoreTextMode();  // twice: frees nothing, sets the mode again
  EXPECT_EQ(platform::BiosVideoMode(), 3);
}

// The mode to restore is recorded by InitPages, not InitGraphics; until then it is 0, although the
// machine starts in mode 3.
TEST_F(PagesTest, RestoreTextModeWithoutInitPagesSetsModeZero) {
  gfx::RestoreTextMode();
  EXPECT_EQ(platform::BiosVideoMode(), 0);
}

TEST_F(PagesTest, APageTheHeapCouldNotGiveStaysAbsentAndIsRefused) {
  // Replaces the machine from SetUp. After page 2 takes 64008 bytes, 5992 remain, too few for page
  // 3.
  platform::PowerOn({.heap_size = 70000});
  gfx::InitGraphics();
  gfx::InitPages(3);  // room for page 2 only
  ASSERT_NE(gfx::Page(2), nullptr);
  EXPECT_EQ(gfx::Page(3), nullptr);
  gfx::SetActivePage(3);
  EXPECT_EQ(gfx::ActivePage(), gfx::Page(1));
  gfx::Page(2)[0] = 4;
  // An absent page is tried as target and as source; the 4 written above must survive both calls.
  gfx::CopyPage(2, 3);
  gfx::CopyPage(3, 2);
  EXPECT_EQ(gfx::Page(2)[0], 4);
  gfx::SetActivePage(9);
  gfx::SetActivePage(0);
  EXPECT_EQ(gfx::ActivePage(), gfx::Page(1));
  gfx::RestoreTextMode();
  // The whole heap is back, so the page that was never allocated did not upset the freeing.
  EXPECT_EQ(platform::HeapMemAvail(), 70000u);
}

TEST_F(PagesTest, InitPagesAboveEightIsRefused) {
  // The refusal comes before any change: no page is counted and the text mode stays.
  gfx::InitPages(9);
  EXPECT_EQ(gfx::PageCount(), 0);
  EXPECT_EQ(platform::BiosVideoMode(), 3);
}

TEST_F(PagesTest, CopyPageCopiesEveryByteAndLeavesAPageOnItselfAlone) {
  gfx::InitPages(2);
  // Since 31 is odd, any 256 neighbouring bytes all differ, so a copy displaced by a few bytes
  // shows.
  for (int i = 0; i < 64000; ++i) gfx::Page(1)[i] = static_cast<std::uint8_t>(i * 31 + 7);
  gfx::CopyPage(1, 2);
  EXPECT_TRUE(std::equal(gfx::Page(1), gfx::Page(1) + 64000, gfx::Page(2)));
  gfx::CopyPage(2, 2);
  EXPECT_TRUE(std::equal(gfx::Page(1), gfx::Page(1) + 64000, gfx::Page(2)));
}

TEST(Move32, MovesWholeFourByteUnitsOnly) {
  std::uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::uint8_t dst[12] = {};
  // 7 / 4 gives one whole unit: bytes 0 to 3 move, and the three left over are not copied.
  gfx::Move32(src, dst, 7);
  const std::uint8_t expected[12] = {1, 2, 3, 4};
  EXPECT_TRUE(std::equal(dst, dst + 12, expected));
}

struct CpuCase {
  platform::CpuModel model;
  std::uint16_t type;
  std::uint8_t cpu_class;
};

class DetectCpuTable : public ::testing::TestWithParam<CpuCase> {};

TEST_P(DetectCpuTable, TypeAndClassFollowTheProbes) {
  // The model must be set before InitGraphics, whose detection the getters below report.
  platform::PowerOn({.cpu = GetParam().model});
  gfx::InitGraphics();
  EXPECT_EQ(gfx::CpuType(), GetParam().type);
  EXPECT_EQ(gfx::CpuClass(), GetParam().cpu_class);
  // Probing again gives the same answer, so detection can be repeated.
  EXPECT_EQ(gfx::DetectCpu(), GetParam().type);
}

std::string cpu_case_name(const ::testing::TestParamInfo<CpuCase>& info) {
  constexpr std::array kNames = {"i8086",  "i80186",          "i80286", "i80286Protected",
                                 "i80386", "i80386Virtual86", "i80486", "i80486Virtual86"};
  // The type doubles as the index into the names; at() throws if a new case goes beyond 7.
  return kNames.at(info.param.type);
}

// The class is one less than the type, except that types 0 and 1 share class 0.
INSTANTIATE_TEST_SUITE_P(Models, DetectCpuTable,
                         ::testing::Values(CpuCase{platform::CpuModel::k8086, 0, 0},
                                           CpuCase{platform::CpuModel::k80186, 1, 0},
                                           CpuCase{platform::CpuModel::k80286, 2, 1},
                                           CpuCase{platform::CpuModel::k80286Protected, 3, 2},
                                           CpuCase{platform::CpuModel::k80386, 4, 3},
                                           CpuCase{platform::CpuModel::k80386Virtual86, 5, 4},
                                           CpuCase{platform::CpuModel::k80486, 6, 5},
                                           CpuCase{platform::CpuModel::k80486Virtual86, 7, 6}),
                         cpu_case_name);

TEST(DetectCpu, TheHostedPlatformIsA486InAProtectedEnvironment) {
  platform::PowerOn();
  // Type 7 is the 486 in virtual 86 mode. DetectCpu needs no InitGraphics before it.
  EXPECT_EQ(gfx::DetectCpu(), 7);
}

TEST(MovePage, BothMoveWidthsGiveTheSamePage) {
  // The default machine is type 7, so the other page tests never run as a 386.
  for (auto model : {platform::CpuModel::k80386, platform::CpuModel::k80486}) {
    platform::PowerOn({.cpu = model});
    gfx::InitGraphics();
    gfx::InitPages(2);
    // Mixing in the high byte makes each 256-byte block differ from the next: byte 0 is 0, byte
    // 256 is 1.
    for (int i = 0; i < 64000; ++i) gfx::Page(2)[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    gfx::CopyPage(2, 1);
    EXPECT_TRUE(std::equal(gfx::Page(1), gfx::Page(1) + 64000, gfx::Page(2)));
  }
}

}  // namespace
