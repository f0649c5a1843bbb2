#include "intro/scroll_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "intro/chunk_renderer.h"
#include "intro/program.h"
#include "keyboard/keyboard.h"
#include "platform/frame_clock.h"
#include "platform/heap.h"
#include "platform/interrupt_vectors.h"
#include "platform/test_seam.h"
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

// The chunk that RenderChunk makes of characters pos to pos + 9 of a line, in the
// fixture's font.
std::vector<std::uint8_t> chunk_of(int line, int pos) {
  std::vector<std::uint8_t> px(320 * 32);
  const auto& text = intro::MessageTable()[line - 1];
  for (int x = 0; x < 320; ++x) {
    std::uint16_t g = 0;
    intro::GlyphIndex(static_cast<std::uint8_t>(text.at(pos + x / 32)), g);
    for (int y = 0; y < 32; ++y) px[y * 320 + x] = testing_support::GlyphPixel(g, x % 32, y);
  }
  return px;
}

// Holds a key from a chosen frame point on, and records the loop's state when it
// returns. A key held during a line skips the rest of the message: each later
// line is rendered once from its start, so line 18's first ten characters are in
// hand at the end.
struct HeldKeyCase {
  const char* name;
  std::uint32_t press_at;  // frame point
  std::uint32_t frames_drawn;
  std::int16_t line_at_press;
  int line_in_hand;  // the chunk in hand when the loop returns: line and position, 0 for none
  int pos_in_hand;
};

TEST(ScrollLoop, AKeyHeldStopsDrawingAtOnceAndSkipsTheRestOfTheMessage) {
  // Chunk j >= 4 of the first pass renders line 2 + (j - 4) / 5 and starts at frame
  // 639 + 321 * (j - 1): chunk 85 is line 18's second.
  const HeldKeyCase cases[] = {
      {"held at start", 0, 0, 0, 0, 0},
      {"during line 1", 10, 10, 1, 18, 1},
      {"during line 5", 638 + 321 * 20 + 5, 638 + 321 * 20 + 5, 5, 18, 1},
      // The last line: the loop returns right after the current chunk change, with
      // the chunk that was coming in from the right.
      {"during line 18", 639 + 321 * 84 + 100, 639 + 321 * 84 + 100, 18, 18, 11},
  };
  for (const HeldKeyCase& c : cases) {
    IntroMachine machine;
    std::int16_t line_at_press = 0;
    bool pressed = false;
    std::vector<std::uint8_t> in_hand;
    machine.host.on_frame = [&](std::uint32_t n) {
      if (n == c.press_at) {
        line_at_press = intro::MessageLine();
        const std::uint8_t a_down[] = {0x1E};
        platform::QueueKeyboardBytes(a_down);
        pressed = true;
      }
    };
    // The last delivery point before the loop returns is its last poll.
    platform::SetDeliveryPointObserver([&] {
      if (!pressed) return;
      in_hand.clear();
      if (intro::CurrentChunk() != nullptr) {
        const auto* px = intro::CurrentChunk()->pixels();
        in_hand.assign(px, px + 320 * 32);
      }
    });
    ASSERT_EQ(platform::RunProgram(&intro::Program), 0) << c.name;
    platform::SetDeliveryPointObserver(nullptr);
    EXPECT_EQ(platform::FramesDrawn(), c.frames_drawn) << c.name;
    EXPECT_EQ(line_at_press, c.line_at_press) << c.name;
    if (c.line_in_hand == 0) {
      // Held when the loop is entered: no chunk is rendered or allocated.
      EXPECT_EQ(intro::CurrentChunk(), nullptr) << c.name;
      EXPECT_TRUE(in_hand.empty()) << c.name;
    } else {
      EXPECT_TRUE(in_hand == chunk_of(c.line_in_hand, c.pos_in_hand)) << c.name;
    }
  }
}

