/*
 * Checks the decoder that turns the bytes a terminal sends for keys into PC set-1 make and break
 * codes. Bytes go in through Feed and time passes through Tick, both with the time given as a
 * plain number, so nothing here sleeps. Tables fix the exact output for known reports and
 * timelines; for exhaustive and random input a key-state checker tests consistency instead. Legacy
 * reports tell of no release, so the decoder makes one up after a delay; with the kitty protocol
 * on, releases come from the terminal. The decoder keeps state between calls, so steps on one
 * decoder must run in time order.
 */
#include "hosts/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace hosts::terminal {
namespace {

using Bytes = std::vector<uint8_t>;

// The plain numbers in the timelines below rest on the size of these two delays. A repeat 100 ms
// after the press must still find the key down and one key is pressed anew at 130, so the release
// delay has to lie above 100 and at most at 130. Bytes 30 ms apart must still join and an ESC must
// have timed out after 60, so the ESC wait lies above 30 and at most at 60. Changing either delay
// beyond that breaks those cases.
constexpr uint64_t kRelease = TerminalKeyDecoder::kReleaseDelayMs;
constexpr uint64_t kEscWait = TerminalKeyDecoder::kEscTimeoutMs;

// Set-1 bytes used below, from the IBM PC/AT code list.
constexpr uint8_t kE0 = 0xE0;
// Modifiers are pressed in the order Ctrl, Shift, Alt, then the key, and released in reverse; the
// tables spell out that order and fail if it changes.
constexpr uint8_t kLCtrl = 0x1D, kLShift = 0x2A, kLAlt = 0x38;
// The break code is the make code with the top bit set: 1E becomes 9E. For an extended key the E0
// prefix stays and the second byte alone changes, E0 48 to E0 C8.
constexpr uint8_t brk(uint8_t make) { return make | 0x80; }

// Returns just the bytes this one call produced, since the output vector is new, while the decoder
// keeps held keys and half-read sequences. The length comes from the string, so a NUL byte in it
// is fed like any other.
Bytes feed_bytes(TerminalKeyDecoder& d, const std::string& in, uint64_t t) {
  Bytes out;
  d.Feed(std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size()), t, out);
  return out;
}

// Lets time pass without input: this is how a lone ESC is resolved and a held key released when
// nothing more arrives.
Bytes tick_bytes(TerminalKeyDecoder& d, uint64_t t) {
  Bytes out;
  d.Tick(t, out);
  return out;
}

// One report fed at once: the key goes down at once, comes up kRelease later.
struct SingleReport {
  // A \x escape takes in every hex digit that follows it, so a literal with ESC and then one of a
  // to f or a digit has to be split in two. A NUL needs the counted string constructor, as a plain
  // literal would end at it.
  std::string input;
  // The modifiers the report implies come before the key itself, as if a hand had pressed them.
  Bytes make;
  // The exact reverse of the make side; the key goes up before its modifiers, so no modifier is
  // released under a key still held.
  Bytes brk;
};

