// The keyboard: a handler of its own on vector 9 that keeps a picture of the keys
// from every scan code set 1 byte the keyboard sends, and AnyKeyDown, the one
// question the intro asks of it.
//
// While KeyboardInterrupt is installed no key reaches the system's own handler.
// The handler writes single bytes of KeyState; the main code reads them only
// through AnyKeyDown (and tests through KeyboardState, keyboard/test_seam.h).
#pragma once

#include <array>
#include <cstdint>

#include "keyboard/key_tables.h"
#include "platform/interrupt_vectors.h"

namespace keyboard {

// The module's state. Every member is 0 at program start; a flag is 1 while its
// key is down. Arrays are numbered from 1 like the key tables; entry 0 is unused.
struct KeyState {
  std::uint8_t LastKey{};     // a mapped make code's value; NoKey after any other byte; 0 before the first
  std::uint8_t LastScan{};    // the latest byte as read from port 60h
  std::uint8_t SpecialKey{};  // the latest byte was the make code of a keypad pair key or F1 to F10
  std::array<std::array<std::uint8_t, kColumnCount + 1>, kRowCount + 1> KeyMatrix{};  // [row][column]
  std::array<std::array<std::uint8_t, kPairMembers + 1>, kPairCount + 1> PairDown{};  // [pair][member]
  std::uint8_t SpaceDown{};
  std::uint8_t EscDown{};
  std::uint8_t EnterDown{};
  std::uint8_t BackspaceDown{};
  std::uint8_t TabDown{};
  std::uint8_t LeftShiftDown{};
  std::uint8_t RightShiftDown{};
  std::uint8_t CtrlDown{};    // left or right Ctrl
  std::uint8_t AltDown{};     // left or right Alt
  std::uint8_t MinusDown{};   // minus or keypad minus
  std::uint8_t PlusDown{};    // equals or keypad plus
  // From InitKeyboard on: 1 while vector 9 does not hold KeyboardInterrupt.
  std::uint8_t KeyboardUnhooked{};
  platform::InterruptHandler OldKeyboardVector{};  // what InstallKeyboard found on vector 9

  friend bool operator==(const KeyState&, const KeyState&) = default;
};

// Program start-up, once, after the exit chain's (it registers RestoreKeyboard
// there; no room on the heap stops the program with run-time error 203 before the
// handler is installed). Clears the key flags, installs KeyboardInterrupt and sends
// the keyboard its reset command, whose answers (FAh, then AAh) reach the handler
// at once. LastKey, LastScan and SpecialKey are left as they are.
void InitKeyboard();

// Called by InitKeyboard and by the intro's main body. Puts KeyboardInterrupt on
// vector 9, keeping the handler found there; does nothing while installed, or
// before InitKeyboard has run.
void InstallKeyboard();

// Called by the intro's shutdown and by the exit chain at program end, so it runs
// twice on a normal end. Puts back the handler that InstallKeyboard found; while
// not installed it changes nothing. Never puts a null handler on vector 9: before
// any installation there is nothing to put back. The key state keeps its values.
void RestoreKeyboard();

// The scroll loop's question: is a key down that ends the intro? True while LastKey
// holds a mapped make code, that is until the next keyboard byte of any key, and
// while Space, Enter, Esc, Backspace, Tab, a Shift, Ctrl or Alt is held. Minus and
// plus count only through LastKey; Caps Lock, Num Lock, Scroll Lock, F11, F12 and
// the keys outside the tables never count. True, too, before the first keyboard
// byte. A delivery point for keyboard bytes; changes no key state itself.
bool AnyKeyDown();

// Vector 9, hardware interrupt 1: runs once per keyboard byte, from InitKeyboard
// until RestoreKeyboard, never inside another run of itself (the interrupt
// controller holds the next byte back until this one's end of interrupt).
void KeyboardInterrupt();

}  // namespace keyboard
