// The window's text screen: the console font read from its PSF file, the 80 x 25
// characters drawn as the VGA's 720 x 400 dots, and those spread over a picture.
#include "hosts/shared/text_screen_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "hosts/shared/console_font.h"

namespace hosts {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Glyph g of a test font: every scan line g, so each glyph tells its number.
Glyph numbered_glyph(int g) {
  Glyph glyph;
  glyph.fill(static_cast<std::uint8_t>(g));
  return glyph;
}

void append16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(Bytes& out, std::uint32_t v) {
  append16(out, v & 0xFFFF);
  append16(out, v >> 16);
}

// A PSF 1 font of 256 numbered glyphs whose table gives glyph 5 to 'A' (after a
// sequence that must not count), glyph 9 to 'B' and U+2500 (code page 437's C4h),
// and no glyph to anything else.
Bytes psf1_font(std::uint8_t mode = 0x02, std::uint8_t height = 16) {
  Bytes out = {0x36, 0x04, mode, height};
  for (int g = 0; g < 256; ++g) {
    const Glyph glyph = numbered_glyph(g);
    out.insert(out.end(), glyph.begin(), glyph.begin() + height);
  }
  for (int g = 0; g < 256; ++g) {
    if (g == 7) {
      for (std::uint32_t v : {0xFFFEu, 0x41u, 0x301u}) append16(out, v);
    }
    if (g == 5) append16(out, 'A');
    if (g == 9) {
      append16(out, 'B');
      append16(out, 0x2500);
    }
    append16(out, 0xFFFF);
  }
  return out;
}

// The same in PSF 2, its table in UTF-8.
Bytes psf2_font(std::uint32_t flags = 1, std::uint32_t width = 8) {
  Bytes out;
  append32(out, 0x864AB572u);
  append32(out, 0);
  append32(out, 32);
  append32(out, flags);
  append32(out, 256);
  append32(out, 16);
  append32(out, 16);
  append32(out, width);
  for (int g = 0; g < 256; ++g) {
    const Glyph glyph = numbered_glyph(g);
    out.insert(out.end(), glyph.begin(), glyph.end());
  }
  for (int g = 0; g < 256; ++g) {
    if (g == 5) out.push_back('A');
    if (g == 9) out.insert(out.end(), {'B', 0xE2, 0x94, 0x80});
    out.push_back(0xFF);
  }
  return out;
}

TEST(ConsoleFont, MapsThePcCharactersThroughTheFontsUnicodeTable) {
  for (const Bytes& bytes : {psf1_font(), psf2_font()}) {
    const std::optional<ConsoleFont> font = ConsoleFont::Parse(bytes);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->ForCodePage437('A'), numbered_glyph(5));
    EXPECT_EQ(font->ForCodePage437('B'), numbered_glyph(9));
    EXPECT_EQ(font->ForCodePage437(0xC4), numbered_glyph(9));  // the box drawing line
    EXPECT_EQ(font->ForCodePage437('C'), numbered_glyph(0));   // none: blank
  }
}

TEST(ConsoleFont, RefusesWhatItCannotShow) {
  const auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"no magic", cut(psf1_font(), 2)},
      {"another format", Bytes(600, 0x20)},
      {"PSF 1 without a Unicode table", psf1_font(0x00)},
      {"PSF 1 of 14 lines", psf1_font(0x02, 14)},
      {"PSF 1 cut in its glyphs", cut(psf1_font(), 100)},
      {"PSF 1 cut in its table", cut(psf1_font(), 4 + 256 * 16 + 5)},
      {"PSF 2 without a Unicode table", psf2_font(0)},
      {"PSF 2 nine dots wide", psf2_font(1, 9)},
      {"PSF 2 cut in its table", cut(psf2_font(), 32 + 256 * 16 + 3)},
      {"PSF 2 cut in a character", cut(psf2_font(), psf2_font().size() - 3)},
  };
  for (const auto& c : cases) EXPECT_FALSE(ConsoleFont::Parse(c.bytes).has_value()) << c.what;
}

// The font built in is the console's VGA font: a blank space, letters with dots in
// them, and distinct glyphs for distinct letters.
TEST(ConsoleFont, TheBuiltInFontHasTheLettersOfTheClosingLines) {
  const ConsoleFont& font = BuiltInConsoleFont();
  EXPECT_EQ(font.ForCodePage437(' '), Glyph{});
  const std::string text = "This intro was released on 25th October of 1993. ZELTOGRAM, your look at the future!";
  for (const char c : text) {
    if (c == ' ') continue;
    EXPECT_NE(font.ForCodePage437(static_cast<std::uint8_t>(c)), Glyph{}) << c;
  }
  EXPECT_NE(font.ForCodePage437('O'), font.ForCodePage437('0'));
  EXPECT_NE(font.ForCodePage437('l'), font.ForCodePage437('1'));
  EXPECT_NE(font.ForCodePage437(0xDB), Glyph{});  // the full block
}