// A modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 6 is 1 + 4 + 1,
// Ctrl and Shift, and 13 is 1 + 8 + 4, which leaves Ctrl once Meta is dropped. Where a character
// needs Shift on the board, such as "!", the Shift is made up: 2A 02 down, 82 AA up.
const SingleReport kSingleReports[] = {
    {"a", {0x1E}, {0x9E}},
    {"z", {0x2C}, {0xAC}},
    {"A", {kLShift, 0x1E}, {0x9E, brk(kLShift)}},
    {"5", {0x06}, {0x86}},
    {"0", {0x0B}, {0x8B}},
    {"!", {kLShift, 0x02}, {0x82, brk(kLShift)}},
    {"@", {kLShift, 0x03}, {0x83, brk(kLShift)}},
    {")", {kLShift, 0x0B}, {0x8B, brk(kLShift)}},
    {":", {kLShift, 0x27}, {0xA7, brk(kLShift)}},
    {"+", {kLShift, 0x0D}, {0x8D, brk(kLShift)}},
    {"_", {kLShift, 0x0C}, {0x8C, brk(kLShift)}},
    {"?", {kLShift, 0x35}, {0xB5, brk(kLShift)}},
    {"~", {kLShift, 0x29}, {0xA9, brk(kLShift)}},
    {"\"", {kLShift, 0x28}, {0xA8, brk(kLShift)}},
    {"|", {kLShift, 0x2B}, {0xAB, brk(kLShift)}},
    {"{", {kLShift, 0x1A}, {0x9A, brk(kLShift)}},
    {">", {kLShift, 0x34}, {0xB4, brk(kLShift)}},
    {"-", {0x0C}, {0x8C}},
    {"=", {0x0D}, {0x8D}},
    {"[", {0x1A}, {0x9A}},
    {"]", {0x1B}, {0x9B}},
    {"\\", {0x2B}, {0xAB}},
    {";", {0x27}, {0xA7}},
    {"'", {0x28}, {0xA8}},
    {"`", {0x29}, {0xA9}},
    {",", {0x33}, {0xB3}},
    {".", {0x34}, {0xB4}},
    {"/", {0x35}, {0xB5}},
    {" ", {0x39}, {0xB9}},
    {"\r", {0x1C}, {0x9C}},
    {"\n", {0x1C}, {0x9C}},
    {"\x7f", {0x0E}, {0x8E}},
    {"\b", {0x0E}, {0x8E}},
    {"\t", {0x0F}, {0x8F}},
    // Ctrl + key.
    {"\x03", {kLCtrl, 0x2E}, {0xAE, brk(kLCtrl)}},  // Ctrl+C
    {"\x01", {kLCtrl, 0x1E}, {0x9E, brk(kLCtrl)}},  // Ctrl+A
    {"\x11", {kLCtrl, 0x10}, {0x90, brk(kLCtrl)}},  // Ctrl+Q
    {"\x1a", {kLCtrl, 0x2C}, {0xAC, brk(kLCtrl)}},  // Ctrl+Z
    {std::string(1, '\0'), {kLCtrl, 0x39}, {0xB9, brk(kLCtrl)}},  // Ctrl+Space
    // Alt + key, sent as ESC and the key.
    {"\x1bx", {kLAlt, 0x2D}, {0xAD, brk(kLAlt)}},
    {"\x1bY", {kLShift, kLAlt, 0x15}, {0x95, brk(kLAlt), brk(kLShift)}},
    {"\x1b\x7f", {kLAlt, 0x0E}, {0x8E, brk(kLAlt)}},
    // Cursor keys, CSI and SS3 forms.
    {"\x1b[A", {kE0, 0x48}, {kE0, 0xC8}},
    {"\x1b[B", {kE0, 0x50}, {kE0, 0xD0}},
    {"\x1b[C", {kE0, 0x4D}, {kE0, 0xCD}},
    {"\x1b[D", {kE0, 0x4B}, {kE0, 0xCB}},
    {"\x1bOA", {kE0, 0x48}, {kE0, 0xC8}},
    {"\x1bOB", {kE0, 0x50}, {kE0, 0xD0}},
    {"\x1bOC", {kE0, 0x4D}, {kE0, 0xCD}},
    {"\x1bOD", {kE0, 0x4B}, {kE0, 0xCB}},
    // Editing keys.
    {"\x1b[H", {kE0, 0x47}, {kE0, 0xC7}},
    {"\x1b[F", {kE0, 0x4F}, {kE0, 0xCF}},
    {"\x1bOH", {kE0, 0x47}, {kE0, 0xC7}},
    {"\x1bOF", {kE0, 0x4F}, {kE0, 0xCF}},
    {"\x1b[1~", {kE0, 0x47}, {kE0, 0xC7}},
    {"\x1b[4~", {kE0, 0x4F}, {kE0, 0xCF}},
    {"\x1b[2~", {kE0, 0x52}, {kE0, 0xD2}},
    {"\x1b[3~", {kE0, 0x53}, {kE0, 0xD3}},
    {"\x1b[5~", {kE0, 0x49}, {kE0, 0xC9}},
    {"\x1b[6~", {kE0, 0x51}, {kE0, 0xD1}},
    // Function keys.
    {"\x1bOP", {0x3B}, {0xBB}},
    {"\x1bOQ", {0x3C}, {0xBC}},
    {"\x1bOR", {0x3D}, {0xBD}},
    {"\x1bOS", {0x3E}, {0xBE}},
    {"\x1b[11~", {0x3B}, {0xBB}},
    {"\x1b[12~", {0x3C}, {0xBC}},
    {"\x1b[13~", {0x3D}, {0xBD}},
    {"\x1b[14~", {0x3E}, {0xBE}},
    {"\x1b[15~", {0x3F}, {0xBF}},
    {"\x1b[17~", {0x40}, {0xC0}},
    {"\x1b[18~", {0x41}, {0xC1}},
    {"\x1b[19~", {0x42}, {0xC2}},
    {"\x1b[20~", {0x43}, {0xC3}},
    {"\x1b[21~", {0x44}, {0xC4}},
    {"\x1b[23~", {0x57}, {0xD7}},
    {"\x1b[24~", {0x58}, {0xD8}},
    {"\x1b[[A", {0x3B}, {0xBB}},  // Linux console F1
    {"\x1b[[E", {0x3F}, {0xBF}},  // Linux console F5
    // Keypad in application mode.
    {"\x1bOM", {kE0, 0x1C}, {kE0, 0x9C}},
    {"\x1bOo", {kE0, 0x35}, {kE0, 0xB5}},
    {"\x1bOj", {0x37}, {0xB7}},
    {"\x1bOq", {0x4F}, {0xCF}},
    {"\x1bOy", {0x49}, {0xC9}},
    {"\x1bOp", {0x52}, {0xD2}},
    // Modifiers in CSI parameters.
    {"\x1b[1;5A", {kLCtrl, kE0, 0x48}, {kE0, 0xC8, brk(kLCtrl)}},
    {"\x1b[1;2B", {kLShift, kE0, 0x50}, {kE0, 0xD0, brk(kLShift)}},
    {"\x1b[1;3C", {kLAlt, kE0, 0x4D}, {kE0, 0xCD, brk(kLAlt)}},
    {"\x1b[1;6D", {kLCtrl, kLShift, kE0, 0x4B}, {kE0, 0xCB, brk(kLShift), brk(kLCtrl)}},
    {"\x1b[1;8H", {kLCtrl, kLShift, kLAlt, kE0, 0x47}, {kE0, 0xC7, brk(kLAlt), brk(kLShift), brk(kLCtrl)}},
    {"\x1b[1;13A", {kLCtrl, kE0, 0x48}, {kE0, 0xC8, brk(kLCtrl)}},  // Meta bit dropped
    {"\x1b[3;5~", {kLCtrl, kE0, 0x53}, {kE0, 0xD3, brk(kLCtrl)}},
    {"\x1b[15;2~", {kLShift, 0x3F}, {0xBF, brk(kLShift)}},
    {"\x1b[1;5P", {kLCtrl, 0x3B}, {0xBB, brk(kLCtrl)}},
    {"\x1bO2Q", {kLShift, 0x3C}, {0xBC, brk(kLShift)}},
    {"\x1b[Z", {kLShift, 0x0F}, {0x8F, brk(kLShift)}},  // Shift+Tab
};

