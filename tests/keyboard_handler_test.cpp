// The keyboard handler fed the way the PC feeds it: bytes queued with the keyboard
// controller and delivered through vector 9.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/keyboard.h"
#include "keyboard/test_seam.h"
#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/test_seam.h"
#include "support/exit_chain.h"

namespace {

using keyboard::KeyState;
using keyboard::NoKey;
using Bytes = std::vector<std::uint8_t>;

// A fresh PC with the keyboard started: the reset answers FAh and AAh have run
// through the handler.
void start_keyboard() {
  // PowerOn comes first because the other two calls build on a fresh machine. The exit chain must
  // be ready before InitKeyboard, which registers RestoreKeyboard with it.
  platform::PowerOn();
  support::InitExitChain();
  keyboard::InitKeyboard();
}

// Queueing only leaves the bytes with the controller; delivering them runs the handler on vector
// 9. The key state has taken in the whole sequence on return, as long as no earlier keyboard
// interrupt is still in service.
void send(const Bytes& bytes) {
  platform::QueueKeyboardBytes(bytes);
  platform::DeliverKeyboardBytes();
}

// The state right after start-up: AAh was the last byte, and nothing is down.
KeyState start_state() {
  KeyState s;
  // AAh is also the break code of the left Shift, 2Ah with bit 7 set, so the handler treats the
  // self-test answer as a release. That is why it leaves NoKey and no flag set.
  s.LastScan = 0xAA;
  s.LastKey = NoKey;
  s.OldKeyboardVector = &platform::BiosKeyboardInterrupt;
  return s;
}

// Each member of the key state where the two differ, one per line; empty when equal.
std::string diff(const KeyState& actual, const KeyState& expected) {
  // Members are passed as int, so byte values print as numbers and not as characters. Comparing
  // the text with an empty string makes a failing test name the members that are wrong.
  std::ostringstream out;
  auto item = [&out](const std::string& name, int a, int e) {
    if (a != e) out << name << ": " << a << ", expected " << e << "\n";
  };
  item("LastKey", actual.LastKey, expected.LastKey);
  item("LastScan", actual.LastScan, expected.LastScan);
  item("SpecialKey", actual.SpecialKey, expected.SpecialKey);
  // The bounds come from the arrays themselves, so the entries with index 0 are compared too.
  for (std::size_t q = 0; q < actual.KeyMatrix.size(); ++q) {
    for (std::size_t c = 0; c < actual.KeyMatrix[q].size(); ++c) {
      item("KeyMatrix[" + std::to_string(q) + "][" + std::to_string(c) + "]", actual.KeyMatrix[q][c],
           expected.KeyMatrix[q][c]);
    }
  }
  for (std::size_t n = 0; n < actual.PairDown.size(); ++n) {
    for (std::size_t m = 0; m < actual.PairDown[n].size(); ++m) {
      item("PairDown[" + std::to_string(n) + "][" + std::to_string(m) + "]", actual.PairDown[n][m],
           expected.PairDown[n][m]);
    }
  }
  item("SpaceDown", actual.SpaceDown, expected.SpaceDown);
  item("EscDown", actual.EscDown, expected.EscDown);
  item("EnterDown", actual.EnterDown, expected.EnterDown);
  item("BackspaceDown", actual.BackspaceDown, expected.BackspaceDown);
  item("TabDown", actual.TabDown, expected.TabDown);
  item("LeftShiftDown", actual.LeftShiftDown, expected.LeftShiftDown);
  item("RightShiftDown", actual.RightShiftDown, expected.RightShiftDown);
  item("CtrlDown", actual.CtrlDown, expected.CtrlDown);
  item("AltDown", actual.AltDown, expected.AltDown);
  item("MinusDown", actual.MinusDown, expected.MinusDown);
  item("PlusDown", actual.PlusDown, expected.PlusDown);
  item("KeyboardUnhooked", actual.KeyboardUnhooked, expected.KeyboardUnhooked);
  if (actual.OldKeyboardVector != expected.OldKeyboardVector) out << "OldKeyboardVector differs\n";
  return out.str();
}

// The flags of the key state, by name, for the sweeps over every byte value.
std::vector<std::pair<std::string, int>> flags(const KeyState& s) {
  // The loops start at 0 and include the upper bound, so a stray write to an entry 0 shows up as a
  // change. LastKey, LastScan and SpecialKey are left out, because they follow the latest byte and
  // not which keys are held.
  std::vector<std::pair<std::string, int>> flags;
  for (int q = 0; q <= keyboard::kRowCount; ++q) {
    for (int c = 0; c <= keyboard::kColumnCount; ++c) {
      flags.emplace_back("KeyMatrix[" + std::to_string(q) + "][" + std::to_string(c) + "]", s.KeyMatrix[q][c]);
    }
  }
  for (int n = 0; n <= keyboard::kPairCount; ++n) {
    for (int m = 0; m <= keyboard::kPairMembers; ++m) {
      flags.emplace_back("PairDown[" + std::to_string(n) + "][" + std::to_string(m) + "]", s.PairDown[n][m]);
    }
  }
  flags.emplace_back("SpaceDown", s.SpaceDown);
  flags.emplace_back("EscDown", s.EscDown);
  flags.emplace_back("EnterDown", s.EnterDown);
  flags.emplace_back("BackspaceDown", s.BackspaceDown);
  flags.emplace_back("TabDown", s.TabDown);
  flags.emplace_back("LeftShiftDown", s.LeftShiftDown);
  flags.emplace_back("RightShiftDown", s.RightShiftDown);
  flags.emplace_back("CtrlDown", s.CtrlDown);
  flags.emplace_back("AltDown", s.AltDown);
  flags.emplace_back("MinusDown", s.MinusDown);
  flags.emplace_back("PlusDown", s.PlusDown);
  return flags;
}

// Names of the flags that differ between the two states.
std::set<std::string> changed_flags(const KeyState& before, const KeyState& after) {
  std::set<std::string> changed;
  // Both lists are built by flags(), which adds the names in a fixed order. Equal positions
  // therefore hold the same flag, and one index serves both lists.
  const auto a = flags(before);
  const auto b = flags(after);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].second != b[i].second) changed.insert(a[i].first);
  }
  return changed;
}

