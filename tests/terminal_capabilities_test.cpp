// What the terminal host learns from a terminal's answers and its environment, and
// the picture mode it picks from that.
#include "hosts/terminal/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosts::terminal::CellColours;
using hosts::terminal::ChoosePictureMode;
using hosts::terminal::ParsePictureChoice;
using hosts::terminal::ParseReplies;
using hosts::terminal::PictureChoice;
using hosts::terminal::PictureKind;
using hosts::terminal::PictureMode;
using hosts::terminal::TerminalCapabilities;

// One terminal's raw answer bytes and what ParseReplies must make of them. The defaulted fields
// hold what is expected when a terminal says nothing on that point, so a row lists them only as
// far as it needs.
struct ReplyCase {
  const char* terminal;
  std::string replies;
  // True once a whole device attributes answer, CSI ? ... c, has been read. One swallowed by a DCS
  // string that never ended does not count, nor does one cut off before its c.
  bool complete;
  bool kitty;
  // Set by a 4 among the device attributes: ?62;4;22c has it, ?64;1;9;15;21;22c does not.
  bool sixel;
  // The count in CSI ? 1 ; 0 ; n S, where the 0 means success. xterm's ?1;3S leaves it 0, a later
  // failure such as mlterm's ?1;3;0S does not clear 1024, and a number too long for an int is held
  // at 1000000.
  int registers;
  // From CSI 6 ; height ; width t, height first: 6;18;9 is a cell 9 wide and 18 high. If either
  // number is out of range both stay 0, as 6;0;9 shows.
  int cell_width;
  int cell_height;
  // Needs the colour 1:2:3 read back unchanged, with or without the empty colour space field, so
  // 1:2:4 is refused. A positive terminfo answer for RGB or Tc also sets it, and so does the
  // version answer of tmux 3.3a.
  bool true_colour = false;
  // Set by an answer of the form CSI ? 0 u, which only the kitty row has.
  bool kitty_keyboard = false;
  // Largest sixel image, from CSI ? 2 ; 0 ; width ; height S. Here the width comes first, unlike
  // in the cell size answer.
  int sixel_width = 0;
  int sixel_height = 0;
  // First number of the secondary attributes, 41 in >41;379;0c; -1 means none came.
  int secondary_kind = -1;
  // Needs an OK to the question carrying r=1. An error there leaves kitty graphics themselves on.
  bool frame_edits = false;
};