// Runs the table with a new decoder for each row, so a key left down by one row can't disturb the
// next.
TEST(TerminalKeys, SingleReports) {
  for (const SingleReport& r : kSingleReports) {
    SCOPED_TRACE(testing::PrintToString(r.input));
    TerminalKeyDecoder d;
    // Starting at 1000 rather than 0 shows that the release is counted from the time of the feed.
    EXPECT_EQ(feed_bytes(d, r.input, 1000), r.make);
    EXPECT_FALSE(d.Idle());
    // One millisecond early nothing may come out; the break is due exactly at the delay, and it
    // brings the modifiers up in the same call.
    EXPECT_EQ(tick_bytes(d, 1000 + kRelease - 1), Bytes{});
    EXPECT_EQ(tick_bytes(d, 1000 + kRelease), r.brk);
    EXPECT_TRUE(d.Idle());
  }
}

// Feeds (input set) or Ticks (input unset) at time t, expecting out.
struct Step {
  // Milliseconds on the timeline's own clock, not the gap since the previous step.
  uint64_t t;
  std::optional<std::string> input;
  // What this step alone gives; bytes of earlier steps are not repeated.
  Bytes out;
};
// These short builders keep the timelines readable; an input given as a literal ends at its first
// NUL, so a NUL can't be written that way here.
Step f(uint64_t t, std::string in, Bytes out) { return {t, std::move(in), std::move(out)}; }
// The parameter hides the function of the same name inside it. The unset input is what makes the
// test call Tick.
Step t(uint64_t t, Bytes out) { return {t, std::nullopt, std::move(out)}; }

struct Timeline {
  const char* name;
  std::vector<Step> steps;
};

// A sequence of 1002 bytes that stays open, because digits are parameters and no final byte
// follows. It must be defined before the timelines, which copy it while they are initialized.
const std::string kLong = "\x1b[" + std::string(1000, '1');

