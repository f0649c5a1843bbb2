// What the terminal can show, found at start-up (its answers to a few queries, the
// environment, the locale), and the picture mode chosen from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hosts::terminal {

// The name of the environment variable that forces a picture mode.
inline constexpr const char* kModeVariable = "ZELTOGRAM_TERMINAL";

struct TerminalCapabilities {
  bool kitty_graphics = false;  // answered the kitty graphics query with OK
  bool sixel = false;           // primary device attributes include 4
  int sixel_registers = 0;      // colour registers the terminal reported; 0 when it did not say
  int cell_width = 0;           // a cell in pixels; 0 when unknown
  int cell_height = 0;
  bool true_colour = false;  // 24-bit colour: COLORTERM, else terminfo
  bool utf8 = false;         // the locale's character set is UTF-8
  // The terminal answered the primary device attributes: it reports, so a status
  // report after each frame tells when the terminal has taken it.
  bool answers = false;
};

// How the picture is drawn.
enum class PictureKind {
  kKitty,       // kitty graphics protocol, the frame at full resolution
  kSixel,       // sixel graphics, the frame scaled up to the cells' pixels
  kHalfBlocks,  // two pixels a cell, upper and lower half block
  kSpaces,      // one pixel a cell, background-coloured spaces (no UTF-8)
};

// Colours of the character modes.
enum class CellColours { kDirect, kXterm256 };

struct PictureMode {
  PictureKind kind = PictureKind::kHalfBlocks;
  CellColours colours = CellColours::kDirect;
  bool operator==(const PictureMode&) const = default;
};

// What a user can ask for, by the environment variable or an option: "auto" (or
// empty), "kitty", "sixel", "truecolor" (colour characters in 24-bit colour),
// "256" (in the xterm 256 colours), "ascii" (background-coloured spaces).
enum class PictureChoice { kAuto, kKitty, kSixel, kTrueColour, kColour256, kAscii };
std::optional<PictureChoice> ParsePictureChoice(std::string_view text);

// The best mode the capabilities allow: kitty graphics, then sixel, then half
// blocks where the locale is UTF-8, else spaces; 24-bit colour where known, else
// 256. A choice other than kAuto overrides its part: kitty and sixel the kind,
// truecolor and 256 the colours (the kind then half blocks or spaces by the
// locale), ascii the kind (spaces).
PictureMode ChoosePictureMode(const TerminalCapabilities& capabilities, PictureChoice choice);

// One line for a person: "sixel", "half blocks in 256 colours", ...
std::string DescribeMode(const PictureMode& mode);

// Reads the terminal's answers to the queries that Probe sends, in any order and
// among other input, into capabilities; true once the answer to the primary device
// attributes, which comes last, is among them. Pure, for tests.
bool ParseReplies(std::string_view replies, TerminalCapabilities& capabilities);

// 24-bit colour from COLORTERM ("truecolor" or "24bit"), else from terminfo (the
// RGB or Tc capability, or 2^24 colours) for term; UTF-8 from the locale of the
// environment. Cell size from the kernel's window size when it has pixels.
void ReadEnvironment(const char* colorterm, const char* term, TerminalCapabilities& capabilities);

// Asks the terminal on in_fd / out_fd what it can do and waits for its answers at
// most wait_ms, with echo and line editing off meanwhile; a terminal that answers
// nothing costs that wait. The kitty query is left out inside tmux, which takes
// any APC string for a title. Called by RunTerminal before the program starts.
TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, int wait_ms = 100);

}  // namespace hosts::terminal