// A byte sequence from the keyboard and what it leaves: the changes from the
// start-up state (LastScan is always the last byte) and AnyKeyDown's answer.
struct ByteCase {
  const char* name;
  Bytes bytes;
  // Turns the start-up state into the expected one, so a row names only what differs. An empty
  // body means the bytes leave nothing behind but LastScan.
  void (*change)(KeyState&);
  // A held Esc, Space or Enter still counts after Caps Lock, through its own flag. A held letter
  // or equals key does not: 0Dh 3Ah leaves PlusDown at 1, but LastKey is back at NoKey and the
  // answer is false.
  bool any_key_down;
};

// LastKey holds a character for letters, digits and signs, but the make code for F1 (3Bh) or
// keypad 3 (51h). Two keys can share a flag, which keeps no count, so the first release clears it:
// 1Dh, E0h 1Dh, E0h 9Dh ends with CtrlDown 0 while the left key is still held. The prefix E0h is
// handled as a byte of its own and changes no flag. In the Pause sequence 1Dh sets CtrlDown and
// 9Dh clears it again.
const ByteCase kByteCases[] = {
    {"QDown", {0x10}, [](KeyState& s) { s.LastKey = 'Q'; s.SpecialKey = 1; s.KeyMatrix[1][1] = 1; s.PairDown[7][1] = 1; }, true},
    {"QDownUp", {0x10, 0x90}, [](KeyState&) {}, false},
    {"QRepeated", {0x10, 0x10}, [](KeyState& s) { s.LastKey = 'Q'; s.SpecialKey = 1; s.KeyMatrix[1][1] = 1; s.PairDown[7][1] = 1; }, true},
    {"PDown", {0x19}, [](KeyState& s) { s.LastKey = 'P'; s.KeyMatrix[1][10] = 1; }, true},
    {"SemicolonDown", {0x27}, [](KeyState& s) { s.LastKey = ';'; s.KeyMatrix[2][10] = 1; }, true},
    {"XDown", {0x2D}, [](KeyState& s) { s.LastKey = 'X'; s.SpecialKey = 1; s.KeyMatrix[3][2] = 1; s.PairDown[2][1] = 1; }, true},
    {"SlashDown", {0x35}, [](KeyState& s) { s.LastKey = '/'; s.KeyMatrix[3][10] = 1; }, true},
    {"Keypad3Down", {0x51}, [](KeyState& s) { s.LastKey = 0x51; s.SpecialKey = 1; s.PairDown[3][2] = 1; }, true},
    {"Keypad3DownUp", {0x51, 0xD1}, [](KeyState&) {}, false},
    {"F1Down", {0x3B}, [](KeyState& s) { s.LastKey = 0x3B; s.SpecialKey = 1; s.KeyMatrix[5][1] = 1; }, true},
    {"F10Down", {0x44}, [](KeyState& s) { s.LastKey = 0x44; s.SpecialKey = 1; s.KeyMatrix[5][10] = 1; }, true},
    {"ZeroDown", {0x0B}, [](KeyState& s) { s.LastKey = '0'; s.KeyMatrix[4][10] = 1; }, true},
    {"FiveDown", {0x06}, [](KeyState& s) { s.LastKey = '5'; s.KeyMatrix[4][5] = 1; }, true},
    {"EqualsHeld", {0x0D}, [](KeyState& s) { s.LastKey = '+'; s.PlusDown = 1; }, true},
    {"EqualsHeldThenCapsLock", {0x0D, 0x3A}, [](KeyState& s) { s.PlusDown = 1; }, false},
    {"EqualsUp", {0x0D, 0x3A, 0x8D}, [](KeyState&) {}, false},
    {"KeypadPlusReleasesSharedFlag", {0x0D, 0x4E, 0xCE}, [](KeyState&) {}, false},
    {"MinusHeld", {0x0C}, [](KeyState& s) { s.LastKey = '-'; s.MinusDown = 1; }, true},
    {"KeypadMinusHeld", {0x4A}, [](KeyState& s) { s.LastKey = '-'; s.MinusDown = 1; }, true},
    {"KeypadMinusReleasesSharedFlag", {0x0C, 0x4A, 0xCA}, [](KeyState&) {}, false},
    {"EscHeld", {0x01}, [](KeyState& s) { s.EscDown = 1; }, true},
    {"EscHeldThenCapsLock", {0x01, 0x3A}, [](KeyState& s) { s.EscDown = 1; }, true},
    {"EscUp", {0x01, 0x81}, [](KeyState&) {}, false},
    {"TabHeld", {0x0F}, [](KeyState& s) { s.TabDown = 1; }, true},
    {"SpaceHeldThenCapsLock", {0x39, 0x3A}, [](KeyState& s) { s.SpaceDown = 1; }, true},
    {"SpaceDown", {0x39}, [](KeyState& s) { s.LastKey = ' '; s.SpaceDown = 1; }, true},
    {"EnterDown", {0x1C}, [](KeyState& s) { s.LastKey = 0x0D; s.EnterDown = 1; }, true},
    {"EnterHeldThenCapsLock", {0x1C, 0x3A}, [](KeyState& s) { s.EnterDown = 1; }, true},
    {"BackspaceDown", {0x0E}, [](KeyState& s) { s.LastKey = 0x08; s.BackspaceDown = 1; }, true},
    {"BackspaceUp", {0x0E, 0x8E}, [](KeyState&) {}, false},
    {"LetterHeldThenCapsLock", {0x1E, 0x3A}, [](KeyState& s) { s.KeyMatrix[2][1] = 1; s.PairDown[4][1] = 1; }, false},
    {"LetterRepeatsAfterCapsLock", {0x1E, 0x3A, 0x1E}, [](KeyState& s) { s.LastKey = 'A'; s.SpecialKey = 1; s.KeyMatrix[2][1] = 1; s.PairDown[4][1] = 1; }, true},
    {"GreyUpPrefix", {0xE0}, [](KeyState&) {}, false},
    {"GreyUp", {0xE0, 0x48}, [](KeyState& s) { s.LastKey = 0x48; s.SpecialKey = 1; s.PairDown[8][2] = 1; }, true},
    {"GreyUpReleased", {0xE0, 0x48, 0xE0, 0xC8}, [](KeyState&) {}, false},
    {"LeftCtrlHeld", {0x1D}, [](KeyState& s) { s.CtrlDown = 1; }, true},
    {"RightCtrlHeld", {0xE0, 0x1D}, [](KeyState& s) { s.CtrlDown = 1; }, true},
    {"RightCtrlUpWhileLeftHeld", {0x1D, 0xE0, 0x1D, 0xE0, 0x9D}, [](KeyState&) {}, false},
    {"LeftCtrlUpWhileRightHeld", {0xE0, 0x1D, 0x1D, 0x9D}, [](KeyState&) {}, false},
    {"LeftAltHeld", {0x38}, [](KeyState& s) { s.AltDown = 1; }, true},
    {"RightAltUpWhileLeftHeld", {0x38, 0xE0, 0x38, 0xE0, 0xB8}, [](KeyState&) {}, false},
    {"LeftShiftHeld", {0x2A}, [](KeyState& s) { s.LeftShiftDown = 1; }, true},
    {"RightShiftHeld", {0x36}, [](KeyState& s) { s.RightShiftDown = 1; }, true},
    {"SelfTestPassClearsLeftShift", {0x2A, 0xAA}, [](KeyState&) {}, false},
    {"KeyboardAck", {0x10, 0xFA}, [](KeyState& s) { s.KeyMatrix[1][1] = 1; s.PairDown[7][1] = 1; }, false},
    {"SelfTestFailed", {0x10, 0xFC}, [](KeyState& s) { s.KeyMatrix[1][1] = 1; s.PairDown[7][1] = 1; }, false},
    {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, [](KeyState&) {}, false},
};