// Without the kitty protocol one key is held at a time. In "another key releases the held one", a
// goes down at 0, b at 50 gives 9E before 30, and b's own release is due at 50 plus the delay. The
// same key with the same modifiers counts as a repeat and resends the make without a break, which
// is why the second Esc of ESC ESC gives 01 and no 81 in between. Feed first settles what has
// fallen due, so a late byte gives the same result as a Tick in time.
const Timeline kTimelines[] = {
    {"lone Esc waits for the timeout",
     {f(0, "\x1b", {}), t(kEscWait - 1, {}), t(kEscWait, {0x01}), t(kEscWait + kRelease - 1, {}),
      t(kEscWait + kRelease, {0x81})}},
    {"Esc resolved by a late byte without a Tick", {f(0, "\x1b", {}), f(60, "a", {0x01, 0x81, 0x1E})}},
    {"sequence split after ESC", {f(0, "\x1b", {}), f(10, "[A", {kE0, 0x48}), t(10 + kRelease, {kE0, 0xC8})}},
    {"sequence split inside parameters, timeout counts from the last byte",
     {f(0, "\x1b[1;", {}), f(30, "5", {}), f(60, "A", {kLCtrl, kE0, 0x48})}},
    {"ESC then a key in time is Alt", {f(0, "\x1b", {}), f(20, "x", {kLAlt, 0x2D})}},
    {"ESC ESC is Esc twice", {f(0, "\x1b\x1b", {0x01}), t(kEscWait, {0x01}), t(kEscWait + kRelease, {0x81})}},
    {"ESC [ alone is Alt+[", {f(0, "\x1b[", {}), t(kEscWait, {kLAlt, 0x1A}), t(kEscWait + kRelease, {0x9A, 0xB8})}},
    {"ESC O alone is Alt+Shift+O",
     {f(0, "\x1bO", {}), t(kEscWait, {kLShift, kLAlt, 0x18}), t(kEscWait + kRelease, {0x98, 0xB8, 0xAA})}},
    {"repeat resends the make and pushes the break out",
     {f(0, "a", {0x1E}), f(100, "a", {0x1E}), t(kRelease, {}), t(100 + kRelease - 1, {}), t(100 + kRelease, {0x9E})}},
    {"repeat of a shifted key keeps Shift down",
     {f(0, "A", {kLShift, 0x1E}), f(100, "A", {0x1E}), t(100 + kRelease, {0x9E, 0xAA})}},
    {"repeat of a sequence", {f(0, "\x1b[A", {kE0, 0x48}), f(30, "\x1b[A", {kE0, 0x48}), t(30 + kRelease, {kE0, 0xC8})}},
    {"repeat of Ctrl+C", {f(0, "\x03", {kLCtrl, 0x2E}), f(50, "\x03", {0x2E}), t(50 + kRelease, {0xAE, 0x9D})}},
    {"another key releases the held one", {f(0, "a", {0x1E}), f(50, "b", {0x9E, 0x30}), t(50 + kRelease, {0xB0})}},
    {"same letter with Shift is another key",
     {f(0, "a", {0x1E}), f(50, "A", {0x9E, kLShift, 0x1E}), t(50 + kRelease, {0x9E, 0xAA})}},
    {"Ctrl+Up then Up releases Ctrl",
     {f(0, "\x1b[1;5A", {kLCtrl, kE0, 0x48}), f(30, "\x1b[A", {kE0, 0xC8, 0x9D, kE0, 0x48})}},
    {"several keys in one chunk", {f(0, "ab", {0x1E, 0x9E, 0x30}), t(kRelease, {0xB0})}},
    {"a key after its release is pressed anew",
     {f(0, "a", {0x1E}), t(kRelease, {0x9E}), f(130, "a", {0x1E}), t(130 + kRelease, {0x9E})}},
    {"a late repeat finds the key already up", {f(0, "a", {0x1E}), f(500, "a", {0x9E, 0x1E})}},
    {"held key goes up while a sequence is pending",
     {f(0, "a", {0x1E}), f(kRelease - 10, "\x1b[", {}), t(kRelease, {0x9E}), f(kRelease + 10, "B", {kE0, 0x50})}},
    {"control byte cuts a sequence short and stands alone", {f(0, "\x1b[1\x03", {kLCtrl, 0x2E})}},
    {"byte after ESC [ [ that names no function key stands alone",
     {f(0, "\x1b[[Z", {kLShift, 0x2C}), t(kRelease, {0xAC, 0xAA})}},
    {"ESC restarts a cut-short sequence", {f(0, "\x1b[2\x1b[B", {kE0, 0x50})}},
    {"overlong sequence is read to its final byte and dropped", {f(0, kLong, {}), f(10, "A", {}), f(20, "x", {0x2D})}},
    {"the terminal's answers are no keys",
     {f(0, "\x1b_Gi=7311;OK\x1b\\\x1b[?62;4c\x1b[6;18;9t\x1b[?1;0;1024S\x1b[0n\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\", {}),
      t(kEscWait, {}), f(kEscWait + 1, "a", {0x1E})}},
    {"an answer split between reads", {f(0, "\x1b_Gi=7311;", {}), f(5, "OK\x1b", {}), f(8, "\\q", {0x10})}},
    {"ESC P alone is Alt+Shift+P at the timeout",
     {f(0, "\x1bP", {}), t(kEscWait - 1, {}), t(kEscWait, {kLShift, kLAlt, 0x19})}},
    {"a control string cut short is dropped at the timeout", {f(0, "\x1b_Ga=q", {}), t(kEscWait, {}), f(kEscWait + 1, "x", {0x2D})}},
    {"overlong sequence dropped at the timeout", {f(0, kLong, {}), t(kEscWait, {}), f(kEscWait + 1, "x", {0x2D})}},
};

TEST(TerminalKeys, Timelines) {
  for (const Timeline& tl : kTimelines) {
    SCOPED_TRACE(tl.name);
    TerminalKeyDecoder d;
    // All steps share the one decoder, so a wrong early step usually makes later ones fail too;
    // the first failing step is the one to look at.
    for (size_t i = 0; i < tl.steps.size(); ++i) {
      const Step& s = tl.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i << " at " << s.t << " ms");
      EXPECT_EQ(s.input ? feed_bytes(d, *s.input, s.t) : tick_bytes(d, s.t), s.out);
    }
  }
}

