// The keyboard layout that the keyboard handler knows: which scan code set 1 make
// codes form the key matrix, the letter and keypad pairs, and the special keys.
//
// Every table is numbered from 1, as the key state is (rows 1 to 5, columns 1 to
// 10, pairs 1 to 9, members 1 and 2); entry 0 of each is unused. Read only by the
// keyboard handler. The checks at the end hold what the handler relies on to index
// only inside these tables and the key state for any byte the keyboard sends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keyboard {

// LastKey after every keyboard byte that is not a mapped make code.
inline constexpr std::uint8_t NoKey = 1;  // NOLINT(readability-identifier-naming)

inline constexpr int kRowCount = 5;
inline constexpr int kColumnCount = 10;
inline constexpr int kPairCount = 9;
inline constexpr int kPairMembers = 2;

// A break code is its make code with bit 7 set; every make code is below 80h.
inline constexpr std::uint8_t kBreakBit = 0x80;

// The characters of key rows 1 to 4; column c is KeyRows[q][c - 1]. Row 5, the
// function keys, leaves its make code in LastKey instead.
inline constexpr std::array<std::string_view, kRowCount> KeyRows = {  // NOLINT(readability-identifier-naming)
    "", "QWERTYUIOP", "ASDFGHJKL;", "ZXCVBNM,./", "1234567890"};

// The make code of the key in column 1 of rows 1 to 5; the key in column c has
// RowStartScan[q] + c - 1. Row 5 is F1 to F10.
inline constexpr std::array<std::uint8_t, kRowCount + 1> RowStartScan = {0x00, 0x10, 0x1E, 0x2C, 0x02, 0x3B};  // NOLINT(readability-identifier-naming)

// Member 1 a letter key, member 2 the keypad key of digit n: the letters
// Q W E / A S D / Z X C lie over the keypad's 7 8 9 / 4 5 6 / 1 2 3. The keypad keys
// double as the cursor keys, and the grey cursor keys send the same codes after an
// E0h prefix, so grey Up counts as keypad 8.
inline constexpr std::array<std::array<std::uint8_t, kPairMembers + 1>, kPairCount + 1> KeypadPairs = {{  // NOLINT(readability-identifier-naming)
    {0x00, 0x00, 0x00},
    {0x00, 0x2C, 0x4F},  // Z, keypad 1 (End)
    {0x00, 0x2D, 0x50},  // X, keypad 2 (Down)
    {0x00, 0x2E, 0x51},  // C, keypad 3 (PgDn)
    {0x00, 0x1E, 0x4B},  // A, keypad 4 (Left)
    {0x00, 0x1F, 0x4C},  // S, keypad 5
    {0x00, 0x20, 0x4D},  // D, keypad 6 (Right)
    {0x00, 0x10, 0x47},  // Q, keypad 7 (Home)
    {0x00, 0x11, 0x48},  // W, keypad 8 (Up)
    {0x00, 0x12, 0x49},  // E, keypad 9 (PgUp)
}};

// The eleven special-key flags of the key state.
enum class SpecialFlag : std::uint8_t {
  kEsc,
  kMinus,
  kPlus,
  kBackspace,
  kTab,
  kEnter,
  kCtrl,
  kLeftShift,
  kRightShift,
  kAlt,
  kSpace,
};

// One key: its make code, the flag it holds while down, and the value its make code
// leaves in LastKey, NoKey where it leaves none. Minus and keypad minus share a
// flag, as do equals and keypad plus. The right Ctrl and Alt keys send the left
// keys' codes after an E0h prefix, so each pair shares a flag too.
struct SpecialKeyEntry {
  std::uint8_t make;
  SpecialFlag flag;
  std::uint8_t last_key;
};

inline constexpr std::array<SpecialKeyEntry, 13> SpecialKeys = {{  // NOLINT(readability-identifier-naming)
    {0x01, SpecialFlag::kEsc, NoKey},
    {0x0C, SpecialFlag::kMinus, '-'},
    {0x4A, SpecialFlag::kMinus, '-'},  // keypad minus
    {0x0D, SpecialFlag::kPlus, '+'},   // equals, the plus key when shifted
    {0x4E, SpecialFlag::kPlus, '+'},   // keypad plus
    {0x0E, SpecialFlag::kBackspace, 0x08},
    {0x0F, SpecialFlag::kTab, NoKey},
    {0x1C, SpecialFlag::kEnter, 0x0D},
    {0x1D, SpecialFlag::kCtrl, NoKey},
    {0x2A, SpecialFlag::kLeftShift, NoKey},  // its break code AAh is also the keyboard's self-test pass
    {0x36, SpecialFlag::kRightShift, NoKey},
    {0x38, SpecialFlag::kAlt, NoKey},
    {0x39, SpecialFlag::kSpace, ' '},
}};

namespace detail {

constexpr std::uint8_t RowCode(int q, int c) { return static_cast<std::uint8_t>(RowStartScan[q] + c - 1); }

constexpr bool IsRowCode(std::uint8_t code) {
  for (int q = 1; q <= kRowCount; ++q) {
    for (int c = 1; c <= kColumnCount; ++c) {
      if (RowCode(q, c) == code) return true;
    }
  }
  return false;
}

constexpr bool IsPairCode(std::uint8_t code) {
  for (int n = 1; n <= kPairCount; ++n) {
    for (int m = 1; m <= kPairMembers; ++m) {
      if (KeypadPairs[n][m] == code) return true;
    }
  }
  return false;
}

constexpr bool RowsAreSound() {
  for (int q = 1; q < kRowCount; ++q) {
    if (KeyRows[q].size() != static_cast<std::size_t>(kColumnCount)) return false;
  }
  bool seen[256] = {};
  for (int q = 1; q <= kRowCount; ++q) {
    for (int c = 1; c <= kColumnCount; ++c) {
      const int code = RowStartScan[q] + c - 1;
      if (code >= kBreakBit || seen[code]) return false;
      seen[code] = true;
    }
  }
  return true;
}

constexpr bool PairsAreSound() {
  bool seen[256] = {};
  for (int n = 1; n <= kPairCount; ++n) {
    for (int m = 1; m <= kPairMembers; ++m) {
      const std::uint8_t code = KeypadPairs[n][m];
      if (code >= kBreakBit || seen[code]) return false;
      seen[code] = true;
      // A letter member is a row key as well; a keypad member is not.
      if (IsRowCode(code) != (m == 1)) return false;
    }
  }
  return true;
}

constexpr bool SpecialKeysAreSound() {
  bool seen[256] = {};
  for (const SpecialKeyEntry& key : SpecialKeys) {
    if (key.make >= kBreakBit || seen[key.make]) return false;
    seen[key.make] = true;
    if (IsRowCode(key.make) || IsPairCode(key.make)) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::RowsAreSound(), "row codes must be distinct make codes, ten per row");
static_assert(detail::PairsAreSound(), "pair codes must be distinct make codes, letters in the rows");
static_assert(detail::SpecialKeysAreSound(), "special keys must be distinct make codes outside the other tables");

}  // namespace keyboard
