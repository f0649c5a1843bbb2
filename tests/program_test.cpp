// The whole program as the machine sees it: the order of its start-ups, what the
// screen, vector 9, the DAC and the heap hold at each thing the host is told, and
// the shutdown that puts the machine back.
#include "intro/program.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/cpu_detect.h"
#include "gfx/image_block.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "intro/chunk_renderer.h"
#include "intro/scroll_loop.h"
#include "intro_fixture.h"
#include "keyboard/keyboard.h"
#include "platform/heap.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

using testing_support::IntroMachine;

const std::byte* at(const void* p) { return static_cast<const std::byte*>(p); }

// What the machine holds at one moment of the run.
struct Moment {
  std::string event;
  std::uint8_t video_mode;
  bool program_on_vector9;
  int glyphs_loaded;
  const std::byte* heap_top;
  std::uint32_t heap_free;
  std::uint32_t heap_largest_free;
};

Moment now(const std::string& event) {
  int glyphs = 0;
  for (const gfx::ImageBlock* g : intro::GlyphTable()) glyphs += g != nullptr;
  return {event,
          platform::BiosVideoMode(),
          platform::GetInterruptVector(platform::kKeyboardVector) == &keyboard::KeyboardInterrupt,
          glyphs,
          at(platform::HeapTop()),
          platform::HeapMemAvail(),
          platform::HeapMaxAvail()};
}

struct RunCase {
  const char* what;
  std::uint32_t press_at;  // frame point at which A goes down and stays down
};

// GoogleTest finds its printer by this name.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }  // NOLINT(readability-identifier-naming)

class ProgramRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ProgramRun, StartsAndShutsDownInOrder) {
  IntroMachine machine;
  std::vector<Moment> moments;
  machine.host.on_event = [&](const std::string& event) { moments.push_back(now(event)); };

  // The keyboard's answer to its reset command comes at the first delivery point.
  bool first_point = true;
  Moment reset_answer{};
  std::uint8_t cpu_class_then = 0;
  std::uint16_t last_row_offset_then = 0;
  bool image_hook_then = false;
  platform::SetDeliveryPointObserver([&] {
    if (!first_point) return;
    first_point = false;
    reset_answer = now("reset answer");
    cpu_class_then = gfx::CpuClass();
    last_row_offset_then = gfx::RowOffset()[199];
    image_hook_then = gfx::ImageLoadHook() != nullptr;
  });

  std::vector<const std::byte*> glyphs_at_start;
  const std::byte* page2 = nullptr;
  bool dac_is_the_pictures = false;
  machine.host.on_frame = [&](std::uint32_t n) {
    if (n == 0) {
      moments.push_back(now("frame 0"));
      for (const gfx::ImageBlock* g : intro::GlyphTable()) glyphs_at_start.push_back(at(g));
      page2 = at(gfx::Page(2));
      dac_is_the_pictures = platform::DacRegisters() == gfx::CurrentPalette();
    }
    if (n == GetParam().press_at) {
      const std::uint8_t a_down[] = {0x1E};
      platform::QueueKeyboardBytes(a_down);
    }
  };
  const int exit_code = platform::RunProgram(&intro::Program);
  platform::SetDeliveryPointObserver(nullptr);
  ASSERT_EQ(exit_code, 0);

  std::vector<std::string> events;
  for (const Moment& m : moments) events.push_back(m.event);
  ASSERT_EQ(events, (std::vector<std::string>{"mode 13", "frame 0", "mode 03", "clear",
                                              "output " + std::string(intro::kClosingLine1.view()) + "\n",
                                              "output " + std::string(intro::kClosingLine2.view()) + "\n",
                                              "end 0"}));
  const Moment& graphics = moments[0];
  const Moment& loop_entered = moments[1];
  const Moment& text_again = moments[2];

  // The exit chain, the graphics module and then the keyboard start: when the
  // reset answer reaches the program's handler, the processor is identified and
  // the row table filled; nothing is loaded yet and the text screen is shown.
  EXPECT_TRUE(reset_answer.program_on_vector9);
  EXPECT_EQ(cpu_class_then, 6);  // the hosted 80486 in virtual-8086 mode
  EXPECT_EQ(last_row_offset_then, 199 * 320);
  EXPECT_TRUE(image_hook_then);
  EXPECT_EQ(reset_answer.video_mode, platform::kTextMode);
  EXPECT_EQ(reset_answer.glyphs_loaded, 0);

  // The font loads while the text screen is still shown, before mode 13h.
  EXPECT_EQ(graphics.glyphs_loaded, intro::kGlyphCount);
  EXPECT_TRUE(graphics.program_on_vector9);

  // When the loop is entered the heap holds, bottom to top, the exit chain's entry,
  // the 41 glyphs in load order and page 2, with nothing above page 2; the DAC
  // holds the picture's own colours.
  ASSERT_EQ(glyphs_at_start.size(), static_cast<std::size_t>(intro::kGlyphCount));
  ASSERT_NE(page2, nullptr);
  EXPECT_LT(reset_answer.heap_top, glyphs_at_start.front());
  for (std::size_t g = 1; g < glyphs_at_start.size(); ++g) EXPECT_LT(glyphs_at_start[g - 1], glyphs_at_start[g]) << g;
  EXPECT_LT(glyphs_at_start.back(), page2);
  EXPECT_GE(loop_entered.heap_top, page2 + gfx::kPageBytes);
  EXPECT_LT(loop_entered.heap_top, page2 + gfx::kPageBytes + 8);
  EXPECT_TRUE(dac_is_the_pictures);

  // Shutdown: vector 9 is given back before the video mode, and by then the chunk
  // and page 2 are back on the heap: nothing lies above the font, in one free piece.
  EXPECT_FALSE(text_again.program_on_vector9);
  EXPECT_EQ(platform::GetInterruptVector(platform::kKeyboardVector), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(text_again.heap_top, glyphs_at_start.back() + gfx::ImageSize(32, 32));
  EXPECT_EQ(text_again.heap_free, text_again.heap_largest_free);
  for (std::size_t i = 2; i < moments.size(); ++i) EXPECT_FALSE(moments[i].program_on_vector9) << moments[i].event;
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramRun,
                         ::testing::Values(RunCase{"AKeyAtFrame700", 700}, RunCase{"AKeyHeldAtTheStart", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