class KeyboardBytes : public ::testing::TestWithParam<ByteCase> {
 protected:
  // Each row needs a fresh keyboard, since its change function describes the difference from the
  // start-up state and not from the row before.
  void SetUp() override { start_keyboard(); }
};

TEST_P(KeyboardBytes, LeaveTheExpectedState) {
  const ByteCase& c = GetParam();
  send(c.bytes);
  KeyState expected = start_state();
  // The handler records prefixes and keyboard answers in LastScan like any other byte, so the rows
  // need not mention it. A row must hold at least one byte for back() to be valid.
  expected.LastScan = c.bytes.back();
  c.change(expected);
  EXPECT_EQ(diff(keyboard::KeyboardState(), expected), "");

  EXPECT_EQ(keyboard::AnyKeyDown(), c.any_key_down);
  // AnyKeyDown delivers waiting bytes before it answers. None are waiting here, so the call must
  // leave the state as it was.
  EXPECT_EQ(diff(keyboard::KeyboardState(), expected), "") << "AnyKeyDown changed the state";
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyboardBytes, ::testing::ValuesIn(kByteCases),
                         [](const ::testing::TestParamInfo<ByteCase>& info) { return std::string(info.param.name); });

TEST(KeyboardStart, ResetAnswersLeaveNoKeyAndNothingDown) {
  start_keyboard();
  EXPECT_EQ(diff(keyboard::KeyboardState(), start_state()), "");
  // This needs both NoKey in LastKey and clear flags: a LastKey of 0 or a held Esc would each give
  // true.
  EXPECT_FALSE(keyboard::AnyKeyDown());
}

