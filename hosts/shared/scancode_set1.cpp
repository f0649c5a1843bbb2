#include "hosts/shared/scancode_set1.h"

#include <algorithm>

namespace hosts {
namespace {

// Keys of the original 83-key PC board send one byte; the break sets bit 7.
constexpr Set1Key plain(uint16_t usage, uint8_t code, std::string_view name) {
  return {usage, name, {code}, 1, {static_cast<uint8_t>(code | 0x80)}, 1, false};
}

// Keys added with the 101-key board reuse an old key's code behind an E0
// prefix, so software unaware of them sees the old key. The break repeats
// the prefix.
constexpr Set1Key extended(uint16_t usage, uint8_t code, std::string_view name) {
  return {usage, name, {0xE0, code}, 2, {0xE0, static_cast<uint8_t>(code | 0x80)}, 2, false};
}

// Ascending by HID usage; FindSet1Key relies on it. Usage 0x32 (the ISO
// "#~" key) is left out: it sits where a US board has Backslash and sends
// the same 2B, so mapping it would give two keys one make.
constexpr Set1Key kKeys[] = {
    plain(0x04, 0x1E, "A"),
    plain(0x05, 0x30, "B"),
    plain(0x06, 0x2E, "C"),
    plain(0x07, 0x20, "D"),
    plain(0x08, 0x12, "E"),
    plain(0x09, 0x21, "F"),
    plain(0x0A, 0x22, "G"),
    plain(0x0B, 0x23, "H"),
    plain(0x0C, 0x17, "I"),
    plain(0x0D, 0x24, "J"),
    plain(0x0E, 0x25, "K"),
    plain(0x0F, 0x26, "L"),
    plain(0x10, 0x32, "M"),
    plain(0x11, 0x31, "N"),
    plain(0x12, 0x18, "O"),
    plain(0x13, 0x19, "P"),
    plain(0x14, 0x10, "Q"),
    plain(0x15, 0x13, "R"),
    plain(0x16, 0x1F, "S"),
    plain(0x17, 0x14, "T"),
    plain(0x18, 0x16, "U"),
    plain(0x19, 0x2F, "V"),
    plain(0x1A, 0x11, "W"),
    plain(0x1B, 0x2D, "X"),
    plain(0x1C, 0x15, "Y"),
    plain(0x1D, 0x2C, "Z"),
    plain(0x1E, 0x02, "1"),
    plain(0x1F, 0x03, "2"),
    plain(0x20, 0x04, "3"),
    plain(0x21, 0x05, "4"),
    plain(0x22, 0x06, "5"),
    plain(0x23, 0x07, "6"),
    plain(0x24, 0x08, "7"),
    plain(0x25, 0x09, "8"),
    plain(0x26, 0x0A, "9"),
    plain(0x27, 0x0B, "0"),
    plain(0x28, 0x1C, "Enter"),
    plain(0x29, 0x01, "Esc"),
    plain(0x2A, 0x0E, "Backspace"),
    plain(0x2B, 0x0F, "Tab"),
    plain(0x2C, 0x39, "Space"),
    plain(0x2D, 0x0C, "Minus"),
    plain(0x2E, 0x0D, "Equals"),
    plain(0x2F, 0x1A, "Left Bracket"),
    plain(0x30, 0x1B, "Right Bracket"),
    plain(0x31, 0x2B, "Backslash"),
    plain(0x33, 0x27, "Semicolon"),
    plain(0x34, 0x28, "Apostrophe"),
    plain(0x35, 0x29, "Grave"),
    plain(0x36, 0x33, "Comma"),
    plain(0x37, 0x34, "Period"),
    plain(0x38, 0x35, "Slash"),
    plain(0x39, 0x3A, "Caps Lock"),
    plain(0x3A, 0x3B, "F1"),
    plain(0x3B, 0x3C, "F2"),
    plain(0x3C, 0x3D, "F3"),
    plain(0x3D, 0x3E, "F4"),
    plain(0x3E, 0x3F, "F5"),
    plain(0x3F, 0x40, "F6"),
    plain(0x40, 0x41, "F7"),
    plain(0x41, 0x42, "F8"),
    plain(0x42, 0x43, "F9"),
    plain(0x43, 0x44, "F10"),
    // F11 and F12 came with the 101-key board but got fresh codes, not E0.
    plain(0x44, 0x57, "F11"),
    plain(0x45, 0x58, "F12"),
    // Print Screen sends a fake left Shift and the old keypad '*' code:
    // on the 83-key board that key was "* PrtSc" and Shift+it printed.
    {0x46, "Print Screen", {0xE0, 0x2A, 0xE0, 0x37}, 4, {0xE0, 0xB7, 0xE0, 0xAA}, 4, true},
    plain(0x47, 0x46, "Scroll Lock"),
    // Pause mimics Ctrl+Num Lock behind E1 and sends press and release at
    // once when pressed; nothing comes when it is let go.
    {0x48, "Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 6, {}, 0, true},
    extended(0x49, 0x52, "Insert"),
    extended(0x4A, 0x47, "Home"),
    extended(0x4B, 0x49, "Page Up"),
    extended(0x4C, 0x53, "Delete"),
    extended(0x4D, 0x4F, "End"),
    extended(0x4E, 0x51, "Page Down"),
    extended(0x4F, 0x4D, "Right"),
    extended(0x50, 0x4B, "Left"),
    extended(0x51, 0x50, "Down"),
    extended(0x52, 0x48, "Up"),
    plain(0x53, 0x45, "Num Lock"),
    extended(0x54, 0x35, "Keypad Slash"),
    plain(0x55, 0x37, "Keypad Star"),
    plain(0x56, 0x4A, "Keypad Minus"),
    plain(0x57, 0x4E, "Keypad Plus"),
    extended(0x58, 0x1C, "Keypad Enter"),
    plain(0x59, 0x4F, "Keypad 1"),
    plain(0x5A, 0x50, "Keypad 2"),
    plain(0x5B, 0x51, "Keypad 3"),
    plain(0x5C, 0x4B, "Keypad 4"),
    plain(0x5D, 0x4C, "Keypad 5"),
    plain(0x5E, 0x4D, "Keypad 6"),
    plain(0x5F, 0x47, "Keypad 7"),
    plain(0x60, 0x48, "Keypad 8"),
    plain(0x61, 0x49, "Keypad 9"),
    plain(0x62, 0x52, "Keypad 0"),
    plain(0x63, 0x53, "Keypad Period"),
    // The extra ISO key left of Z ("\|" on UK boards).
    plain(0x64, 0x56, "OEM 102"),
    extended(0x65, 0x5D, "Menu"),
    plain(0xE0, 0x1D, "Left Ctrl"),
    plain(0xE1, 0x2A, "Left Shift"),
    plain(0xE2, 0x38, "Left Alt"),
    extended(0xE3, 0x5B, "Left Windows"),
    extended(0xE4, 0x1D, "Right Ctrl"),
    plain(0xE5, 0x36, "Right Shift"),
    extended(0xE6, 0x38, "Right Alt"),
    extended(0xE7, 0x5C, "Right Windows"),
};

constexpr bool strictly_ascending() {
  for (std::size_t i = 1; i < std::size(kKeys); ++i) {
    if (kKeys[i - 1].hid_usage >= kKeys[i].hid_usage) return false;
  }
  return true;
}
static_assert(strictly_ascending(), "kKeys must be strictly ascending by HID usage");

}  // namespace

const Set1Key* FindSet1Key(uint16_t hid_usage) {
  const auto* end = std::end(kKeys);
  const auto* it = std::lower_bound(std::begin(kKeys), end, hid_usage,
                                    [](const Set1Key& key, uint16_t usage) { return key.hid_usage < usage; });
  if (it == end || it->hid_usage != hid_usage) return nullptr;
  return it;
}

std::span<const Set1Key> Set1KeyTable() { return kKeys; }

}  // namespace hosts