TEST(TerminalKeys, StatusReportsAreCountedAndNothingElse) {
  TerminalKeyDecoder d;
  // One whole report and the first half of another; the half must be kept for the next feed and
  // not counted yet.
  EXPECT_EQ(feed_bytes(d, "\x1b[0n\x1b[0", 0), Bytes{});
  EXPECT_EQ(d.TakeStatusReports(), 1);
  EXPECT_EQ(feed_bytes(d, "n\x1b[3n\x1b[12;40R\x1b[?0n", 1), Bytes{});
  EXPECT_EQ(d.TakeStatusReports(), 1);  // the split one; 3 n, a cursor report and ?0 n are other answers
  // Taking the count also sets it back to zero, so a report is handed out once.
  EXPECT_EQ(d.TakeStatusReports(), 0);
}

// The deadline is the earlier of a pending sequence's timeout and a held key's release, and unset
// when neither is running.
TEST(TerminalKeys, NextDeadline) {
  TerminalKeyDecoder d;
  EXPECT_EQ(d.NextDeadline(), std::nullopt);
  EXPECT_TRUE(d.Idle());
  feed_bytes(d, "a", 100);
  EXPECT_EQ(d.NextDeadline(), 100 + kRelease);
  // Pending bytes leave the held key alone: a stays down, and its release still stands at 100 plus
  // the delay. The case needs the ESC wait to end before that.
  feed_bytes(d, "\x1b", 110);  // pending ESC is due before the release
  EXPECT_EQ(d.NextDeadline(), 110 + kEscWait);
  // The timeout makes the ESC a key press, which replaces a; the new release time counts from this
  // Tick, not from the arrival of the ESC at 110.
  tick_bytes(d, 110 + kEscWait);  // Esc replaces a
  EXPECT_EQ(d.NextDeadline(), 110 + kEscWait + kRelease);
  tick_bytes(d, 110 + kEscWait + kRelease);
  EXPECT_EQ(d.NextDeadline(), std::nullopt);
  EXPECT_TRUE(d.Idle());
}

// Well-formed or overlong sequences that name no key the decoder knows. They must be read up to
// their final byte, or their tail would be typed as text.
const std::string kIgnored[] = {
    "\x1b[99~",         // no such key
    "\x1b[200~",        // bracketed paste start
    "\x1b[?1;2c",       // device attributes reply
    "\x1b[24;80R",      // cursor position report
    "\x1b[<0;10;5M",    // SGR mouse report
    "\x1b[I",           // focus in
    "\x1b[1;2;3A",      // too many parameters
    "\x1b[1:5A",        // sub-parameters
    "\x1b[ A",          // intermediate byte
    "\x1bO~",           // not an SS3 key
    "\x1b[1;" + std::string(20, '2') + "A",  // longer than the parameters kept
};