// Answers as the terminals here gave them to the host's questions (see
// fuzz/corpus/terminal_answers for the same as seeds), and answers that are wrong.
const ReplyCase kReplyCases[] = {
    {"xterm -ti vt340", "\x1b[?1;0;1024S\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c",
     true, false, true, 1024, 0, 0, true},
    {"kitty",
     "\x1b_Gi=7311;OK\x1b\\\x1b_Gi=7311,r=1;OK\x1b\\\x1b[6;18;9t\x1bP1$r48:2:1:2:3m\x1b\\\x1bP0+r524742\x1b\\"
     "\x1bP0+r5463\x1b\\\x1b[?0u\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
     true, true, false, 0, 9, 18, true, true, 0, 0, 1, true},
    // Older kitty: the image taken, its edit refused.
    {"kitty without frame edits",
     "\x1b_Gi=7311;OK\x1b\\\x1b_Gi=7311,r=1;ENOENT:no such frame\x1b\\\x1b[?62;c", true, true, false, 0, 0, 0},
    {"xterm", "\x1b[?1;3S\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", true,
     false, false, 0, 0, 0, true},
    {"Konsole", "\x1b_Gi=7311;OK\x1b\\\x1b[?1;0;256S\x1b[?2;0;16384;16384S\x1b[6;17;8t\x1bP>|Konsole 22.12.3\x1b\\"
     "\x1b[>1;115;0c\x1b[?62;1;4c",
     true, true, true, 256, 8, 17, false, false, 16384, 16384, 1},
    {"xterm's largest image", "\x1b[?2;0;1000;1000S\x1b[>41;379;0c\x1b[?63;4c", true, false, true, 0, 0, 0, false, false,
     1000, 1000, 41},
    {"mlterm refusing the image size", "\x1b[?1;0;1024S\x1b[?1;3;0S\x1b[>24;279;0c\x1b[?63;1;4c", true, false, true, 1024,
     0, 0, false, false, 0, 0, 24},
    {"zutty", "\x1bP0$r\x1b\\\x1b[>64;0;0c\x1b[?64;1;9;15;21;22c", true, false, false, 0, 0, 0, false, false, 0, 0, 64},
    {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true, false, false, 0, 0, 0, true},
    {"an older tmux", "\x1b[?1;2c", true, false, false, 0, 0, 0},
    {"a terminal that maps 24-bit colour to 256", "\x1bP1$r0;48;5;16m\x1b\\\x1b[?62c", true, false, false, 0, 0, 0},
    {"RGB in terminfo's answer", "\x1bP1+r524742=38\x1b\\\x1b[?62c", true, false, false, 0, 0, 0, true},
    {"Tc in lower-case hex", "\x1bP1+r5463\x1b\\\x1b[?62c", true, false, false, 0, 0, 0, true},
    {"a key typed among the answers", "q\x1b[?62;4;22c", true, false, true, 0, 0, 0},
    {"an image the terminal refused", "\x1b_Gi=7311;ENOTSUPPORTED:x\x1b\\\x1b[?62c", true, false, false, 0, 0, 0},
    {"answers cut short before the attributes", "\x1b_Gi=7311;OK\x1b\\\x1b[?62;4", false, true, false, 0, 0, 0},
    {"huge cells", "\x1b[6;99999;99999t\x1b[?62;4c", true, false, true, 0, 0, 0},
    {"cells of 5000 pixels", "\x1b[6;5000;5000t\x1b[?62;4c", true, false, true, 0, 0, 0},
    {"cells of no pixels", "\x1b[6;0;9t\x1b[?62;4c", true, false, true, 0, 0, 0},
    {"numbers past any int", "\x1b[?1;0;99999999999999999999S\x1b[6;99999999999999999999;8t\x1b[?62c", true, false, false,
     1000000, 0, 0},
    {"a colour read back wrong", "\x1bP1$r48:2::1:2:4m\x1b\\\x1bP1$r48;2m\x1b\\\x1bP1$r;;;;48m\x1b\\\x1b[?62c", true,
     false, false, 0, 0, 0},
    {"a string never ended", "\x1bP1$r0;48:2::1:2:3m\x1b[?62c", false, false, false, 0, 0, 0},
    {"nothing", "", false, false, false, 0, 0, 0},
};

TEST(TerminalCapabilitiesTest, RepliesAreRead) {
  for (const ReplyCase& c : kReplyCases) {
    // A fresh object for each row, because ParseReplies fills in what it finds and a value from
    // the row before would hide a miss.
    TerminalCapabilities found;
    EXPECT_EQ(ParseReplies(c.replies, found), c.complete) << c.terminal;
    // The same fact is both returned and stored, and the two must agree.
    EXPECT_EQ(found.answers, c.complete) << c.terminal;
    EXPECT_EQ(found.kitty_graphics, c.kitty) << c.terminal;
    EXPECT_EQ(found.sixel, c.sixel) << c.terminal;
    EXPECT_EQ(found.sixel_registers, c.registers) << c.terminal;
    EXPECT_EQ(found.cell_width, c.cell_width) << c.terminal;
    EXPECT_EQ(found.cell_height, c.cell_height) << c.terminal;
    EXPECT_EQ(found.true_colour, c.true_colour) << c.terminal;
    EXPECT_EQ(found.kitty_keyboard, c.kitty_keyboard) << c.terminal;
    EXPECT_EQ(found.sixel_width, c.sixel_width) << c.terminal;
    EXPECT_EQ(found.sixel_height, c.sixel_height) << c.terminal;
    EXPECT_EQ(found.secondary_kind, c.secondary_kind) << c.terminal;
    EXPECT_EQ(found.kitty_frame_edits, c.frame_edits) << c.terminal;
  }
}

