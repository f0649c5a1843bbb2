/*
 * Checks that key events and ready-made set 1 bytes reach the keyboard in batches, one for each
 * frame point. Each test powers the machine on, puts the recording handler on vector 9 and feeds a
 * KeyPath. Deliver then hands the batch to the keyboard, and DeliverKeyboardBytes runs it through
 * vector 9 into g_delivered, so the two calls must come in that order before the recorded bytes
 * are compared.
 */
#include "hosts/shared/key_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "key_bytes.h"

namespace hosts {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing_support::g_delivered;
using testing_support::RecordKeyBytes;

constexpr std::uint16_t kA = 0x04;
constexpr std::uint16_t kB = 0x05;
constexpr std::uint16_t kPrintScreen = 0x46;
constexpr std::uint16_t kNotOnTheBoard = 0xF0;

struct Event {
  std::uint16_t usage;
  bool down;
  bool repeat = false;
};

// The events a host takes before one frame point, and what the keyboard gets at
// that frame point and at each one after it.
struct KeyPathCase {
  const char* what;
  std::vector<Event> events;
  std::vector<Bytes> per_point;
};

// A release whose press is in the same batch waits for the next frame point and holds back what
// follows it. With A and then B tapped, the points get 1Eh, then 9Eh 30h, then B0h, because B's
// own release has to wait once more.
TEST(KeyPath, DeliversEachBatchAtAFramePointHoldingTapsDownUntilTheNext) {
  const KeyPathCase cases[] = {
      {"a key held", {{kA, true}, {kA, true, true}}, {{0x1E, 0x1E}, {}}},
      {"a tap", {{kA, true}, {kA, false}}, {{0x1E}, {0x9E}, {}}},
      {"after a held release every later event waits too",
       {{kA, true}, {kA, false}, {kB, true}, {kB, false}},
       {{0x1E}, {0x9E, 0x30}, {0xB0}, {}}},
      {"a release of a key down from before goes at once", {{kA, false}, {kB, true}}, {{0x9E, 0x30}, {}}},
      {"Print Screen repeats nothing",
       {{kPrintScreen, true}, {kPrintScreen, true, true}},
       {{0xE0, 0x2A, 0xE0, 0x37}, {}}},
      {"keys not on the board are dropped", {{kNotOnTheBoard, true}, {kNotOnTheBoard, false}}, {{}, {}}},
  };
  for (const KeyPathCase& c : cases) {
    platform::PowerOn();
    RecordKeyBytes();
    KeyPath keys;
    for (const Event& e : c.events) {
      if (e.down) {
        keys.KeyDown(e.usage, e.repeat);
      } else {
        keys.KeyUp(e.usage);
      }
    }
    for (std::size_t point = 0; point < c.per_point.size(); ++point) {
      g_delivered.clear();
      keys.Deliver();
      platform::DeliverKeyboardBytes();
      EXPECT_EQ(g_delivered, c.per_point[point]) << c.what << ", frame point " << point;
    }
    EXPECT_FALSE(keys.Pending()) << c.what;
  }
}

TEST(KeyPath, EscapeGoesDownOnceAndNothingReleasesIt) {
  platform::PowerOn();
  RecordKeyBytes();
  KeyPath keys;
  // This press is still waiting when Escape comes, and is dropped: 1Eh never shows up.
  keys.KeyDown(kA, false);
  keys.PressEscape();
  keys.PressEscape();
  keys.Deliver();
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_delivered, Bytes{0x01});
  keys.KeyUp(0x29);  // Esc itself
  keys.KeyDown(kB, false);
  keys.Set1Bytes(Bytes{0x81});  // its break, from a terminal
  keys.PressEscape();
  keys.Deliver();
  platform::DeliverKeyboardBytes();
  // Nothing cleared g_delivered, so this 01h is still the one from the first delivery.
  EXPECT_EQ(g_delivered, Bytes{0x01});
}

TEST(KeyPath, BytesAlreadyInSet1GoAsTheyAreAtTheNextFramePoint) {
  platform::PowerOn();
  RecordKeyBytes();
  KeyPath keys;
  // A tap the terminal's decoder has already timed, then a key it holds down.
  keys.Set1Bytes(Bytes{0x1E, 0x9E});
  keys.Set1Bytes(Bytes{0x30});
  EXPECT_TRUE(keys.Pending());
  g_delivered.clear();
  platform::DeliverKeyboardBytes();
  EXPECT_EQ(g_delivered, Bytes{}) << "before the frame point";
  keys.Deliver();
  platform::DeliverKeyboardBytes();
  // Unlike a tap made with KeyDown and KeyUp, 1Eh and its break 9Eh go in one batch.
  EXPECT_EQ(g_delivered, (Bytes{0x1E, 0x9E, 0x30}));
  EXPECT_FALSE(keys.Pending());
}

}  // namespace
}  // namespace hosts