TEST(TerminalKeys, UnknownSequencesAreConsumed) {
  for (const std::string& seq : kIgnored) {
    SCOPED_TRACE(testing::PrintToString(seq));
    TerminalKeyDecoder d;
    // The x catches both mistakes: bytes left over from the sequence would show before 2D, and a
    // sequence read too far would swallow the x. It also shows that no modifier stays behind.
    EXPECT_EQ(feed_bytes(d, seq + "x", 0), Bytes{0x2D});
    EXPECT_EQ(tick_bytes(d, kRelease), Bytes{0xAD});
    EXPECT_TRUE(d.Idle());
  }
}

// Checks a set-1 stream as the emulated keyboard controller would see it:
// every byte belongs to a whole sequence, nothing comes up that is not down.
class KeyStateChecker {
 public:
  // The prefix flag outlives the call, so a stream may be handed over in pieces of any length,
  // even cut between E0 and its code.
  void Consume(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      if (prefixed_) {
        prefixed_ = false;
        // Bit 8 marks an extended key, so that E0 48, the cursor key, and plain 48, on the keypad,
        // count as two keys that can be down together.
        Key(0x100 | (b & 0x7F), b & 0x80);
      } else if (b == 0xE0) {
        prefixed_ = true;
      } else {
        // This assertion leaves Consume but not the test that called it; the caller has to ask for
        // fatal failures itself.
        ASSERT_NE(b, 0xE1) << "no key a terminal reports sends E1";
        Key(b & 0x7F, b & 0x80);
      }
    }
  }
  // A trailing E0 with no code after it counts as unfinished, even with no key down.
  bool AllUp() const { return !prefixed_ && down_.empty(); }

 private:
  void Key(int code, bool is_break) {
    ASSERT_NE(code & 0x7F, 0) << "code 00 is not a key";
    if (is_break) {
      // erase gives the number of entries removed: 1 for a key that was down, 0 for a break
      // without a make.
      EXPECT_EQ(down_.erase(code), 1u) << "break of a key not down: " << std::hex << code;
    } else {
      // A second make of a key already down is allowed, since that is what a repeat looks like.
      down_[code] = true;
    }
  }
  bool prefixed_ = false;
  // Being in the map is what counts as down; the stored value is not read.
  std::map<int, bool> down_;
};

TEST(TerminalKeys, EveryByteAfterEveryPrefix) {
  // Each prefix leaves the decoder in a different state: idle, after ESC, in CSI, in SS3, inside
  // parameters, in the Linux console form, and with a key held.
  const std::string prefixes[] = {"", "\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[[", "a"};
  for (const std::string& prefix : prefixes) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(prefix) << " + byte " << b);
      TerminalKeyDecoder d;
      KeyStateChecker keys;
      keys.Consume(feed_bytes(d, prefix + static_cast<char>(b), 0));
      // Two Ticks are needed: the first can turn a pending ESC into a press, and the second then
      // releases it.
      keys.Consume(tick_bytes(d, 1000));
      keys.Consume(tick_bytes(d, 2000));
      EXPECT_TRUE(keys.AllUp());
      EXPECT_TRUE(d.Idle());
    }
  }
}

TEST(TerminalKeys, RandomStreamKeepsKeyStateConsistent) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(12345);
  // Weighted towards bytes that steer the sequence parser.
  const std::string steering = "\x1b\x1b\x1b[[[OOO;;;~~~0123456789ABCDHFPQRSZ~aA\x03\r\x7f";
  // One decoder and one checker live through all chunks, so sequences and held keys run across the
  // chunk borders.
  TerminalKeyDecoder d;
  KeyStateChecker keys;
  uint64_t now = 0;
  for (int chunk = 0; chunk < 50000; ++chunk) {
    // Steps of 0 to 79 ms fall on both sides of the ESC wait, so pending sequences are sometimes
    // completed and sometimes time out.
    now += rng() % 80;
    if (const auto deadline = d.NextDeadline()) {
      if (*deadline > now) {
        EXPECT_EQ(tick_bytes(d, now), Bytes{}) << "Tick before the deadline did something";
      } else {
        // Ticks at the deadline itself, not at the current time, as a caller that slept until then
        // would. Anything else due before now is left for the Feed below to settle.
        keys.Consume(tick_bytes(d, *deadline));
        const auto next = d.NextDeadline();
        // A deadline that stayed due after its Tick would make such a caller wake again and again
        // without progress.
        EXPECT_TRUE(!next || *next > *deadline) << "Tick at the deadline left it due";
      }
    }
    std::string in;
    for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) {
      in += rng() % 2 ? steering[rng() % steering.size()] : static_cast<char>(rng() % 256);
    }
    keys.Consume(feed_bytes(d, in, now));
    // A fatal failure inside the checker returns from its own function only, so the loop has to
    // stop here or every later chunk would add noise.
    if (HasFatalFailure()) return;
  }
  keys.Consume(tick_bytes(d, now + 1000));
  keys.Consume(tick_bytes(d, now + 2000));
  EXPECT_TRUE(keys.AllUp());
  EXPECT_TRUE(d.Idle());
}