// A terminal that tells its text area's pixels but not a cell's (VTE: 800 x 456
// for 80 x 24; rxvt-unicode adds its border): the cell from the two.
TEST(TerminalCapabilitiesTest, ACellFromTheTextArea) {
  // The answer is CSI 4 ; height ; width t. The cell is the area divided by the grid and rounded
  // down: 800 / 80 = 10 and 456 / 24 = 19 for VTE, while 496 / 80 = 6.2 gives 6 and the border's
  // extra pixels drop out.
  struct AreaCase {
    const char* what;
    std::string replies;
    // Zero columns or rows means the grid is not known yet; the cell then stays 0 and nothing is
    // divided by it.
    int columns;
    int rows;
    // Stays 0 when the quotient is no usable cell: 10 / 80 rounds to 0, and 999999 / 80 = 12499 is
    // too large. A cell size the terminal told itself, 9 x 18, wins over the 10 x 19 worked out
    // from the area.
    int cell_width;
    int cell_height;
  };
  const AreaCase cases[] = {
      {"VTE", "\x1b[4;456;800t\x1b[?65;1;9c", 80, 24, 10, 19},
      {"rxvt-unicode, with its border", "\x1b[4;316;496t\x1b[?1;2c", 80, 24, 6, 13},
      {"a cell told as well", "\x1b[6;18;9t\x1b[4;456;800t\x1b[?62c", 80, 24, 9, 18},
      {"no size yet", "\x1b[4;456;800t\x1b[?62c", 0, 0, 0, 0},
      {"cells beyond any", "\x1b[4;999999;999999t\x1b[?62c", 80, 24, 0, 0},
      {"an area smaller than the cells", "\x1b[4;10;10t\x1b[?62c", 80, 24, 0, 0},
  };
  for (const AreaCase& c : cases) {
    TerminalCapabilities found;
    // Stops the test here, since the sizes below mean nothing if the answers were not read whole.
    ASSERT_TRUE(ParseReplies(c.replies, found)) << c.what;
    hosts::terminal::CellSizeFromTextArea(c.columns, c.rows, found);
    EXPECT_EQ(found.cell_width, c.cell_width) << c.what;
    EXPECT_EQ(found.cell_height, c.cell_height) << c.what;
  }
}

// Terminals that show 24-bit colour without a word of it, and rxvt-unicode, which
// takes it and shows its palette's nearest.
TEST(TerminalCapabilitiesTest, TrueColourKnownByName) {
  struct KnownCase {
    // Matched as a whole word before any dash: st and st-256color count, sterm and stterm-256color
    // do not.
    const char* term;
    // First two numbers of the secondary attributes, both -1 without an answer. The kind alone is
    // not enough: 64 with version 0 is zutty, 64 with 379 is xterm.
    int kind;
    int version;
    bool zutty_variable;
    // Three outcomes: known to show it, known not to, and nullopt when neither the name nor the
    // numbers settle it. False must stay distinct from nullopt.
    std::optional<bool> true_colour;
  };
  const KnownCase cases[] = {
      {"st-256color", 1, 0, false, true},            {"st", -1, -1, false, true},
      {"xterm-256color", 64, 0, false, true},        // zutty by its answer
      {"xterm-256color", -1, -1, true, true},        // zutty by its variable
      {"xterm-256color", 64, 379, false, std::nullopt},  // xterm as a VT520
      {"rxvt-unicode-256color", 85, 95, false, false}, {"rxvt-unicode", -1, -1, false, false},
      {"xterm-256color", 85, 95, false, false},      // rxvt-unicode under another name
      {"stterm-256color", -1, -1, false, std::nullopt}, {"sterm", -1, -1, false, std::nullopt},
      {"xterm-256color", 41, 379, false, std::nullopt}, {"", -1, -1, false, std::nullopt},
  };
  for (const KnownCase& c : cases) {
    EXPECT_EQ(hosts::terminal::KnownTrueColour(c.term, c.kind, c.version, c.zutty_variable), c.true_colour)
        << c.term << " " << c.kind << ";" << c.version;
  }
}