// A key that goes down at a frame point and comes up at the poll of the chunk
// change that it caused: drawing resumes with the next chunk at the column where
// the chunk before it was last drawn, 0 when it never was.
TEST(ScrollLoop, AShortPressResumesWhereTheNextChunkWasLastDrawn) {
  struct Case {
    std::uint32_t press_at;
    std::int16_t resumes_at;
  };
  const Case cases[] = {
      {100, 0},  // the first chunk, still coming in
      {320, 0},  // the first chunk filling the band: the next one has not been drawn yet
      {641, 2},  // the second chunk filling the band: the next was drawn at 2 the frame before it began
      {700, 261},
  };
  for (const Case& c : cases) {
    IntroMachine machine;
    int points_after_press = -1;
    std::int16_t first_x_after = 1000;
    machine.host.on_frame = [&](std::uint32_t n) {
      if (n == c.press_at) {
        const std::uint8_t a_down[] = {0x1E};
        platform::QueueKeyboardBytes(a_down);
        points_after_press = 0;
      }
      if (n == c.press_at + 1) first_x_after = intro::ScrollX();
      if (n == c.press_at + 2) press_esc();
    };
    // Delivery points after the press: the frame point itself, then the poll after
    // the column step, then the poll at the chunk change; the key comes up just
    // before that one.
    platform::SetDeliveryPointObserver([&] {
      if (points_after_press < 0) return;
      if (++points_after_press == 3) {
        const std::uint8_t a_up[] = {0x9E};
        platform::QueueKeyboardBytes(a_up);
      }
    });
    ASSERT_EQ(platform::RunProgram(&intro::Program), 0) << c.press_at;
    platform::SetDeliveryPointObserver(nullptr);
    EXPECT_EQ(platform::FramesDrawn(), c.press_at + 2) << c.press_at;
    EXPECT_EQ(first_x_after, c.resumes_at) << c.press_at;
  }
}

// Each poll of the key is a delivery point, where a key can come in: before every
// frame, after every column step except the chunk's last, and at every chunk
// change, also at the end of a line; at the end of a pass the loop asks once more,
// and again as the new pass starts.
TEST(ScrollLoop, BetweenTwoFramesTheKeyIsAskedForTwiceAndFourTimesAcrossThePassWrap) {
  IntroMachine machine;
  constexpr std::uint32_t kFirstOfPass2 = 28886 + 1;
  constexpr std::uint32_t kFrames = kFirstOfPass2 + 10;
  std::vector<int> polls_after(kFrames + 1, 0);  // polls between frame point n and n + 1
  bool frame_point = false;
  std::int64_t last_point = -1;
  machine.host.on_frame = [&](std::uint32_t n) {
    frame_point = true;
    last_point = n;
    if (n == kFrames) press_esc();
  };
  platform::SetDeliveryPointObserver([&] {
    if (frame_point) {
      frame_point = false;  // the frame point's own delivery
    } else if (last_point >= 0) {
      ++polls_after[static_cast<std::size_t>(last_point)];
    }
  });
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  platform::SetDeliveryPointObserver(nullptr);
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    EXPECT_EQ(polls_after[n], n == kFirstOfPass2 - 1 ? 4 : 2) << "after frame point " << n;
  }
}

// At frame 161 of a chunk that began at column 2 (or frame 478 of one that began
// at 319) the chunk's left edge is at column -159, so the one after it begins at
// column 161, mid-band. At the chunks where one line ends and the next begins, the
// band shows 320 consecutive columns of the continuous text.
TEST(ScrollLoop, EveryLineFollowsThePreviousWithoutAGap) {
  IntroMachine machine;
  std::string text;
  for (const auto& line : intro::MessageTable()) text += line.view();
  struct Junction {
    std::uint32_t frame;
    int first_char;  // in the 900-character text, of the chunk at column -159
  };
  std::vector<Junction> junctions;
  // The first pass: chunk j >= 1 shows characters 10j on and begins at frame
  // 639 + 321 (j - 1); line n ends with chunk 5n - 1.
  for (int n = 1; n <= 17; ++n) {
    const int j = 5 * n - 1;
    junctions.push_back({static_cast<std::uint32_t>(639 + 321 * (j - 1) + 161), 10 * j});
  }
  // The second pass opens with the last ten characters, then line 1.
  junctions.push_back({28886 + 1 + 478, 890});
  std::vector<std::array<std::uint8_t, kBandBytes>> seen;
  machine.host.on_frame = [&](std::uint32_t n) {
    for (const Junction& j : junctions) {
      if (j.frame == n) seen.push_back(band());
    }
    if (n == junctions.back().frame) press_esc();
  };
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  ASSERT_EQ(seen.size(), junctions.size());
  for (std::size_t i = 0; i < junctions.size(); ++i) {
    std::array<std::uint8_t, kBandBytes> want{};
    for (int x = 0; x < 320; ++x) {
      const int column = x + 159;  // of the text from first_char on
      std::uint16_t g = 0;
      intro::GlyphIndex(static_cast<std::uint8_t>(text[(junctions[i].first_char + column / 32) % 900]), g);
      for (int y = 0; y < 32; ++y) want[y * 320 + x] = testing_support::GlyphPixel(g, column % 32, y);
    }
    EXPECT_TRUE(seen[i] == want) << "junction " << i + 1 << " at frame " << junctions[i].frame;
  }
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