TEST(TerminalKeys, EndlessSequenceIsNotStored) {
  TerminalKeyDecoder d;
  Bytes out;
  const std::string start = "\x1b[";
  d.Feed(std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()), 0, out);
  // One mebibyte of parameter digits, fed 16 times below without a final byte.
  const std::vector<uint8_t> params(1 << 20, '1');
  // The feeds are 1 ms apart, so the ESC timeout, which restarts with each byte, does not end the
  // sequence.
  for (uint64_t t = 1; t <= 16; ++t) d.Feed(params, t, out);
  EXPECT_EQ(out, Bytes{});
  // After 16 MiB the decoder still knows it is inside a sequence: A ends it and gives nothing, and
  // x is a key again.
  EXPECT_EQ(feed_bytes(d, "Ax", 17), Bytes{0x2D});
}

}  // namespace
// With the kitty keyboard protocol on: each report of a key's press, repeat or
// release, as kitty sent them here with flags 11, fed kMinHoldMs apart.
struct KittyTimeline {
  const char* name;
  // Steps build on each other: a key pressed in one stays down in the next until its release is
  // reported.
  std::vector<std::pair<std::string, Bytes>> steps;  // input and the bytes it gives
};

// A report reads key, then modifiers, then a colon and the event: 1 press, 2 repeat, 3 release,
// with press assumed when left out. So 97;1:3 is a going up, 9E. The modifier field adds no bytes
// here, because Shift and Ctrl report themselves: 97;2 gives 1E without 2A. In the last case eight
// keys fill the table, the ninth press gives nothing, and after a is released the same press finds
// room and gives 17.
const KittyTimeline kKittyTimelines[] = {
    {"Shift alone goes down and up", {{"\x1b[57441;2u", {kLShift}}, {"\x1b[57441;1:3u", {brk(kLShift)}}}},
    {"Ctrl and Alt alone, right Ctrl",
     {{"\x1b[57442;5u", {kLCtrl}}, {"\x1b[57443;7u", {kLAlt}}, {"\x1b[57448;7u", {kE0, 0x1D}},
      {"\x1b[57448;3:3u", {kE0, 0x9D}}, {"\x1b[57443;1:3u", {brk(kLAlt)}}, {"\x1b[57442;1:3u", {brk(kLCtrl)}}}},
    {"a held key is held and repeats",
     {{"\x1b[97u", {0x1E}}, {"\x1b[97;1:2u", {0x1E}}, {"\x1b[97;1:2u", {0x1E}}, {"\x1b[97;1:3u", {0x9E}}}},
    {"Shift+a: the key's own code, Shift as its own key",
     {{"\x1b[57441;2u", {kLShift}}, {"\x1b[97;2u", {0x1E}}, {"\x1b[97;2:3u", {0x9E}}, {"\x1b[57441;1:3u", {brk(kLShift)}}}},
    {"Esc, Enter, Tab, Backspace, Space",
     {{"\x1b[27u", {0x01}}, {"\x1b[27;1:3u", {0x81}}, {"\x1b[13u", {0x1C}}, {"\x1b[9u", {0x0F}}, {"\x1b[127u", {0x0E}},
      {"\x1b[32u", {0x39}}}},
    {"arrows and editing keys with their events",
     {{"\x1b[A", {kE0, 0x48}}, {"\x1b[1;1:3A", {kE0, 0xC8}}, {"\x1b[3~", {kE0, 0x53}}, {"\x1b[3;1:3~", {kE0, 0xD3}}}},
    {"function keys", {{"\x1b[P", {0x3B}}, {"\x1b[1;1:3P", {0xBB}}, {"\x1b[13~", {0x3D}}, {"\x1b[24;1:3~", {}}}},
    {"lock keys and the keypad",
     {{"\x1b[57358u", {0x3A}}, {"\x1b[57358;65:3u", {0xBA}}, {"\x1b[57399u", {0x52}}, {"\x1b[57414u", {kE0, 0x1C}},
      {"\x1b[57417u", {0x4B}}}},
    // Found by the fuzzer (fuzz/corpus/terminal_keys/pause_among_keys_*): Pause's
    // make holds a second E1 and it has no break; the keys around it keep theirs.
    {"Pause: one make, no repeat, no break",
     {{"\x1b[57362u", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}}, {"\x1b[57362;1:2u", {}}, {"\x1b[114u", {0x13}},
      {"\x1b[57362;1:3u\x1b[114;1:3u", {0x93}}}},
    {"a release of a key never pressed, keys the board lacks",
     {{"\x1b[98;1:3u", {}}, {"\x1b[57376u", {}}, {"\x1b[57428u", {}}, {"\x1b[1234567u", {}}}},
    {"answers are still no keys, status reports still counted",
     {{"\x1b[?0u\x1b[?62;c\x1b[0n", {}}, {"\x1b[99;5u", {0x2E}}}},
    {"legacy bytes still decode (pasted text)", {{"a", {0x1E}}}},
    {"several keys down at once, the ninth dropped",
     {{"\x1b[97u\x1b[98u\x1b[99u\x1b[100u\x1b[101u\x1b[102u\x1b[103u\x1b[104u",
       {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23}},
      {"\x1b[105u", {}},
      {"\x1b[97;1:3u\x1b[105u", {0x9E, 0x17}}}},
};

