/*
 * Turns the bytes of a PC Screen Font into 256 glyphs indexed by code page 437 character. Parse
 * checks the header to find the bitmaps and the Unicode table behind them, reads that table into a
 * map from character to glyph, then looks up each code page character's Unicode value there and
 * copies its bitmap. BuiltInConsoleFont does this once for the linked-in bytes and keeps the
 * result.
 */
#include "hosts/shared/console_font.h"

#include <cstring>
#include <map>

namespace hosts {

extern const std::uint8_t kConsoleFontBytes[];
extern const std::size_t kConsoleFontSize;

namespace {

// Holds just the codes that don't map to ASCII, as two runs: c below 32 is entry c, c from 128 is
// entry c - 96, so 128 is entry 32, 0x00C7. A change in the first run's length would shift the
// whole second run.
constexpr std::uint16_t kCodePage437[] = {
// 0 to 31
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
// 128 to 255
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Little-endian on any host. The caller makes sure four bytes are there; the top one is widened
// first because shifting a promoted int by 24 could reach the sign bit.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// One UTF-8 character at bytes[at]; its length in length, 0 when malformed.
char32_t read_utf8(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& length) {
  const std::uint8_t lead = bytes[at];
  length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > bytes.size()) {
    length = 0;
    return 0;
  }
  // The mask drops the lead byte's length bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // C3 87 gives 3, then 3 << 6 | 7 = 0xC7.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[at + i] & 0xC0) != 0x80) {
      length = 0;
      return 0;
    }
    c = (c << 6) | (bytes[at + i] & 0x3F);
  }
  return c;
}

}  // namespace

std::uint16_t CodePage437ToUnicode(std::uint8_t c) {
  if (c < 32) return kCodePage437[c];
  if (c == 127) return 0x2302;
  if (c < 128) return c;
  return kCodePage437[32 + (c - 128)];
}

std::optional<ConsoleFont> ConsoleFont::Parse(std::span<const std::uint8_t> bytes) {
  std::size_t glyphs_at = 0;
  std::size_t glyph_count = 0;
  std::size_t glyph_size = 0;
  bool utf8 = false;
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    const std::uint8_t mode = bytes[2];
    // Bit 1 of the mode announces the Unicode table, without which no character could be matched
    // to a glyph.
    if ((mode & 0x02) == 0 || bytes[3] != kGlyphHeight) return std::nullopt;
    glyphs_at = 4;
    glyph_count = (mode & 0x01) != 0 ? 512 : 256;
    glyph_size = kGlyphHeight;
  } else if (bytes.size() >= 32 && read32(bytes, 0) == 0x864AB572u) {
    const std::uint32_t header = read32(bytes, 8);
    const std::uint32_t flags = read32(bytes, 12);
    glyph_count = read32(bytes, 16);
    glyph_size = read32(bytes, 20);
    // The glyph size must be exact because the copy below takes kGlyphHeight bytes, and the
    // count's limit keeps the table's offset from overflowing.
    if ((flags & 1) == 0 || read32(bytes, 24) != kGlyphHeight || read32(bytes, 28) != kGlyphWidth ||
        glyph_size != kGlyphHeight || header < 32 || header > bytes.size() || glyph_count > 65536) {
      return std::nullopt;
    }
    glyphs_at = header;
    utf8 = true;
  } else {
    return std::nullopt;
  }
  const std::size_t table_at = glyphs_at + glyph_count * glyph_size;
  if (table_at > bytes.size()) return std::nullopt;

  // Each glyph's list of the characters it shows, ended by FFFFh (PSF 1) or FFh
  // (PSF 2); sequences of combining characters after FFFEh or FEh are skipped.
  std::map<char32_t, std::size_t> glyph_of;
  std::size_t at = table_at;
  for (std::size_t glyph = 0; glyph < glyph_count; ++glyph) {
    // Once set, it lasts until the glyph's end mark, since sequences follow the single characters.
    bool in_sequence = false;
    for (;;) {
      char32_t c = 0;
      if (utf8) {
        if (at >= bytes.size()) return std::nullopt;
        // Neither mark can begin a UTF-8 character, so both are tested before decoding.
        if (bytes[at] == 0xFF) {
          ++at;
          break;
        }
        if (bytes[at] == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        std::size_t length = 0;
        c = read_utf8(bytes, at, length);
        if (length == 0) return std::nullopt;
        at += length;
      } else {
        if (at + 2 > bytes.size()) return std::nullopt;
        c = static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) {
          in_sequence = true;
          continue;
        }
      }
      // emplace keeps the first glyph when several list the same character.
      if (!in_sequence) glyph_of.emplace(c, glyph);
    }
  }

  ConsoleFont font;
  for (int c = 0; c < 256; ++c) {
    const auto found = glyph_of.find(CodePage437ToUnicode(static_cast<std::uint8_t>(c)));
    // The glyph stays all zeros, hence blank.
    if (found == glyph_of.end()) continue;
    std::memcpy(font.by_character_[c].data(), bytes.data() + glyphs_at + found->second * glyph_size, kGlyphHeight);
  }
  return font;
}

const ConsoleFont& BuiltInConsoleFont() {
  // Should Parse refuse the bytes, every glyph is blank rather than the call failing.
  static const ConsoleFont font =
      ConsoleFont::Parse({kConsoleFontBytes, kConsoleFontSize}).value_or(ConsoleFont{});
  return font;
}

}  // namespace hosts
