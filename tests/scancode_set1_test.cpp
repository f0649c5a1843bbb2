#include "hosts/shared/scancode_set1.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hosts {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

// Expected bytes from the IBM PC/AT scan code set 1 list, usages from the
// HID Keyboard/Keypad page.
struct Expected {
  uint16_t hid_usage;
  Bytes make;
  Bytes brk;
};

const Expected kExpected[] = {
    // Letters.
    {0x04, {0x1E}, {0x9E}},  // A
    {0x10, {0x32}, {0xB2}},  // M
    {0x14, {0x10}, {0x90}},  // Q
    {0x1A, {0x11}, {0x91}},  // W
    {0x1D, {0x2C}, {0xAC}},  // Z
    // Digits.
    {0x1E, {0x02}, {0x82}},  // 1
    {0x26, {0x0A}, {0x8A}},  // 9
    {0x27, {0x0B}, {0x8B}},  // 0
    // Main block control keys.
    {0x28, {0x1C}, {0x9C}},  // Enter
    {0x29, {0x01}, {0x81}},  // Esc
    {0x2A, {0x0E}, {0x8E}},  // Backspace
    {0x2B, {0x0F}, {0x8F}},  // Tab
    {0x2C, {0x39}, {0xB9}},  // Space
    {0x39, {0x3A}, {0xBA}},  // Caps Lock
    // Punctuation, all of it.
    {0x2D, {0x0C}, {0x8C}},  // - _
    {0x2E, {0x0D}, {0x8D}},  // = +
    {0x2F, {0x1A}, {0x9A}},  // [ {
    {0x30, {0x1B}, {0x9B}},  // ] }
    {0x31, {0x2B}, {0xAB}},  // \ |
    {0x33, {0x27}, {0xA7}},  // ; :
    {0x34, {0x28}, {0xA8}},  // ' "
    {0x35, {0x29}, {0xA9}},  // ` ~
    {0x36, {0x33}, {0xB3}},  // , <
    {0x37, {0x34}, {0xB4}},  // . >
    {0x38, {0x35}, {0xB5}},  // / ?
    {0x64, {0x56}, {0xD6}},  // ISO key left of Z
    // Function keys.
    {0x3A, {0x3B}, {0xBB}},  // F1
    {0x3E, {0x3F}, {0xBF}},  // F5
    {0x43, {0x44}, {0xC4}},  // F10
    {0x44, {0x57}, {0xD7}},  // F11
    {0x45, {0x58}, {0xD8}},  // F12
    // Modifiers.
    {0xE0, {0x1D}, {0x9D}},              // Left Ctrl
    {0xE1, {0x2A}, {0xAA}},              // Left Shift
    {0xE2, {0x38}, {0xB8}},              // Left Alt
    {0xE3, {0xE0, 0x5B}, {0xE0, 0xDB}},  // Left Windows
    {0xE4, {0xE0, 0x1D}, {0xE0, 0x9D}},  // Right Ctrl
    {0xE5, {0x36}, {0xB6}},              // Right Shift
    {0xE6, {0xE0, 0x38}, {0xE0, 0xB8}},  // Right Alt
    {0xE7, {0xE0, 0x5C}, {0xE0, 0xDC}},  // Right Windows
    {0x65, {0xE0, 0x5D}, {0xE0, 0xDD}},  // Menu
    // Grey editing and cursor keys.
    {0x49, {0xE0, 0x52}, {0xE0, 0xD2}},  // Insert
    {0x4A, {0xE0, 0x47}, {0xE0, 0xC7}},  // Home
    {0x4B, {0xE0, 0x49}, {0xE0, 0xC9}},  // Page Up
    {0x4C, {0xE0, 0x53}, {0xE0, 0xD3}},  // Delete
    {0x4D, {0xE0, 0x4F}, {0xE0, 0xCF}},  // End
    {0x4E, {0xE0, 0x51}, {0xE0, 0xD1}},  // Page Down
    {0x4F, {0xE0, 0x4D}, {0xE0, 0xCD}},  // Right
    {0x50, {0xE0, 0x4B}, {0xE0, 0xCB}},  // Left
    {0x51, {0xE0, 0x50}, {0xE0, 0xD0}},  // Down
    {0x52, {0xE0, 0x48}, {0xE0, 0xC8}},  // Up
    // Keypad.
    {0x53, {0x45}, {0xC5}},              // Num Lock
    {0x54, {0xE0, 0x35}, {0xE0, 0xB5}},  // Keypad /
    {0x55, {0x37}, {0xB7}},              // Keypad *
    {0x56, {0x4A}, {0xCA}},              // Keypad -
    {0x57, {0x4E}, {0xCE}},              // Keypad +
    {0x58, {0xE0, 0x1C}, {0xE0, 0x9C}},  // Keypad Enter
    {0x59, {0x4F}, {0xCF}},              // Keypad 1
    {0x5A, {0x50}, {0xD0}},              // Keypad 2
    {0x5B, {0x51}, {0xD1}},              // Keypad 3
    {0x5C, {0x4B}, {0xCB}},              // Keypad 4
    {0x5D, {0x4C}, {0xCC}},              // Keypad 5
    {0x5E, {0x4D}, {0xCD}},              // Keypad 6
    {0x5F, {0x47}, {0xC7}},              // Keypad 7
    {0x60, {0x48}, {0xC8}},              // Keypad 8
    {0x61, {0x49}, {0xC9}},              // Keypad 9
    {0x62, {0x52}, {0xD2}},              // Keypad 0
    {0x63, {0x53}, {0xD3}},              // Keypad .
    // System keys.
    {0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},  // Print Screen
    {0x47, {0x46}, {0xC6}},                                      // Scroll Lock
    {0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},            // Pause
};