// The answers as they are read, in pieces of any size: an answer longer than any
// kept is read to its end, so the device attributes after it are found and nothing
// of it is left for the keys.
TEST(TerminalCapabilitiesTest, AnAnswerOfAnyLengthIsReadToItsEnd) {
  const std::string long_version = "\x1bP>|" + std::string(5000, 'x') + "\x1b\\";
  // A control sequence with 3000 digits, so numbers as well as strings can outgrow what is kept.
  const std::string long_csi = "\x1b[" + std::string(3000, '1') + "t";
  // An ESC inside a string ends it only when a backslash follows; ESC z in the middle must not.
  const std::string long_escaped = "\x1b]" + std::string(700, 'y') + "\x1bz" + std::string(700, 'y') + "\x1b\\";
  // The last entry is no answer at all but 6000 plain bytes, like keys typed while the host waits.
  for (const std::string& before : {long_version, long_csi, long_escaped, std::string(6000, 'k')}) {
    // Short answers stand after and between the long ones, so the checks below fail if skipping a
    // long one eats into its neighbour.
    const std::string replies = before + "\x1b[?1;0;256S" + long_version + "\x1b[?62;4c";
    // Pieces of 1 split each escape sequence at each byte, 7 splits them at shifting places, and
    // the full size hands over everything in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, replies.size()}) {
      hosts::terminal::ReplyCollector collector;
      bool complete = false;
      std::size_t at = 0;
      for (; at < replies.size() && !complete; at += piece) {
        // substr shortens the last piece by itself when fewer than piece bytes remain.
        complete = collector.Feed(std::string_view(replies).substr(at, piece));
      }
      EXPECT_TRUE(complete) << before.size() << " in pieces of " << piece;
      // The loop steps on after the completing piece, so at reaches the full size only if the last
      // piece was needed. With pieces of 1, finishing one byte early would leave it at size - 1.
      EXPECT_GE(at, replies.size()) << "complete before the attributes";
      // What is kept has a fixed bound, however much was fed in.
      EXPECT_LE(collector.Kept().size(), hosts::terminal::kMaxReplyBytes);
      TerminalCapabilities found;
      // The kept bytes must still parse by themselves: dropping the long answers may not leave
      // half a sequence that hides the 256 registers or the 4 for sixel.
      EXPECT_TRUE(ParseReplies(collector.Kept(), found)) << before.size() << " in pieces of " << piece;
      EXPECT_TRUE(found.sixel);
      EXPECT_EQ(found.sixel_registers, 256);
    }
  }
  // Here the string has no terminator, so the attributes behind it are part of its text and must
  // not complete the collection.
  hosts::terminal::ReplyCollector unfinished;
  EXPECT_FALSE(unfinished.Feed("\x1bP>|" + std::string(5000, 'x') + "\x1b[?62;4c"));
}

// Terminals that might print an unknown string sequence as text, linux and dumb, get neither the
// APC nor the DCS questions, though they are still asked for their attributes. An empty TERM is
// asked everything.
TEST(TerminalCapabilitiesTest, TheQuestionsSuitTheTerminal) {
  struct QueryCase {
    const char* term;
    // Inside tmux the APC query is left out and the DCS questions stay.
    bool inside_tmux;
    bool kitty_query;    // the APC query
    bool colour_query;  // the DCS questions
  };
  const QueryCase cases[] = {
      {"xterm-256color", false, true, true}, {"tmux-256color", true, false, true}, {"linux", false, false, false},
      {"dumb", false, false, false},         {"", false, true, true},
  };
  for (const QueryCase& c : cases) {
    const std::string queries = hosts::terminal::ProbeQueries(c.term, c.inside_tmux);
    EXPECT_EQ(queries.find("\x1b_G") != std::string::npos, c.kitty_query) << c.term;
    EXPECT_EQ(queries.find("\x1bP") != std::string::npos, c.colour_query) << c.term;
    // The device attributes last: their answer ends the wait.
    EXPECT_TRUE(queries.ends_with("\x1b[c")) << c.term;
    // The first match is already the last three bytes, so the question is asked once. An earlier
    // one would bring an answer that ends the wait before the others are in.
    EXPECT_EQ(queries.find("\x1b[c"), queries.size() - 3) << c.term;
  }
}