TEST(TerminalKeys, KittyProtocolReportsPressesRepeatsAndReleases) {
  for (const KittyTimeline& tl : kKittyTimelines) {
    SCOPED_TRACE(tl.name);
    TerminalKeyDecoder d;
    d.SetKittyProtocol(true);
    uint64_t t = 0;
    for (const auto& [input, out] : tl.steps) {
      SCOPED_TRACE(testing::PrintToString(input));
      EXPECT_EQ(feed_bytes(d, input, t), out);
      // The gap lets a release in the next step come out at once; sooner, it would be held back
      // until the minimum hold had passed.
      t += TerminalKeyDecoder::kMinHoldMs;
    }
  }
}

TEST(TerminalKeys, KittyProtocolKeysStayDownUntilReleased) {
  TerminalKeyDecoder d;
  d.SetKittyProtocol(true);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(feed_bytes(d, "\x1b[57441;2u\x1b[32;2u", 0), (Bytes{kLShift, 0x39}));
  // A minute without input brings no break: the made-up release of the legacy mode must not apply
  // when the terminal reports releases.
  EXPECT_EQ(tick_bytes(d, 60000), Bytes{});
  EXPECT_FALSE(d.Idle());
  EXPECT_EQ(feed_bytes(d, "\x1b[32;2:3u\x1b[57441;1:3u", 60001), (Bytes{0xB9, brk(kLShift)}));
  EXPECT_TRUE(d.Idle());
}

TEST(TerminalKeys, KittyProtocolTapIsHeldLongEnoughToBeSeen) {
  // Pressed and released within one read (xdotool's tap): down at once, up
  // kMinHoldMs after the press.
  constexpr uint64_t kHold = TerminalKeyDecoder::kMinHoldMs;
  TerminalKeyDecoder d;
  d.SetKittyProtocol(true);
  // The release has been read but is kept back, so the call gives the make alone.
  EXPECT_EQ(feed_bytes(d, "\x1b[32u\x1b[32;1:3u", 100), Bytes{0x39});
  // The kept-back release shows up as a deadline, which is how a caller knows to Tick for it.
  EXPECT_EQ(d.NextDeadline(), std::optional<uint64_t>(100 + kHold));
  EXPECT_EQ(tick_bytes(d, 100 + kHold - 1), Bytes{});
  EXPECT_EQ(tick_bytes(d, 100 + kHold), Bytes{0xB9});
  EXPECT_TRUE(d.Idle());
}

// The protocol is off in a new decoder, and reports ending in u are then read whole and dropped
// like other unknown sequences.
TEST(TerminalKeys, WithoutTheProtocolItsReportsAreNoKeys) {
  TerminalKeyDecoder d;
  EXPECT_EQ(feed_bytes(d, "\x1b[57441;2u\x1b[97;1:3u", 0), Bytes{});
}

}  // namespace hosts::terminal
