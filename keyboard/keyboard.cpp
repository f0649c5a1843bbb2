#include "keyboard/keyboard.h"

#include "keyboard/test_seam.h"
#include "platform/data_segment.h"
#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/port_bus.h"
#include "support/exit_chain.h"

namespace keyboard {
namespace {

KeyState state;
platform::ModuleData<KeyState> data(state);

// Bit 7 of system control port B (61h): on the PC/XT, pulsing it high cleared the
// keyboard's shift register and let the next byte in. The AT's controller does
// that by itself; the pulse is harmless there.
constexpr std::uint8_t kKeyboardAcknowledgeBit = 0x80;

std::uint8_t& flag_of(SpecialFlag flag) {
  switch (flag) {
    case SpecialFlag::kEsc: return state.EscDown;
    case SpecialFlag::kMinus: return state.MinusDown;
    case SpecialFlag::kPlus: return state.PlusDown;
    case SpecialFlag::kBackspace: return state.BackspaceDown;
    case SpecialFlag::kTab: return state.TabDown;
    case SpecialFlag::kEnter: return state.EnterDown;
    case SpecialFlag::kCtrl: return state.CtrlDown;
    case SpecialFlag::kLeftShift: return state.LeftShiftDown;
    case SpecialFlag::kRightShift: return state.RightShiftDown;
    case SpecialFlag::kAlt: return state.AltDown;
    case SpecialFlag::kSpace: break;
  }
  return state.SpaceDown;
}

// The work on one byte: depends only on the byte and the key state. Every loop runs
// over the fixed bounds of its table, so no byte value can index outside a table or
// the state. A letter of a keypad pair is also a row key: the pair pass sets
// SpecialKey and LastKey to its code, then the row pass puts the letter in LastKey.
void take_byte(std::uint8_t b) {
  state.LastScan = b;
  state.LastKey = NoKey;
  state.SpecialKey = 0;

  for (int m = 1; m <= kPairMembers; ++m) {
    for (int n = 1; n <= kPairCount; ++n) {
      const std::uint8_t make = KeypadPairs[n][m];
      if (b == make) {
        state.PairDown[n][m] = 1;
        state.LastKey = b;
        state.SpecialKey = 1;
      } else if (b == (make | kBreakBit)) {
        state.PairDown[n][m] = 0;
      }
    }
  }

  for (int q = 1; q <= kRowCount; ++q) {
    for (int c = 1; c <= kColumnCount; ++c) {
      const std::uint8_t make = static_cast<std::uint8_t>(RowStartScan[q] + c - 1);
      if (b == make) {
        state.KeyMatrix[q][c] = 1;
        if (q == kRowCount) {
          state.SpecialKey = 1;
          state.LastKey = make;
        } else {
          state.LastKey = static_cast<std::uint8_t>(KeyRows[q][c - 1]);
        }
      } else if (b == (make | kBreakBit)) {
        state.KeyMatrix[q][c] = 0;
      }
    }
  }

  // Each code occurs once in the table, so at most one entry applies.
  for (const SpecialKeyEntry& key : SpecialKeys) {
    if (b == key.make) {
      flag_of(key.flag) = 1;
      if (key.last_key != NoKey) state.LastKey = key.last_key;
      return;
    }
    if (b == (key.make | kBreakBit)) {
      flag_of(key.flag) = 0;
      return;
    }
  }
}

}  // namespace

void KeyboardInterrupt() {
  // On the PC the handler first saved the interrupted code's registers, reached its
  // own data segment and enabled interrupts again so the timer could run inside it,
  // and it disabled them around the end of interrupt. Here the platform calls it as
  // a plain function at a delivery point of the program's one thread: there are no
  // registers to keep, and no other interrupt can arrive while it runs.
  const std::uint8_t b = platform::In(platform::kKeyboardDataPort);
  take_byte(b);

  const std::uint8_t control = platform::In(platform::kSystemControlPort);
  platform::Out(platform::kSystemControlPort, control | kKeyboardAcknowledgeBit);
  platform::Out(platform::kSystemControlPort, control);

  // Non-specific end of interrupt: the controller lets the next keyboard byte in.
  platform::Out(platform::kPicCommandPort, platform::kEndOfInterrupt);
}

void InstallKeyboard() {
  if (state.KeyboardUnhooked == 0) return;
  state.OldKeyboardVector = platform::GetInterruptVector(platform::kKeyboardVector);
  platform::SetInterruptVector(platform::kKeyboardVector, &KeyboardInterrupt);
  state.KeyboardUnhooked = 0;
}

void RestoreKeyboard() {
  // KeyboardUnhooked is 0 from program start until InitKeyboard, when nothing has
  // been saved yet: a null handler on vector 9 would take the next key to address 0.
  if (state.KeyboardUnhooked == 0 && state.OldKeyboardVector != nullptr) {
    platform::SetInterruptVector(platform::kKeyboardVector, state.OldKeyboardVector);
  }
  state.KeyboardUnhooked = 1;
}

void InitKeyboard() {
  state.SpaceDown = 0;
  state.EscDown = 0;
  state.EnterDown = 0;
  state.BackspaceDown = 0;
  state.LeftShiftDown = 0;
  state.RightShiftDown = 0;
  state.PlusDown = 0;
  state.MinusDown = 0;
  state.CtrlDown = 0;
  state.TabDown = 0;
  state.AltDown = 0;
  state.KeyboardUnhooked = 1;
  support::AddExitProc(&RestoreKeyboard);
  for (auto& row : state.KeyMatrix) row.fill(0);
  for (auto& pair : state.PairDown) pair.fill(0);
  InstallKeyboard();
  // The reset command, sent without waiting on the controller's status and without
  // reading an answer: the keyboard acknowledges it (FAh) and reports its self-test
  // (AAh passed, FCh failed), and both bytes reach KeyboardInterrupt as key codes.
  platform::Out(platform::kKeyboardDataPort, platform::kKeyboardResetCommand);
}

bool AnyKeyDown() {
  // A delivery point: a key that arrived since the last poll reaches
  // KeyboardInterrupt here, so the answer includes it.
  platform::DeliverKeyboardBytes();
  return state.LastKey != NoKey || state.SpaceDown != 0 || state.EnterDown != 0 || state.EscDown != 0 ||
         state.BackspaceDown != 0 || state.TabDown != 0 || state.LeftShiftDown != 0 ||
         state.RightShiftDown != 0 || state.CtrlDown != 0 || state.AltDown != 0;
}

const KeyState& KeyboardState() { return state; }

}  // namespace keyboard