TEST(TerminalCapabilitiesTest, ChoicesAreParsed) {
  // An empty choice means the same as auto, not an error.
  EXPECT_EQ(ParsePictureChoice(""), PictureChoice::kAuto);
  EXPECT_EQ(ParsePictureChoice("auto"), PictureChoice::kAuto);
  EXPECT_EQ(ParsePictureChoice("kitty"), PictureChoice::kKitty);
  EXPECT_EQ(ParsePictureChoice("sixel"), PictureChoice::kSixel);
  EXPECT_EQ(ParsePictureChoice("truecolor"), PictureChoice::kTrueColour);
  EXPECT_EQ(ParsePictureChoice("256"), PictureChoice::kColour256);
  EXPECT_EQ(ParsePictureChoice("ascii"), PictureChoice::kAscii);
  // Names are matched with their case, and an unknown one gives nullopt instead of falling back to
  // auto.
  EXPECT_EQ(ParsePictureChoice("Kitty"), std::nullopt);
  EXPECT_EQ(ParsePictureChoice("16"), PictureChoice::kColour16);
  // Only 16 and 256 are colour counts one can ask for; 88 is not rounded to either.
  EXPECT_EQ(ParsePictureChoice("88"), std::nullopt);
}

struct ModeCase {
  const char* what;
  TerminalCapabilities capabilities;
  PictureChoice choice;
  // Two separate answers: how the picture is drawn and which colours text cells use. A sixel or
  // kitty picture still carries the cell colours.
  PictureMode mode;
};

// The defaults describe an ordinary 256-colour terminal, so a row names a count or the console
// only where that decides its result.
TerminalCapabilities with(bool kitty, bool sixel, bool true_colour, bool utf8, int colours = 256,
                          bool linux_console = false) {
  TerminalCapabilities c;
  c.kitty_graphics = kitty;
  c.sixel = sixel;
  c.true_colour = true_colour;
  c.utf8 = utf8;
  c.colours = colours;
  c.linux_console = linux_console;
  return c;
}

