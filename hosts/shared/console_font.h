// The text screen's font: an 8 x 16 VGA-style console font in the PC Screen Font
// format (Debian's console-setup, Lat15-VGA16 by Dmitry Bolkhovityanov, MIT
// licence), built into the executable, and the PC's character set mapped onto it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hosts {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// One glyph: a byte a scan line, its leftmost pixel in bit 7.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

class ConsoleFont {
 public:
  // Reads a PSF 1 or PSF 2 font of 8 x 16 glyphs with a Unicode table; nullopt for
  // anything else (another size, no table, cut short).
  static std::optional<ConsoleFont> Parse(std::span<const std::uint8_t> bytes);

  // The glyph that shows character c of code page 437, the PC's character set; a
  // blank one where the font has none.
  const Glyph& ForCodePage437(std::uint8_t c) const { return by_character_[c]; }

 private:
  std::array<Glyph, 256> by_character_{};
};

// The built-in font, parsed once. Called by the window and page hosts when they
// show the text screen.
const ConsoleFont& BuiltInConsoleFont();

// The Unicode code point of each code page 437 character (0 to 31 and 127 as the
// PC's screen shows them: the smiling faces, card suits, arrows and so on).
std::uint16_t CodePage437ToUnicode(std::uint8_t c);

}  // namespace hosts
