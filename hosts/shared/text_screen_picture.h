// The 80 x 25 text screen as a VGA draws it: 9 x 16 dots a character, 720 x 400
// dots in all, which a monitor spreads over the same 4:3 screen as mode 13h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/beam_profile.h"
#include "hosts/shared/console_font.h"
#include "platform/text_console.h"

namespace hosts {

inline constexpr int kTextCellWidth = 9;
inline constexpr int kTextCellHeight = 16;
inline constexpr int kTextDotsWide = platform::kTextColumns * kTextCellWidth;
inline constexpr int kTextDotsHigh = platform::kTextRows * kTextCellHeight;
// Light grey on black: the text mode's colour 7, as its DAC register expands.
inline constexpr std::uint8_t kTextGrey = 0xAA;
// The underline cursor of the text mode: scan lines 13 and 14 of its cell.
inline constexpr int kCursorFirstLine = 13;
inline constexpr int kCursorLastLine = 14;

// The text screen's rows (characters of code page 437; a row shorter than 80
// is blank to its end) and its cursor, as the text console holds them.
struct TextScreen {
  std::array<std::string, platform::kTextRows> rows;
  platform::TextCursor cursor;
  bool cursor_shown = true;
};

// The text console's screen as it stands. Called by the window and page hosts
// after the program wrote to it.
TextScreen CurrentTextScreen();

// The 720 x 400 dots, one byte each, row by row: 1 where a character or the
// cursor lights the dot, 0 elsewhere. A character's ninth column is dark, except
// for the line-drawing characters C0h to DFh, which repeat their eighth there so
// that their lines join, as the VGA does.
std::vector<std::uint8_t> DrawTextDots(const TextScreen& screen, const ConsoleFont& font);

// The dots spread over w x h screen pixels: each pixel's grey level (0 to
// kTextGrey) the share of its area that lit dots cover, so that every dot shows at
// any size, sharp where it covers whole pixels. Empty for an empty size.
// In the CRT look each of the 400 scan lines is one beam line, the same beam lines
// as mode 13h's 200 lines scanned twice (the monitor sees the same 31.5 kHz
// signal): down the picture each pixel row gets the light that the beam lines over
// it give, as BeamProfileOfBeamLines tells for each pair of scan lines, so the
// text's scan lines show apart with darker gaps where the picture is high enough
// for the beam (BeamShows for 200 lines); lower, the CRT look spreads as the sharp
// one does. Across, as the sharp look.
std::vector<std::uint8_t> SpreadTextDots(const std::vector<std::uint8_t>& dots, int w, int h,
                                         Look look = Look::kSharp);

}  // namespace hosts
