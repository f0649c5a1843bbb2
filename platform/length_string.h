// Length-prefixed strings: a length byte and up to 255 one-byte characters, as file
// names, message lines and the closing lines are held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

template <std::size_t Capacity>
struct LengthString {
  static_assert(Capacity <= 255, "the length byte holds at most 255");

  std::uint8_t length = 0;
  std::array<char, Capacity> chars{};

  constexpr LengthString() = default;
  // Longer text is cut at the capacity, as an assignment to a short string was.
  constexpr LengthString(std::string_view text) {  // NOLINT(google-explicit-constructor)
    length = static_cast<std::uint8_t>(text.size() < Capacity ? text.size() : Capacity);
    for (std::size_t i = 0; i < length; ++i) chars[i] = text[i];
  }

  constexpr std::string_view view() const { return {chars.data(), length}; }
  // Character i counted from 1, read straight from its place; the length is not consulted.
  constexpr char at(std::size_t i) const { return chars[i - 1]; }
};

using ShortString = LengthString<255>;

}  // namespace platform
