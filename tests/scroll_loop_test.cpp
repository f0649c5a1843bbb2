#include "intro/scroll_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "intro/chunk_renderer.h"
#include "intro/program.h"
#include "keyboard/keyboard.h"
#include "platform/frame_clock.h"
#include "platform/heap.h"
#include "platform/interrupt_vectors.h"
#include "platform/text_console.h"
#include "platform/keyboard_controller.h"
#include "platform/run_time.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"
#include "intro_fixture.h"

namespace {

using testing_support::IntroMachine;

constexpr int kBandBytes = 32 * 320;

std::array<std::uint8_t, kBandBytes> band() {
  std::array<std::uint8_t, kBandBytes> b{};
  std::memcpy(b.data(), platform::FrameBuffer() + 25 * 320, kBandBytes);
  return b;
}

void press_esc() {
  const std::uint8_t esc[] = {0x01};
  platform::QueueKeyboardBytes(esc);
}

struct FrameRecord {
  std::int16_t scroll_x;
  bool same_band_as_before;
};

TEST(ScrollLoop, FrameArithmeticOfTwoPasses) {
  IntroMachine machine;
  constexpr std::uint32_t kFrames = 28886 + 29207 + 700;
  std::vector<FrameRecord> frames(kFrames + 1);
  std::array<std::uint8_t, kBandBytes> previous{};
  machine.host.on_frame = [&](std::uint32_t n) {
    const auto now = band();
    if (n >= 1) frames[n] = {intro::ScrollX(), now == previous};
    previous = now;
    if (n == kFrames) press_esc();
  };
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  ASSERT_EQ(platform::FramesDrawn(), kFrames);

  std::vector<std::uint32_t> pass_starts;
  std::vector<std::uint32_t> still_frames;
  for (std::uint32_t n = 1; n <= kFrames; ++n) {
    if (frames[n].scroll_x == 319) pass_starts.push_back(n);
    if (n > 1 && frames[n].same_band_as_before) still_frames.push_back(n);
  }
  // A pass of 89 chunks, then passes of 90: 638 + 88 * 321 and 638 + 89 * 321 frames.
  EXPECT_EQ(pass_starts, (std::vector<std::uint32_t>{1, 1 + 28886, 1 + 28886 + 29207}));

  // The band stands still for exactly one frame at every chunk change: the frame
  // after 638, then every 321 frames, and again 638 frames into each pass.
  std::vector<std::uint32_t> expected_still;
  for (std::uint32_t start : pass_starts) {
    for (std::uint32_t f = start + 638; f <= kFrames && f < start + 29207; f += 321) {
      if (start == 1 && f >= 1 + 28886) break;
      expected_still.push_back(f);
    }
  }
  // The test font's space cell is patterned, so no other frame stands still.
  EXPECT_EQ(still_frames, expected_still);
  EXPECT_EQ(frames[639].scroll_x, 2);
  EXPECT_EQ(frames[638].scroll_x, -318);
  EXPECT_FALSE(frames[640].same_band_as_before);
  EXPECT_FALSE(frames[700].same_band_as_before);
}

TEST(ScrollLoop, PaletteRunCyclesWithAPeriodOf56AndNothingElseChanges) {
  IntroMachine machine;
  platform::DacTable at_start{};
  std::vector<platform::DacTable> seen;
  machine.host.on_frame = [&](std::uint32_t n) {
    if (n == 0) at_start = platform::DacRegisters();
    if (n >= 1) seen.push_back(platform::DacRegisters());
    if (n == 120) press_esc();
  };
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  ASSERT_EQ(seen.size(), 120u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& dac = seen[i];
    EXPECT_TRUE(std::equal(dac.begin(), dac.begin() + 167 * 3, at_start.begin())) << i;
    EXPECT_TRUE(std::equal(dac.begin() + 223 * 3, dac.end(), at_start.begin() + 223 * 3)) << i;
    // After frame k the run has turned k places up: entry 167 + (j + k) % 56 holds
    // what entry 167 + j held.
    const std::size_t k = i + 1;
    for (int j = 0; j < 56; ++j) {
      const int to = 167 + static_cast<int>((j + k) % 56);
      EXPECT_EQ(dac[to * 3], at_start[(167 + j) * 3]) << k << " " << j;
    }
  }
  EXPECT_EQ(seen[55], at_start);
  EXPECT_NE(seen[0], at_start);
}

TEST(ScrollLoop, MemoryStaysTheSameAndChunksKeepTheirAddresses) {
  IntroMachine machine;
  std::uint32_t free_at_1000 = 0;
  bool grew = false;
  std::vector<const void*> chunk_addresses;
  machine.host.on_frame = [&](std::uint32_t n) {
    if (intro::ScrollX() == 2 || intro::ScrollX() == 319) {
      if (n >= 1) chunk_addresses.push_back(intro::CurrentChunk());
    }
    if (n == 1000) free_at_1000 = platform::HeapMemAvail();
    if (n > 1000 && platform::HeapMemAvail() != free_at_1000) grew = true;
    if (n == 60000) press_esc();
  };
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  EXPECT_FALSE(grew);
  ASSERT_GT(chunk_addresses.size(), 180u);
  EXPECT_TRUE(std::all_of(chunk_addresses.begin(), chunk_addresses.end(),
                          [&](const void* p) { return p == chunk_addresses.front(); }));
  EXPECT_EQ(platform::HeapCheck(), "");
}

// Holds a key from a chosen frame point on, and records the loop's state when it returns.
struct HeldKeyCase {
  const char* name;
  std::uint32_t press_at;  // frame point
  std::uint32_t frames_drawn;
  std::int16_t line_at_press;
};

TEST(ScrollLoop, AKeyHeldStopsDrawingAtOnceAndSkipsTheRestOfTheMessage) {
  const HeldKeyCase cases[] = {
      {"held at start", 0, 0, 0},
      {"during line 1", 10, 10, 1},
      {"during line 5", 638 + 321 * 20 + 5, 638 + 321 * 20 + 5, 5},
  };
  for (const HeldKeyCase& c : cases) {
    IntroMachine machine;
    std::int16_t line_at_press = 0;
    machine.host.on_frame = [&](std::uint32_t n) {
      if (n == c.press_at) {
        line_at_press = intro::MessageLine();
        const std::uint8_t a_down[] = {0x1E};
        platform::QueueKeyboardBytes(a_down);
      }
    };
    ASSERT_EQ(platform::RunProgram(&intro::Program), 0) << c.name;
    EXPECT_EQ(platform::FramesDrawn(), c.frames_drawn) << c.name;
    EXPECT_EQ(line_at_press, c.line_at_press) << c.name;
    // Held when the loop is entered: no chunk is rendered or allocated.
    if (c.press_at == 0) {
      EXPECT_EQ(intro::CurrentChunk(), nullptr);
    }
  }
}

TEST(ScrollLoop, DuringTheSkipEveryLaterLineIsRenderedOnceFromItsStart) {
  IntroMachine machine;
  std::int16_t line = 0;
  std::vector<std::uint8_t> last_chunk;
  machine.host.on_frame = [&](std::uint32_t n) {
    if (n == 638 + 321 * 20 + 5) {
      line = intro::MessageLine();
      const std::uint8_t a_down[] = {0x1E};
      platform::QueueKeyboardBytes(a_down);
    }
  };
  // Watch the loop leave: the chunk in hand when it returns is line 18's first ten
  // characters, the last one the skip rendered.
  platform::SetDeliveryPointObserver([&] {
    if (intro::CurrentChunk() != nullptr && intro::MessageLine() == 18 && intro::MessagePos() == 1) {
      const auto* px = intro::CurrentChunk()->pixels();
      last_chunk.assign(px, px + 320 * 32);
    }
  });
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  platform::SetDeliveryPointObserver(nullptr);
  EXPECT_EQ(line, 5);
  ASSERT_EQ(last_chunk.size(), 320u * 32u);
  const auto& text = intro::MessageTable()[17];
  for (int k = 0; k < 10; ++k) {
    std::uint16_t g = 0;
    intro::GlyphIndex(static_cast<std::uint8_t>(text.at(1 + k)), g);
    EXPECT_EQ(last_chunk[5 * 320 + 32 * k + 3], testing_support::GlyphPixel(g, 3, 5)) << k;
  }
}

TEST(ScrollLoop, AShortPressInTheFirstChunkRestartsDrawingAtColumnZero) {
  IntroMachine machine;
  int polls_after_press = -1;
  std::int16_t first_x_after = 1000;
  machine.host.on_frame = [&](std::uint32_t n) {
    if (n == 100) {
      const std::uint8_t a_down[] = {0x1E};
      platform::QueueKeyboardBytes(a_down);
      polls_after_press = 0;
    }
    if (n == 101) first_x_after = intro::ScrollX();
    if (n == 102) press_esc();
  };
  // Delivery points after the press: the frame point itself, then the poll after
  // the column step, then the poll at the chunk change; the key comes up just
  // before that one.
  platform::SetDeliveryPointObserver([&] {
    if (polls_after_press < 0) return;
    if (++polls_after_press == 3) {
      const std::uint8_t a_up[] = {0x9E};
      platform::QueueKeyboardBytes(a_up);
    }
  });
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  platform::SetDeliveryPointObserver(nullptr);
  EXPECT_EQ(first_x_after, 0);  // NextX had never been set
}

void heap_too_small_for_chunks() { intro::Program(); }

TEST(ScrollLoop, AHeapTooSmallForTheChunksStopsWith203AndGivesVector9Back) {
  // Room for the exit entry, the font and page 2, not for a chunk.
  IntroMachine machine(56 + 41 * 1032 + 64008 + 5000);
  machine.host.on_frame = [](std::uint32_t) { ADD_FAILURE() << "no frame should be drawn"; };
  EXPECT_EQ(platform::RunProgram(&heap_too_small_for_chunks), 203);
  EXPECT_EQ(platform::TextScreenRow(0), "Runtime error 203.");
  EXPECT_EQ(platform::GetInterruptVector(9), &platform::BiosKeyboardInterrupt);
  EXPECT_EQ(platform::BiosVideoMode(), 0x13);  // the video mode is not restored on that path
}

}  // namespace