TEST(KeyboardNeverCounting, MakeCodeLeavesAnyKeyDownFalse) {
  // Among these are Caps Lock (3Ah), Num Lock (45h), Scroll Lock (46h), F11 (57h) and F12 (58h).
  // Because 3Ah sets no flag and leaves NoKey, the table above uses it to reset LastKey while
  // another key stays held.
  const std::uint8_t codes[] = {0x3A, 0x45, 0x46, 0x57, 0x58, 0x1A, 0x1B, 0x28,
                                0x29, 0x2B, 0x37, 0x52, 0x53, 0x54, 0x55, 0x56};
  for (std::uint8_t code : codes) {
    SCOPED_TRACE(testing::Message() << "make code " << std::hex << int{code});
    start_keyboard();
    send({code});
    EXPECT_FALSE(keyboard::AnyKeyDown());
    KeyState expected = start_state();
    expected.LastScan = code;
    EXPECT_EQ(diff(keyboard::KeyboardState(), expected), "");
  }
}

TEST(KeyboardEveryByte, BreakCodeLeavesNoKey) {
  // The counter is an int so that it can pass FFh and end the loop; an 8-bit one would wrap to 0
  // and never stop.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "byte " << std::hex << b);
    start_keyboard();
    // Q goes down first and sets LastKey to 'Q' and SpecialKey to 1. On a fresh keyboard the
    // checks on both would pass even if the second byte cleared nothing.
    send({0x10, static_cast<std::uint8_t>(b)});
    const KeyState& s = keyboard::KeyboardState();
    EXPECT_EQ(s.LastKey, NoKey);
    EXPECT_EQ(s.SpecialKey, 0);
    EXPECT_EQ(s.LastScan, b);
  }
}

