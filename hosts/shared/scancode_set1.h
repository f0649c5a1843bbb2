// Maps host key identities (USB HID usages) to the PC scan code set 1 bytes the emulated keyboard delivers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace hosts {

// Esc's make code: what a host sends when it is asked to end the intro.
inline constexpr uint8_t kEscMake = 0x01;

// One physical key of a 104-key US keyboard (plus the ISO key between left
// Shift and Z). Set 1 is what a PC/AT reads from port 60h once the 8042 has
// translated the keyboard's own codes: a make when the key goes down, again
// on every typematic repeat, and a break when it comes up.
struct Set1Key {
  // Usage ID on the HID Keyboard/Keypad page (0x07). SDL_Scancode uses the
  // same numbers, so the window host passes them straight through.
  uint16_t hid_usage;
  // Our own display name, stable across releases (tools print it).
  std::string_view name;
  std::array<uint8_t, 6> make_bytes;
  uint8_t make_size;
  std::array<uint8_t, 4> break_bytes;
  uint8_t break_size;
  // The host must drop its auto-repeat for this key instead of resending the
  // make. Pause goes out once per press and has no break at all; Print
  // Screen's four-byte make is likewise sent once per press.
  bool no_repeat;

  std::span<const uint8_t> Make() const { return {make_bytes.data(), make_size}; }
  // Empty for Pause.
  std::span<const uint8_t> Break() const { return {break_bytes.data(), break_size}; }
};

// The key with this HID usage, or nullptr when the key is not on the board
// we emulate. Called by the hosts for every key event they receive.
const Set1Key* FindSet1Key(uint16_t hid_usage);

// Every mapped key, in ascending HID usage order. Used by the capture tool
// to print its keymap and by anything that needs to enumerate the board.
std::span<const Set1Key> Set1KeyTable();

}  // namespace hosts
