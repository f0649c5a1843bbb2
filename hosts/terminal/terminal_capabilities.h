// What the terminal can show, found at start-up (its answers to a few queries, the
// environment, the locale), and the picture mode chosen from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/shared/stop_signals.h"

namespace hosts::terminal {

using hosts::StopSignals;

// The name of the environment variable that forces a picture mode.
inline constexpr const char* kModeVariable = "ZELTOGRAM_TERMINAL";

// The largest cell, in pixels, taken as true: a terminal or kernel reporting more
// is taken not to know its cell's size.
inline constexpr int kMaxCellPixels = 1024;
bool CellSizeKnown(int cell_width, int cell_height);

struct TerminalCapabilities {
  bool kitty_graphics = false;  // answered the kitty graphics image with OK
  bool kitty_frame_edits = false;  // answered the edit of that image with OK
  bool sixel = false;           // primary device attributes include 4
  int sixel_registers = 0;      // colour registers the terminal reported; 0 when it did not say
  // The largest sixel image the terminal draws (XTSMGRAPHICS); 0 when it did not say.
  int sixel_width = 0;
  int sixel_height = 0;
  int cell_width = 0;           // a cell in pixels; 0 when unknown
  int cell_height = 0;
  // The text area in pixels as the terminal reported it (CSI 14 t); 0 when it did
  // not: a cell's size where the terminal tells only that (VTE, rxvt-unicode).
  int text_width = 0;
  int text_height = 0;
  // 24-bit colour: COLORTERM, terminfo, or the terminal's answers (a 24-bit colour
  // read back as set, the RGB or Tc capability, tmux, which maps 24-bit colour
  // down itself for a terminal without it).
  bool true_colour = false;
  int colours = 0;              // terminfo's count of colours; 0 when it has none or no entry
  bool linux_console = false;   // TERM names the Linux console: 16 foreground, 8 background colours
  bool utf8 = false;            // the locale's character set is UTF-8
  bool kitty_keyboard = false;  // answered the kitty keyboard protocol's query
  // The secondary device attributes: the kind of terminal (CSI > kind ; version ; ...
  // c) and its version; -1 when it did not answer them.
  int secondary_kind = -1;
  int secondary_version = -1;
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

// Colours of the character modes: 24-bit, the xterm 256 colours, the 16 colours
// of SGR 30-37 and 90-97 (backgrounds 40-47 and 100-107), or the Linux console's
// 16 foreground and 8 background colours.
enum class CellColours { kDirect, kXterm256, kAnsi16, kConsole16 };

struct PictureMode {
  PictureKind kind = PictureKind::kHalfBlocks;
  CellColours colours = CellColours::kDirect;
  bool operator==(const PictureMode&) const = default;
};

// What a user can ask for, by the environment variable or an option: "auto" (or
// empty), "kitty", "sixel", "truecolor" (colour characters in 24-bit colour),
// "256" (in the xterm 256 colours), "16" (in 16 colours), "ascii"
// (background-coloured spaces).
enum class PictureChoice { kAuto, kKitty, kSixel, kTrueColour, kColour256, kColour16, kAscii };
std::optional<PictureChoice> ParsePictureChoice(std::string_view text);

// The best mode the capabilities allow: kitty graphics, then sixel, then half
// blocks where the locale is UTF-8, else spaces; 24-bit colour where known, else
// the Linux console's 16 colours on TERM=linux, 16 colours where terminfo says 8
// or 16, else 256. A choice other than kAuto overrides its part: kitty and sixel
// the kind, truecolor, 256 and 16 the colours (the kind then half blocks or spaces
// by the locale; 16 keeps the console's colours on the console), ascii the kind
// (spaces).
PictureMode ChoosePictureMode(const TerminalCapabilities& capabilities, PictureChoice choice);

// Reads the terminal's answers to the queries that Probe sends, in any order and
// among other input, into capabilities; true once the answer to the primary device
// attributes, which comes last, is among them. Every number is bounded before use
// (cell sizes beyond kMaxCellPixels are taken as unknown); anything else is
// skipped. Pure, for tests and the fuzzer.
bool ParseReplies(std::string_view replies, TerminalCapabilities& capabilities);

// The questions ProbeTerminal writes, in one write, for a terminal of that TERM
// and inside tmux or not. The device attributes come last: every terminal answers
// them, after the others. Control strings are left out where TERM names a
// terminal that shows what it does not know (the Linux console, dumb), the kitty
// graphics query inside tmux, which takes any APC string for a title.
std::string ProbeQueries(std::string_view term, bool inside_tmux);

// What is known of terminals that show 24-bit colour without saying so (neither
// COLORTERM nor an answer), and of those that map it down to their palette
// whatever they say: by TERM, the secondary device attributes (kind -1: not
// answered) and zutty's ZUTTY_VERSION being set. Nothing when the terminal is none
// of those.
std::optional<bool> KnownTrueColour(std::string_view term, int secondary_kind, int secondary_version,
                                    bool zutty_variable);

// Where neither the kernel nor the terminal told a cell's size but the terminal
// told its text area's, the cell is that over across x down cells (a border the area
// may include falls to the division); kept unknown where that is no size a cell
// has.
void CellSizeFromTextArea(int across, int down, TerminalCapabilities& capabilities);

// How long ProbeTerminal waits for the device attributes at most: a terminal
// that answers nothing pays it once; a loaded machine or a slow link answers
// within it.
inline constexpr int kProbeWaitMs = 1000;
// The most bytes of answers kept: more is garbage, and dropped.
inline constexpr std::size_t kMaxReplyBytes = 4096;

// Collects the terminal's answers as they are read, keeping at most kMaxReplyBytes
// of them (a control string's body beyond kMaxStringBytes is dropped, its end still
// found), until the primary device attributes have come: an answer of any length
// is read to its end and never left for the keys.
class ReplyCollector {
 public:
  static constexpr std::size_t kMaxStringBytes = 512;

  // Takes bytes as read; true once the primary device attributes are among them.
  bool Feed(std::string_view bytes);
  bool Complete() const { return complete_; }
  // What was kept, for ParseReplies.
  const std::string& Kept() const { return kept_; }

 private:
  enum class State : unsigned char { kGround, kEscape, kCsi, kString, kStringEscape };
  void keep(char byte);

  State state_ = State::kGround;
  std::string kept_;
  std::size_t string_bytes_ = 0;
  bool private_marker_ = false;
  bool complete_ = false;
};

// 24-bit colour from COLORTERM ("truecolor" or "24bit"), else from terminfo (the
// RGB or Tc capability, or 2^24 colours) for term, and terminfo's count of colours;
// the Linux console from term ("linux" or "linux-..."); UTF-8 from the locale of
// the environment. Cell size from the kernel's window size when it has pixels.
void ReadEnvironment(const char* colorterm, const char* term, TerminalCapabilities& capabilities);

// Asks the terminal on standard input and output what it can do (ProbeQueries)
// and reads its answers until the device attributes are among them, at most
// wait_ms, or until a stop signal has come. Echo and line editing go off
// first (BorrowTerminal) and stay off. Called by RunTerminal before the program
// starts, with the signal handlers installed.
TerminalCapabilities ProbeTerminal(const StopSignals& stop_signals, int wait_ms = kProbeWaitMs);

}  // namespace hosts::terminal