// Over all 128 make codes: each sets at most one key-matrix flag, one pair flag and
// one special flag, never an entry 0, and its break code takes back exactly that.
// Together they reach every one of the 50 matrix flags and the 18 pair flags once.
TEST(KeyboardEveryByte, MakeSetsOnlyItsOwnFlagsAndBreakClearsThem) {
  // A multiset keeps duplicates, so count() at the end tells how many make codes reached a flag.
  std::multiset<std::string> set_by_some_code;
  int mapped = 0;
  for (int b = 0x00; b <= 0x7F; ++b) {
    SCOPED_TRACE(testing::Message() << "make code " << std::hex << b);
    start_keyboard();
    // A copy, so the bytes sent later cannot change what they are compared with.
    const KeyState start = keyboard::KeyboardState();
    send({static_cast<std::uint8_t>(b)});
    const KeyState made = keyboard::KeyboardState();
    EXPECT_EQ(made.LastScan, b);
    EXPECT_EQ(made.KeyboardUnhooked, 0);
    EXPECT_EQ(made.OldKeyboardVector, &platform::BiosKeyboardInterrupt);
    // Keys such as Esc (01h) and left Ctrl (1Dh) set a flag but leave LastKey at NoKey, so they
    // are not counted.
    if (made.LastKey != NoKey) ++mapped;

    const std::set<std::string> changed = changed_flags(start, made);
    int matrix = 0;
    int pair = 0;
    for (const std::string& name : changed) {
      // The names carry both indexes, so this finds a zero in either place, in KeyMatrix[0][3] as
      // well as in KeyMatrix[3][0].
      EXPECT_EQ(name.find("[0]"), std::string::npos) << name;
      if (name.starts_with("KeyMatrix")) ++matrix;
      if (name.starts_with("PairDown")) ++pair;
      set_by_some_code.insert(name);
    }
    EXPECT_LE(matrix, 1);
    EXPECT_LE(pair, 1);
    // What remains are flags of single keys such as EscDown. Q changes KeyMatrix[1][1] and
    // PairDown[7][1], so 2 - 1 - 1 leaves 0. The unsigned difference cannot wrap, because both
    // counts were taken from this same set.
    EXPECT_LE(changed.size() - matrix - pair, 1u);

    // A break code is the make code with bit 7 set, so 10h is followed by 90h.
    send({static_cast<std::uint8_t>(b | 0x80)});
    KeyState expected = start;
    expected.LastScan = static_cast<std::uint8_t>(b | 0x80);
    // Comparing the whole state, and not just the flags, also demands that LastKey is back at
    // NoKey and SpecialKey at 0.
    EXPECT_EQ(diff(keyboard::KeyboardState(), expected), "");
  }
  for (int q = 1; q <= keyboard::kRowCount; ++q) {
    for (int c = 1; c <= keyboard::kColumnCount; ++c) {
      const std::string name = "KeyMatrix[" + std::to_string(q) + "][" + std::to_string(c) + "]";
      // A count of 0 would mean a flag that no key reaches, and 2 a flag that two keys share.
      EXPECT_EQ(set_by_some_code.count(name), 1u) << name;
    }
  }
  for (int n = 1; n <= keyboard::kPairCount; ++n) {
    for (int m = 1; m <= keyboard::kPairMembers; ++m) {
      const std::string name = "PairDown[" + std::to_string(n) + "][" + std::to_string(m) + "]";
      EXPECT_EQ(set_by_some_code.count(name), 1u) << name;
    }
  }
  // Minus (0Ch) and keypad minus (4Ah) share one flag, as do equals (0Dh) and keypad plus (4Eh).
  EXPECT_EQ(set_by_some_code.count("MinusDown"), 2u);
  EXPECT_EQ(set_by_some_code.count("PlusDown"), 2u);
  for (const char* flag : {"SpaceDown", "EscDown", "EnterDown", "BackspaceDown", "TabDown", "LeftShiftDown",
                           "RightShiftDown", "CtrlDown", "AltDown"}) {
    // Right Ctrl and right Alt send E0h and then the left key's make code, so they add no second
    // code to this sweep.
    EXPECT_EQ(set_by_some_code.count(flag), 1u) << flag;
  }
  // 40 row keys, F1 to F10, nine keypad keys, minus, equals, their keypad twins,
  // Backspace, Enter and Space.
  EXPECT_EQ(mapped, 66);
}