TEST(TextDots, DrawsEachCharacterInItsCellAndTheCursorUnderItsPlace) {
  const std::optional<ConsoleFont> font = ConsoleFont::Parse(psf1_font());
  ASSERT_TRUE(font.has_value());
  TextScreen screen;
  screen.rows[0] = "A";
  screen.rows[24] = std::string(79, ' ') + "\xC4";
  screen.cursor = {3, 1};
  const Bytes dots = DrawTextDots(screen, *font);
  ASSERT_EQ(dots.size(), static_cast<std::size_t>(720 * 400));
  const auto dot = [&](int x, int y) { return dots[static_cast<std::size_t>(y) * 720 + x]; };
  // 'A' is glyph 5, 00000101: dots 5 and 7 of each of its 16 lines; the ninth dark.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(dot(x, y), x == 5 || x == 7 ? 1 : 0) << x << "," << y;
  }
  // C4h is glyph 9, 00001001: its eighth dot repeated in the ninth.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(dot(79 * 9 + x, 399), x == 4 || x == 7 || x == 8 ? 1 : 0) << x;
  // The cursor: lines 13 and 14 of row 3, column 1, all nine dots.
  for (int y = 48; y < 64; ++y) {
    for (int x = 9; x < 18; ++x) EXPECT_EQ(dot(x, y), y == 48 + 13 || y == 48 + 14 ? 1 : 0) << x << "," << y;
  }
  const std::size_t lit = std::accumulate(dots.begin(), dots.end(), std::size_t{0});
  EXPECT_EQ(lit, 2u * 16 + 3 * 16 + 2 * 9);
  screen.cursor_shown = false;
  const Bytes no_cursor = DrawTextDots(screen, *font);
  EXPECT_EQ(std::accumulate(no_cursor.begin(), no_cursor.end(), std::size_t{0}), lit - 2 * 9);
}

// Spread over a picture, each pixel's grey is the lit share of its area: at the
// dots' own size and at whole multiples every pixel is a dot's or a block of one,
// and at any size the light is conserved.
TEST(TextDots, SpreadOverAPictureKeepEveryDotsLight) {
  Bytes dots(720 * 400, 0);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) dots[static_cast<std::size_t>(y) * 720 + x] = ((x / 3 + y / 2) % 2) ? 1 : 0;
  }
  const Bytes same = SpreadTextDots(dots, 720, 400);
  for (std::size_t i = 0; i < dots.size(); ++i) ASSERT_EQ(same[i], dots[i] * kTextGrey) << i;
  const Bytes doubled = SpreadTextDots(dots, 1440, 800);
  for (int y = 0; y < 800; y += 37) {
    for (int x = 0; x < 1440; x += 13) {
      EXPECT_EQ(doubled[static_cast<std::size_t>(y) * 1440 + x], dots[(y / 2) * 720 + x / 2] * kTextGrey) << x << "," << y;
    }
  }
  const double lit = std::accumulate(dots.begin(), dots.end(), 0.0) / dots.size();
  for (const auto& [w, h] : {std::pair{960, 720}, {640, 480}, {1280, 960}, {1600, 1200}, {333, 250}}) {
    const Bytes grey = SpreadTextDots(dots, w, h);
    ASSERT_EQ(grey.size(), static_cast<std::size_t>(w) * h);
    const double mean = std::accumulate(grey.begin(), grey.end(), 0.0) / grey.size();
    EXPECT_NEAR(mean, lit * kTextGrey, 0.5) << w << "x" << h;
  }
  EXPECT_TRUE(SpreadTextDots(dots, 0, 720).empty());
}

// In the CRT look every scan line is a beam line: each pixel row gets the light
// of the beam lines over it, as a mode 13h picture's rows do (a screen of lit dots
// follows the picture's beam profile), and light stays on its own beam line's
// rows (at six rows a pair of scan lines, a lit scan line above a dark one lights
// its three rows alone). The picture is as bright as in the sharp look; too low
// for the beam, the CRT look is the sharp one.
TEST(TextDots, TheCrtLookDrawsEachScanLineAsABeamLine) {
  const Bytes lit(720 * 400, 1);
  const Bytes beam = SpreadTextDots(lit, 960, 720, Look::kCrt);
  ASSERT_EQ(beam.size(), 960u * 720u);
  const std::vector<BeamRow> rows = BeamRows(720, 200);
  for (int j = 0; j < 720; ++j) {
    const long want = std::min(255L, std::lround(kTextGrey * rows[j].level / 256.0));
    EXPECT_NEAR(beam[static_cast<std::size_t>(j) * 960], want, 1) << "row " << j;
    EXPECT_EQ(beam[static_cast<std::size_t>(j) * 960 + 959], beam[static_cast<std::size_t>(j) * 960]) << "row " << j;
  }

  Bytes upper(720 * 400, 0);
  for (int y = 0; y < 400; y += 2) std::fill_n(upper.begin() + y * 720, 720, 1);
  const Bytes apart = SpreadTextDots(upper, 1600, 1200, Look::kCrt);
  const int third = kTextGrey * 205 / 256;
  const int middle = kTextGrey * 358 / 256;
  for (int j = 0; j < 1200; ++j) {
    const int want = std::array{third, middle, third, 0, 0, 0}[j % 6];
    EXPECT_NEAR(apart[static_cast<std::size_t>(j) * 1600 + 800], want, 1) << "row " << j;
  }

  Bytes checks(720 * 400, 0);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) checks[static_cast<std::size_t>(y) * 720 + x] = ((x / 3 + y / 2) % 2) ? 1 : 0;
  }
  const auto mean = [](const Bytes& grey) { return std::accumulate(grey.begin(), grey.end(), 0.0) / grey.size(); };
  for (const auto& [w, h] : {std::pair{800, 600}, {960, 720}, {1280, 960}, {1600, 1200}}) {
    EXPECT_NEAR(mean(SpreadTextDots(checks, w, h, Look::kCrt)), mean(SpreadTextDots(checks, w, h)), 0.5)
        << w << "x" << h;
  }
  EXPECT_EQ(SpreadTextDots(checks, 796, 597, Look::kCrt), SpreadTextDots(checks, 796, 597));
}

}  // namespace
}  // namespace hosts
