#include "hosts/terminal/terminal_keys.h"

#include <algorithm>

#include "hosts/shared/scancode_set1.h"

namespace hosts::terminal {
namespace {

// HID usages (page 0x07) of the keys a terminal can report.
namespace hid {
constexpr uint16_t kA = 0x04;  // A..Z are consecutive
constexpr uint16_t k1 = 0x1E;  // 1..9 are consecutive, then 0
constexpr uint16_t k0 = 0x27;
constexpr uint16_t kEnter = 0x28;
constexpr uint16_t kEsc = 0x29;
constexpr uint16_t kBackspace = 0x2A;
constexpr uint16_t kTab = 0x2B;
constexpr uint16_t kSpace = 0x2C;
constexpr uint16_t kMinus = 0x2D;
constexpr uint16_t kEquals = 0x2E;
constexpr uint16_t kLeftBracket = 0x2F;
constexpr uint16_t kRightBracket = 0x30;
constexpr uint16_t kBackslash = 0x31;
constexpr uint16_t kSemicolon = 0x33;
constexpr uint16_t kApostrophe = 0x34;
constexpr uint16_t kGrave = 0x35;
constexpr uint16_t kComma = 0x36;
constexpr uint16_t kPeriod = 0x37;
constexpr uint16_t kSlash = 0x38;
constexpr uint16_t kF1 = 0x3A;  // F1..F12 are consecutive
constexpr uint16_t kInsert = 0x49;
constexpr uint16_t kHome = 0x4A;
constexpr uint16_t kPageUp = 0x4B;
constexpr uint16_t kDelete = 0x4C;
constexpr uint16_t kEnd = 0x4D;
constexpr uint16_t kPageDown = 0x4E;
constexpr uint16_t kRight = 0x4F;
constexpr uint16_t kLeft = 0x50;
constexpr uint16_t kDown = 0x51;
constexpr uint16_t kUp = 0x52;
constexpr uint16_t kKeypadSlash = 0x54;
constexpr uint16_t kKeypadStar = 0x55;
constexpr uint16_t kKeypadMinus = 0x56;
constexpr uint16_t kKeypadPlus = 0x57;
constexpr uint16_t kKeypadEnter = 0x58;
constexpr uint16_t kKeypad1 = 0x59;  // Keypad 1..9 are consecutive, then 0
constexpr uint16_t kKeypad5 = 0x5D;
constexpr uint16_t kKeypad0 = 0x62;
constexpr uint16_t kKeypadPeriod = 0x63;
constexpr uint16_t kLeftCtrl = 0xE0;
constexpr uint16_t kLeftShift = 0xE1;
constexpr uint16_t kLeftAlt = 0xE2;
}  // namespace hid

// Modifier bits, numbered as xterm numbers them: its "1;m" parameter is
// one more than the sum of these.
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;

constexpr uint8_t kEscByte = 0x1B;

struct Chord {
  uint16_t hid_usage;
  uint8_t mods;
};

// US layout punctuation: the key, its character alone and with Shift.
struct PunctuationKey {
  uint16_t hid_usage;
  char plain;
  char shifted;
};
constexpr PunctuationKey kPunctuation[] = {
    {hid::kMinus, '-', '_'},        {hid::kEquals, '=', '+'},     {hid::kLeftBracket, '[', '{'},
    {hid::kRightBracket, ']', '}'}, {hid::kBackslash, '\\', '|'}, {hid::kSemicolon, ';', ':'},
    {hid::kApostrophe, '\'', '"'},  {hid::kGrave, '`', '~'},      {hid::kComma, ',', '<'},
    {hid::kPeriod, '.', '>'},       {hid::kSlash, '/', '?'},
};
// What Shift makes of 1, 2, ... 9, 0.
constexpr char kShiftedDigits[] = "!@#$%^&*()";

std::optional<Chord> printable_chord(char c) {
  if (c >= 'a' && c <= 'z') return Chord{static_cast<uint16_t>(hid::kA + (c - 'a')), 0};
  if (c >= 'A' && c <= 'Z') return Chord{static_cast<uint16_t>(hid::kA + (c - 'A')), kShift};
  if (c == '0') return Chord{hid::k0, 0};
  if (c >= '1' && c <= '9') return Chord{static_cast<uint16_t>(hid::k1 + (c - '1')), 0};
  if (c == ' ') return Chord{hid::kSpace, 0};
  for (int i = 0; i < 10; ++i) {
    if (c == kShiftedDigits[i]) return Chord{static_cast<uint16_t>(hid::k1 + i), kShift};
  }
  for (const PunctuationKey& p : kPunctuation) {
    if (c == p.plain) return Chord{p.hid_usage, 0};
    if (c == p.shifted) return Chord{p.hid_usage, kShift};
  }
  return std::nullopt;
}

// A byte that is a whole key report by itself (ESC is not: it may open a
// sequence). Bytes from 0x80 up are UTF-8 or 8-bit controls, which no key
// of a US board produces alone, so they are not keys.
std::optional<Chord> single_byte_chord(uint8_t b) {
  switch (b) {
    case 0x00: return Chord{hid::kSpace, kCtrl};  // also Ctrl+2 / Ctrl+@
    case 0x08:  // Some terminals send BS for Backspace, most DEL.
    case 0x7F: return Chord{hid::kBackspace, 0};
    case 0x09: return Chord{hid::kTab, 0};
    case 0x0A:  // LF when the tty still maps CR to NL
    case 0x0D: return Chord{hid::kEnter, 0};
    case 0x1C: return Chord{hid::kBackslash, kCtrl};
    case 0x1D: return Chord{hid::kRightBracket, kCtrl};
    case 0x1E: return Chord{static_cast<uint16_t>(hid::k1 + 5), kCtrl};  // Ctrl+6
    case 0x1F: return Chord{hid::kMinus, kCtrl};
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return Chord{static_cast<uint16_t>(hid::kA + (b - 0x01)), kCtrl};
  if (b >= 0x20 && b <= 0x7E) return printable_chord(static_cast<char>(b));
  return std::nullopt;
}

// Final byte of CSI (ESC [) or SS3 (ESC O) that names a key by itself.
uint16_t letter_final_key(uint8_t final_byte, bool ss3) {
  switch (final_byte) {
    case 'A': return hid::kUp;
    case 'B': return hid::kDown;
    case 'C': return hid::kRight;
    case 'D': return hid::kLeft;
    case 'E': return hid::kKeypad5;  // keypad 5 with Num Lock off
    case 'F': return hid::kEnd;
    case 'H': return hid::kHome;
    case 'P': return hid::kF1;
    case 'Q': return hid::kF1 + 1;
    case 'R': return hid::kF1 + 2;
    case 'S': return hid::kF1 + 3;
    case 'Z': return ss3 ? 0 : hid::kTab;  // back-tab, reported with Shift
    default: break;
  }
  if (!ss3) return 0;
  // SS3 finals of the keypad in application mode.
  switch (final_byte) {
    case 'M': return hid::kKeypadEnter;
    case 'j': return hid::kKeypadStar;
    case 'k': return hid::kKeypadPlus;
    case 'm': return hid::kKeypadMinus;
    case 'n': return hid::kKeypadPeriod;
    case 'o': return hid::kKeypadSlash;
    case 'p': return hid::kKeypad0;
    default: break;
  }
  if (final_byte >= 'q' && final_byte <= 'y') return hid::kKeypad1 + (final_byte - 'q');
  return 0;
}

// The key of "CSI n ~" (VT220 style editing and function keys; 7 and 8 are
// rxvt's Home and End).
uint16_t tilde_key(int n) {
  switch (n) {
    case 1: case 7: return hid::kHome;
    case 2: return hid::kInsert;
    case 3: return hid::kDelete;
    case 4: case 8: return hid::kEnd;
    case 5: return hid::kPageUp;
    case 6: return hid::kPageDown;
    case 11: case 12: case 13: case 14: case 15: return hid::kF1 + (n - 11);
    // 16 and 22 are gaps inherited from the VT220's key numbering.
    case 17: case 18: case 19: case 20: case 21: return hid::kF1 + 5 + (n - 17);
    case 23: case 24: return hid::kF1 + 10 + (n - 23);
    default: return 0;
  }
}

// Up to two numeric parameters separated by ';'. An empty parameter is -1.
// Anything else (private markers such as '?', '<', '>', sub-parameters,
// intermediates, a third parameter) is a report we do not understand.
struct Params {
  int count = 0;
  int value[2] = {-1, -1};
};

std::optional<Params> parse_params(std::span<const uint8_t> bytes) {
  Params p;
  if (bytes.empty()) return p;
  p.count = 1;
  for (uint8_t b : bytes) {
    if (b == ';') {
      if (p.count == 2) return std::nullopt;
      ++p.count;
    } else if (b >= '0' && b <= '9') {
      int& v = p.value[p.count - 1];
      v = std::min((v < 0 ? 0 : v) * 10 + (b - '0'), 9999);
    } else {
      return std::nullopt;
    }
  }
  return p;
}

// Modifier bits from xterm's modifier parameter; the Meta bit (8) has no
// key on a PC board and is dropped.
uint8_t mods_from_param(int m) { return m >= 1 ? static_cast<uint8_t>((m - 1) & (kShift | kAlt | kCtrl)) : 0; }

void append(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_make(uint16_t hid_usage, std::vector<uint8_t>& out) { append(FindSet1Key(hid_usage)->Make(), out); }
void append_break(uint16_t hid_usage, std::vector<uint8_t>& out) { append(FindSet1Key(hid_usage)->Break(), out); }

}  // namespace

void TerminalKeyDecoder::Feed(std::span<const uint8_t> bytes, uint64_t now_ms, std::vector<uint8_t>& out) {
  Tick(now_ms, out);
  for (uint8_t b : bytes) Step(b, now_ms, out);
}

void TerminalKeyDecoder::Tick(uint64_t now_ms, std::vector<uint8_t>& out) {
  if (held_usage_ != 0 && now_ms >= release_ms_) Release(out);
  if (parse_ == Parse::kGround || now_ms < last_byte_ms_ + kEscTimeoutMs) return;
  // Nothing followed in time, so what was typed was Esc, or Alt with the
  // character that looked like a sequence opener.
  const Parse parse = parse_;
  const bool bare = params_size_ == 0 && !params_overflow_;
  parse_ = Parse::kGround;
  if (parse == Parse::kEscape) {
    Press(hid::kEsc, 0, now_ms, out);
  } else if (parse == Parse::kCsi && bare) {
    Press(hid::kLeftBracket, kAlt, now_ms, out);
  } else if (parse == Parse::kSs3 && bare) {
    Press(hid::kA + ('o' - 'a'), kAlt | kShift, now_ms, out);
  } else if ((parse == Parse::kString || parse == Parse::kStringEscape) && string_empty_) {
    // Alt with the character, not the start of an answer: answers come whole.
    if (const auto chord = single_byte_chord(string_opener_)) Press(chord->hid_usage, chord->mods | kAlt, now_ms, out);
  }
  // A control string cut short is dropped, as is anything left of it.
}

int TerminalKeyDecoder::TakeStatusReports() {
  const int reports = status_reports_;
  status_reports_ = 0;
  return reports;
}

std::optional<uint64_t> TerminalKeyDecoder::NextDeadline() const {
  std::optional<uint64_t> deadline;
  if (held_usage_ != 0) deadline = release_ms_;
  if (parse_ != Parse::kGround) {
    const uint64_t esc_deadline = last_byte_ms_ + kEscTimeoutMs;
    deadline = deadline ? std::min(*deadline, esc_deadline) : esc_deadline;
  }
  return deadline;
}

bool TerminalKeyDecoder::Idle() const { return held_usage_ == 0 && parse_ == Parse::kGround; }

void TerminalKeyDecoder::StartSequence(Parse parse, uint64_t now_ms) {
  parse_ = parse;
  last_byte_ms_ = now_ms;
  params_size_ = 0;
  params_overflow_ = false;
}

void TerminalKeyDecoder::Step(uint8_t byte, uint64_t now_ms, std::vector<uint8_t>& out) {
  switch (parse_) {
    case Parse::kGround:
      StepGround(byte, now_ms, out);
      return;

    case Parse::kEscape:
      if (byte == '[') {
        StartSequence(Parse::kCsi, now_ms);
      } else if (byte == 'O') {
        StartSequence(Parse::kSs3, now_ms);
      } else if (byte == '_' || byte == 'P' || byte == ']' || byte == '^' || byte == 'X') {
        StartSequence(Parse::kString, now_ms);
        string_opener_ = byte;
        string_empty_ = true;
      } else if (byte == kEscByte) {
        // The first ESC was Esc itself; the second may still open a sequence.
        Press(hid::kEsc, 0, now_ms, out);
        last_byte_ms_ = now_ms;
      } else {
        // Terminals send Alt+key as ESC and the key's own bytes.
        parse_ = Parse::kGround;
        if (const auto chord = single_byte_chord(byte)) Press(chord->hid_usage, chord->mods | kAlt, now_ms, out);
      }
      return;

    case Parse::kCsi:
    case Parse::kSs3:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        if (params_size_ < params_.size()) {
          params_[params_size_++] = byte;
        } else {
          params_overflow_ = true;
        }
        last_byte_ms_ = now_ms;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        Finish(byte, now_ms, out);
      } else {
        // A control or non-ASCII byte cannot be part of the sequence: the
        // sequence was cut short, and the byte stands on its own.
        parse_ = Parse::kGround;
        StepGround(byte, now_ms, out);
      }
      return;

    case Parse::kString:
      last_byte_ms_ = now_ms;
      if (byte == kEscByte) {
        parse_ = Parse::kStringEscape;
      } else if (byte == 0x07 || byte == 0x9C) {  // BEL ends an OSC string; 8-bit ST
        parse_ = Parse::kGround;
      } else {
        string_empty_ = false;
      }
      return;

    case Parse::kStringEscape:
      if (byte == '\\') {
        parse_ = Parse::kGround;
        return;
      }
      // Not ST: the ESC starts something new.
      StartSequence(Parse::kEscape, now_ms);
      Step(byte, now_ms, out);
      return;

    case Parse::kLinuxFunction:
      parse_ = Parse::kGround;
      if (byte >= 'A' && byte <= 'E') {
        Press(hid::kF1 + (byte - 'A'), 0, now_ms, out);
      } else {
        StepGround(byte, now_ms, out);
      }
      return;
  }
}

void TerminalKeyDecoder::StepGround(uint8_t byte, uint64_t now_ms, std::vector<uint8_t>& out) {
  if (byte == kEscByte) {
    StartSequence(Parse::kEscape, now_ms);
    return;
  }
  if (const auto chord = single_byte_chord(byte)) Press(chord->hid_usage, chord->mods, now_ms, out);
}

void TerminalKeyDecoder::Finish(uint8_t final_byte, uint64_t now_ms, std::vector<uint8_t>& out) {
  const bool ss3 = parse_ == Parse::kSs3;
  if (!ss3 && final_byte == '[' && params_size_ == 0) {
    StartSequence(Parse::kLinuxFunction, now_ms);
    return;
  }
  parse_ = Parse::kGround;
  if (params_overflow_) return;
  const auto params = parse_params(std::span(params_.data(), params_size_));
  if (!params) return;

  if (!ss3 && final_byte == 'n' && params->count == 1 && params->value[0] == 0) {
    ++status_reports_;
    return;
  }
  uint16_t key = 0;
  uint8_t mods = 0;
  if (final_byte == '~') {
    // CSI key ; modifiers ~
    if (ss3 || params->count == 0) return;
    key = tilde_key(params->value[0]);
    if (params->count == 2) mods = mods_from_param(params->value[1]);
  } else if (ss3) {
    // SS3 [modifiers] final, as some terminals send modified F1..F4.
    key = letter_final_key(final_byte, true);
    if (params->count > 0) mods = mods_from_param(params->value[params->count - 1]);
  } else {
    // CSI [1 ; modifiers] final. Any other leading number is a report the
    // terminal sends for something else (a cursor position ends in R).
    if (params->count > 0 && params->value[0] != -1 && params->value[0] != 1) return;
    key = letter_final_key(final_byte, false);
    if (params->count == 2) mods = mods_from_param(params->value[1]);
    if (final_byte == 'Z') mods |= kShift;
  }
  if (key != 0) Press(key, mods, now_ms, out);
}

void TerminalKeyDecoder::Press(uint16_t hid_usage, uint8_t mods, uint64_t now_ms, std::vector<uint8_t>& out) {
  const Set1Key* key = FindSet1Key(hid_usage);
  if (key == nullptr) return;
  if (hid_usage == held_usage_ && mods == held_mods_) {
    // Typematic repeat: the key has not come up, only its make is resent.
    if (!key->no_repeat) append(key->Make(), out);
    release_ms_ = now_ms + kReleaseDelayMs;
    return;
  }
  if (held_usage_ != 0) Release(out);
  if (mods & kCtrl) append_make(hid::kLeftCtrl, out);
  if (mods & kShift) append_make(hid::kLeftShift, out);
  if (mods & kAlt) append_make(hid::kLeftAlt, out);
  append(key->Make(), out);
  held_usage_ = hid_usage;
  held_mods_ = mods;
  release_ms_ = now_ms + kReleaseDelayMs;
}

void TerminalKeyDecoder::Release(std::vector<uint8_t>& out) {
  append_break(held_usage_, out);
  if (held_mods_ & kAlt) append_break(hid::kLeftAlt, out);
  if (held_mods_ & kShift) append_break(hid::kLeftShift, out);
  if (held_mods_ & kCtrl) append_break(hid::kLeftCtrl, out);
  held_usage_ = 0;
  held_mods_ = 0;
}

}  // namespace hosts::terminal