// With every key down, each break code clears what its make code set and nothing
// else; bytes E0h to FFh, whose make codes are keys of no table, clear nothing.
TEST(KeyboardEveryByte, BreakWithEveryKeyDownClearsOnlyItsOwnKey) {
  Bytes all_makes;
  for (int b = 0x00; b <= 0x7F; ++b) all_makes.push_back(static_cast<std::uint8_t>(b));

  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(testing::Message() << "byte " << std::hex << b);
    start_keyboard();
    const KeyState start = keyboard::KeyboardState();
    // A trial on a keyboard of its own finds what the make code sets. For 90h that is Q's matrix
    // and pair flags; for E0h and above the make codes are 60h to 7Fh, and the expected set is
    // empty.
    send({static_cast<std::uint8_t>(b & 0x7F)});
    const std::set<std::string> set_by_make = changed_flags(start, keyboard::KeyboardState());

    start_keyboard();
    // A flag that is cleared by mistake can only be noticed if it was set before, hence every make
    // code first.
    send(all_makes);
    const KeyState all_down = keyboard::KeyboardState();
    send({static_cast<std::uint8_t>(b)});
    // For CAh this is MinusDown alone, although 0Ch, which shares the flag, was never released.
    EXPECT_EQ(changed_flags(all_down, keyboard::KeyboardState()), set_by_make);
  }
}

TEST(KeyboardHandler, EachByteEndsTheInterruptOnceAndPulsesPort61) {
  start_keyboard();
  // Gives the port a known value with bit 7 clear. It comes before writes_before is read, so this
  // write is not counted.
  platform::Out(platform::kSystemControlPort, 0x03);
  const std::uint32_t eoi_before = platform::EndOfInterruptCount();
  const std::uint32_t writes_before = platform::SystemControlWrites();

  const Bytes bytes = {0x10, 0x90, 0xE0, 0x48, 0xE0, 0xC8, 0x3A};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    send({bytes[i]});
    // Breaks and prefixes need their end of interrupt as much as makes do; without it the next
    // byte would be held back.
    EXPECT_EQ(platform::EndOfInterruptCount() - eoi_before, i + 1);
    EXPECT_EQ(platform::SystemControlWrites() - writes_before, 2 * (i + 1));
    EXPECT_FALSE(platform::KeyboardIrqInService());
    // The pulse sets bit 7, then puts the port back as it found it.
    const auto log = platform::SystemControlWriteLog();
    // Ends the test here if the log is too short, since the unsigned size() - 2 below would wrap.
    ASSERT_GE(log.size(), 2u);
    // 03h with bit 7 set is 83h.
    EXPECT_EQ(log[log.size() - 2], 0x83);
    EXPECT_EQ(log[log.size() - 1], 0x03);
    EXPECT_EQ(platform::In(platform::kSystemControlPort), 0x03);
  }

  // All at once: each byte is let in only by the previous one's end of interrupt.
  send(bytes);
  EXPECT_EQ(platform::PendingKeyboardBytes(), 0u);
  // The count still runs from eoi_before, so the seven bytes sent singly and the seven sent
  // together make 14.
  EXPECT_EQ(platform::EndOfInterruptCount() - eoi_before, 2 * bytes.size());
  EXPECT_EQ(keyboard::KeyboardState().LastScan, 0x3A);
}

}  // namespace
