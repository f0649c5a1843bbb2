#include "hosts/shared/scancode_set1.h"

#include <algorithm>

namespace hosts {
namespace {

// Keys of the original 83-key PC board send one byte; the break sets bit 7.
constexpr Set1Key Plain(uint16_t usage, uint8_t code, std::string_view name) {
  return {usage, name, {code}, 1, {static_cast<uint8_t>(code | 0x80)}, 1, false};
}

// Keys added with the 101-key board reuse an old key's code behind an E0
// prefix, so software unaware of them sees the old key. The break repeats
// the prefix.
constexpr Set1Key Extended(uint16_t usage, uint8_t code, std::string_view name) {
  return {usage, name, {0xE0, code}, 2, {0xE0, static_cast<uint8_t>(code | 0x80)}, 2, false};
}

// Ascending by HID usage; FindSet1Key relies on it. Usage 0x32 (the ISO
// "#~" key) is left out: it sits where a US board has Backslash and sends
// the same 2B, so mapping it would give two keys one make.
constexpr Set1Key kKeys[] = {
    Plain(0x04, 0x1E, "A"),
    Plain(0x05, 0x30, "B"),
    Plain(0x06, 0x2E, "C"),
    Plain(0x07, 0x20, "D"),
    Plain(0x08, 0x12, "E"),
    Plain(0x09, 0x21, "F"),
    Plain(0x0A, 0x22, "G"),
    Plain(0x0B, 0x23, "H"),
    Plain(0x0C, 0x17, "I"),
    Plain(0x0D, 0x24, "J"),
    Plain(0x0E, 0x25, "K"),
    Plain(0x0F, 0x26, "L"),
    Plain(0x10, 0x32, "M"),
    Plain(0x11, 0x31, "N"),
    Plain(0x12, 0x18, "O"),
    Plain(0x13, 0x19, "P"),
    Plain(0x14, 0x10, "Q"),
    Plain(0x15, 0x13, "R"),
    Plain(0x16, 0x1F, "S"),
    Plain(0x17, 0x14, "T"),
    Plain(0x18, 0x16, "U"),
    Plain(0x19, 0x2F, "V"),
    Plain(0x1A, 0x11, "W"),
    Plain(0x1B, 0x2D, "X"),
    Plain(0x1C, 0x15, "Y"),
    Plain(0x1D, 0x2C, "Z"),
    Plain(0x1E, 0x02, "1"),
    Plain(0x1F, 0x03, "2"),
    Plain(0x20, 0x04, "3"),
    Plain(0x21, 0x05, "4"),
    Plain(0x22, 0x06, "5"),
    Plain(0x23, 0x07, "6"),
    Plain(0x24, 0x08, "7"),
    Plain(0x25, 0x09, "8"),
    Plain(0x26, 0x0A, "9"),
    Plain(0x27, 0x0B, "0"),
    Plain(0x28, 0x1C, "Enter"),
    Plain(0x29, 0x01, "Esc"),
    Plain(0x2A, 0x0E, "Backspace"),
    Plain(0x2B, 0x0F, "Tab"),
    Plain(0x2C, 0x39, "Space"),
    Plain(0x2D, 0x0C, "Minus"),
    Plain(0x2E, 0x0D, "Equals"),
    Plain(0x2F, 0x1A, "Left Bracket"),
    Plain(0x30, 0x1B, "Right Bracket"),
    Plain(0x31, 0x2B, "Backslash"),
    Plain(0x33, 0x27, "Semicolon"),
    Plain(0x34, 0x28, "Apostrophe"),
    Plain(0x35, 0x29, "Grave"),
    Plain(0x36, 0x33, "Comma"),
    Plain(0x37, 0x34, "Period"),
    Plain(0x38, 0x35, "Slash"),
    Plain(0x39, 0x3A, "Caps Lock"),
    Plain(0x3A, 0x3B, "F1"),
    Plain(0x3B, 0x3C, "F2"),
    Plain(0x3C, 0x3D, "F3"),
    Plain(0x3D, 0x3E, "F4"),
    Plain(0x3E, 0x3F, "F5"),
    Plain(0x3F, 0x40, "F6"),
    Plain(0x40, 0x41, "F7"),
    Plain(0x41, 0x42, "F8"),
    Plain(0x42, 0x43, "F9"),
    Plain(0x43, 0x44, "F10"),
    // F11 and F12 came with the 101-key board but got fresh codes, not E0.
    Plain(0x44, 0x57, "F11"),
    Plain(0x45, 0x58, "F12"),
    // Print Screen sends a fake left Shift and the old keypad '*' code:
    // on the 83-key board that key was "* PrtSc" and Shift+it printed.
    {0x46, "Print Screen", {0xE0, 0x2A, 0xE0, 0x37}, 4, {0xE0, 0xB7, 0xE0, 0xAA}, 4, true},
    Plain(0x47, 0x46, "Scroll Lock"),
    // Pause mimics Ctrl+Num Lock behind E1 and sends press and release at
    // once when pressed; nothing comes when it is let go.
    {0x48, "Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 6, {}, 0, true},
    Extended(0x49, 0x52, "Insert"),
    Extended(0x4A, 0x47, "Home"),
    Extended(0x4B, 0x49, "Page Up"),
    Extended(0x4C, 0x53, "Delete"),
    Extended(0x4D, 0x4F, "End"),
    Extended(0x4E, 0x51, "Page Down"),
    Extended(0x4F, 0x4D, "Right"),
    Extended(0x50, 0x4B, "Left"),
    Extended(0x51, 0x50, "Down"),
    Extended(0x52, 0x48, "Up"),
    Plain(0x53, 0x45, "Num Lock"),
    Extended(0x54, 0x35, "Keypad Slash"),
    Plain(0x55, 0x37, "Keypad Star"),
    Plain(0x56, 0x4A, "Keypad Minus"),
    Plain(0x57, 0x4E, "Keypad Plus"),
    Extended(0x58, 0x1C, "Keypad Enter"),
    Plain(0x59, 0x4F, "Keypad 1"),
    Plain(0x5A, 0x50, "Keypad 2"),
    Plain(0x5B, 0x51, "Keypad 3"),
    Plain(0x5C, 0x4B, "Keypad 4"),
    Plain(0x5D, 0x4C, "Keypad 5"),
    Plain(0x5E, 0x4D, "Keypad 6"),
    Plain(0x5F, 0x47, "Keypad 7"),
    Plain(0x60, 0x48, "Keypad 8"),
    Plain(0x61, 0x49, "Keypad 9"),
    Plain(0x62, 0x52, "Keypad 0"),
    Plain(0x63, 0x53, "Keypad Period"),
    // The extra ISO key left of Z ("\|" on UK boards).
    Plain(0x64, 0x56, "OEM 102"),
    Extended(0x65, 0x5D, "Menu"),
    Plain(0xE0, 0x1D, "Left Ctrl"),
    Plain(0xE1, 0x2A, "Left Shift"),
    Plain(0xE2, 0x38, "Left Alt"),
    Extended(0xE3, 0x5B, "Left Windows"),
    Extended(0xE4, 0x1D, "Right Ctrl"),
    Plain(0xE5, 0x36, "Right Shift"),
    Extended(0xE6, 0x38, "Right Alt"),
    Extended(0xE7, 0x5C, "Right Windows"),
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