TEST(ScancodeSet1, KeysSendTheBytesOfScanCodeSet1) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(testing::Message() << "HID usage 0x" << std::hex << e.hid_usage);
    const Set1Key* key = FindSet1Key(e.hid_usage);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->hid_usage, e.hid_usage);
    EXPECT_EQ(to_bytes(key->Make()), e.make);
    EXPECT_EQ(to_bytes(key->Break()), e.brk);
  }
}

// The 104 keys of a US board plus the ISO key: exactly these usages map.
bool on_the_board(uint16_t usage) {
  return (usage >= 0x04 && usage <= 0x31) ||  // letters .. Backslash
         (usage >= 0x33 && usage <= 0x65) ||  // Semicolon .. Menu
         (usage >= 0xE0 && usage <= 0xE7);    // modifiers
}

TEST(ScancodeSet1, MapsExactlyTheKeysOfTheBoard) {
  int mapped = 0;
  for (uint32_t usage = 0; usage <= 0xFFFF; ++usage) {
    const bool found = FindSet1Key(static_cast<uint16_t>(usage)) != nullptr;
    EXPECT_EQ(found, on_the_board(static_cast<uint16_t>(usage))) << "HID usage 0x" << std::hex << usage;
    mapped += found;
  }
  EXPECT_EQ(mapped, 105);
  EXPECT_EQ(Set1KeyTable().size(), 105u);
}

TEST(ScancodeSet1, TableIsOrderedAndAgreesWithLookup) {
  const auto table = Set1KeyTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(table[i - 1].hid_usage, table[i].hid_usage) << "at index " << i;
    }
    EXPECT_EQ(FindSet1Key(table[i].hid_usage), &table[i]);
  }
}

TEST(ScancodeSet1, EveryKeyFollowsTheSet1Encoding) {
  for (const Set1Key& key : Set1KeyTable()) {
    SCOPED_TRACE(std::string(key.name));
    const Bytes make = to_bytes(key.Make());
    const Bytes brk = to_bytes(key.Break());
    ASSERT_FALSE(make.empty());
    if (make[0] == 0xE1) {
      EXPECT_EQ(key.hid_usage, 0x48) << "only Pause uses E1";
      continue;
    }
    if (key.hid_usage == 0x46) continue;  // Print Screen: its four-byte sequences are checked above
    if (make[0] == 0xE0) {
      ASSERT_EQ(make.size(), 2u);
      EXPECT_LT(make[1], 0x80);
      EXPECT_EQ(brk, (Bytes{0xE0, static_cast<uint8_t>(make[1] | 0x80)}));
    } else {
      ASSERT_EQ(make.size(), 1u);
      EXPECT_GT(make[0], 0x00);
      EXPECT_LT(make[0], 0x80);
      EXPECT_EQ(brk, (Bytes{static_cast<uint8_t>(make[0] | 0x80)}));
    }
  }
}

TEST(ScancodeSet1, KeysAreDistinguishable) {
  std::set<Bytes> makes;
  std::set<std::string_view> names;
  for (const Set1Key& key : Set1KeyTable()) {
    EXPECT_TRUE(makes.insert(to_bytes(key.Make())).second) << "make shared by " << key.name;
    EXPECT_FALSE(key.name.empty()) << "HID usage 0x" << std::hex << key.hid_usage;
    EXPECT_TRUE(names.insert(key.name).second) << "name used twice: " << key.name;
  }
}

TEST(ScancodeSet1, OnlyPrintScreenAndPauseRefuseRepeat) {
  for (const Set1Key& key : Set1KeyTable()) {
    EXPECT_EQ(key.no_repeat, key.hid_usage == 0x46 || key.hid_usage == 0x48) << key.name;
  }
}

}  // namespace
}  // namespace hosts