// Left to itself the choice goes kitty, sixel, then half blocks with UTF-8 or spaces without. Cell
// colours go direct, the console's 16, 16 for a count of 8 or 16, else 256, which also covers 88
// and an unknown 0. A forced choice is taken even if the terminal did not report it, as forced
// sixel shows, and forced 16 on the console still gives kConsole16.
const ModeCase kModeCases[] = {
    {"kitty first", with(true, true, true, true), PictureChoice::kAuto, {PictureKind::kKitty, CellColours::kDirect}},
    {"sixel next", with(false, true, false, true), PictureChoice::kAuto, {PictureKind::kSixel, CellColours::kXterm256}},
    {"half blocks", with(false, false, true, true), PictureChoice::kAuto, {PictureKind::kHalfBlocks, CellColours::kDirect}},
    {"256 colours", with(false, false, false, true), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"no UTF-8", with(false, false, true, false), PictureChoice::kAuto, {PictureKind::kSpaces, CellColours::kDirect}},
    {"terminfo says 8", with(false, false, false, true, 8), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kAnsi16}},
    {"terminfo says 16", with(false, false, false, false, 16), PictureChoice::kAuto,
     {PictureKind::kSpaces, CellColours::kAnsi16}},
    {"terminfo says 88", with(false, false, false, true, 88), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"no colour count", with(false, false, false, true, 0), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"the Linux console", with(false, false, false, true, 8, true), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kConsole16}},
    {"24-bit over the count", with(false, false, true, true, 8), PictureChoice::kAuto,
     {PictureKind::kHalfBlocks, CellColours::kDirect}},
    {"forced 16", with(false, false, true, true), PictureChoice::kColour16,
     {PictureKind::kHalfBlocks, CellColours::kAnsi16}},
    {"forced 16 on the console", with(false, false, true, true, 8, true), PictureChoice::kColour16,
     {PictureKind::kHalfBlocks, CellColours::kConsole16}},
    {"forced 256 on the console", with(false, false, false, true, 8, true), PictureChoice::kColour256,
     {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"forced 256", with(true, false, true, true), PictureChoice::kColour256,
     {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"forced truecolor without UTF-8", with(false, true, false, false), PictureChoice::kTrueColour,
     {PictureKind::kSpaces, CellColours::kDirect}},
    {"forced ascii", with(true, true, true, true), PictureChoice::kAscii, {PictureKind::kSpaces, CellColours::kDirect}},
    {"forced sixel", with(false, false, true, true), PictureChoice::kSixel, {PictureKind::kSixel, CellColours::kDirect}},
    {"forced kitty", with(false, false, false, false), PictureChoice::kKitty,
     {PictureKind::kKitty, CellColours::kXterm256}},
};

TEST(TerminalCapabilitiesTest, TheBestModeOrTheOneAskedFor) {
  for (const ModeCase& c : kModeCases) {
    EXPECT_EQ(ChoosePictureMode(c.capabilities, c.choice), c.mode) << c.what;
  }
}

TEST(TerminalCapabilitiesTest, TrueColourFromColortermOrTerminfo) {
  // Either source is enough: 24bit in COLORTERM makes up for a plain screen, and xterm-direct
  // needs no COLORTERM.
  struct EnvCase {
    // A null pointer stands for a variable that is not set. An empty string gives no true colour
    // either.
    const char* colorterm;
    const char* term;
    bool true_colour;
  };
  const EnvCase cases[] = {
      {"truecolor", "xterm", true},       {"24bit", "screen", true},     {nullptr, "xterm-direct", true},
      {nullptr, "xterm-256color", false}, {"", "screen-256color", false}, {nullptr, "no-such-terminal", false},
      {nullptr, nullptr, false},
  };
  for (const EnvCase& c : cases) {
    TerminalCapabilities found;
    hosts::terminal::ReadEnvironment(c.colorterm, c.term, found);
    // A dash in the message marks an unset variable, so it can be told from an empty one.
    EXPECT_EQ(found.true_colour, c.true_colour) << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
}

TEST(TerminalCapabilitiesTest, ColourCountAndTheConsoleFromTerm) {
  struct TermCase {
    const char* term;
    // 0 means no count is known, both for vt100, which has no colour, and for a name that is not
    // found. ChoosePictureMode then takes 256, as the row without a colour count shows.
    int colours;
    // Goes by the name and not by the count: linux and linux-16color are the console,
    // xterm-16color is not. linuxish only starts with the same letters and must not match.
    bool linux_console;
  };
  const TermCase cases[] = {
      {"linux", 8, true},          {"linux-16color", 16, true}, {"xterm-16color", 16, false},
      {"vt100", 0, false},         {"xterm-256color", 256, false}, {"linuxish", 0, false},
      {"no-such-terminal", 0, false},
  };
  for (const TermCase& c : cases) {
    TerminalCapabilities found;
    // COLORTERM is passed as unset, so the results come from TERM alone.
    hosts::terminal::ReadEnvironment(nullptr, c.term, found);
    EXPECT_EQ(found.colours, c.colours) << c.term;
    EXPECT_EQ(found.linux_console, c.linux_console) << c.term;
  }
}

}  // namespace
