#include "hosts/terminal/terminal_keys.h"

#include <algorithm>
#include <iterator>
#include <string_view>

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
constexpr uint16_t kCapsLock = 0x39;
constexpr uint16_t kPrintScreen = 0x46;
constexpr uint16_t kScrollLock = 0x47;
constexpr uint16_t kPause = 0x48;
constexpr uint16_t kNumLock = 0x53;
constexpr uint16_t kKeypad2 = 0x5A;
constexpr uint16_t kKeypad3 = 0x5B;
constexpr uint16_t kKeypad4 = 0x5C;
constexpr uint16_t kKeypad6 = 0x5E;
constexpr uint16_t kKeypad7 = 0x5F;
constexpr uint16_t kKeypad8 = 0x60;
constexpr uint16_t kKeypad9 = 0x61;
constexpr uint16_t kApplication = 0x65;
constexpr uint16_t kLeftCtrl = 0xE0;
constexpr uint16_t kLeftShift = 0xE1;
constexpr uint16_t kLeftAlt = 0xE2;
constexpr uint16_t kLeftGui = 0xE3;
constexpr uint16_t kRightCtrl = 0xE4;
constexpr uint16_t kRightShift = 0xE5;
constexpr uint16_t kRightAlt = 0xE6;
constexpr uint16_t kRightGui = 0xE7;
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

// The kitty keyboard protocol's codes, from its private use area, of the keys a PC
// board has (F13 and up, media keys, Hyper and Meta it has not).
struct KittyCode {
  uint32_t code;
  uint16_t hid_usage;
};
constexpr uint32_t kKittyFirstCode = 57344;
constexpr KittyCode kKittyCodes[] = {
    {57358, hid::kCapsLock}, {57359, hid::kScrollLock}, {57360, hid::kNumLock}, {57361, hid::kPrintScreen},
    {57362, hid::kPause}, {57363, hid::kApplication},
    // The keypad: 0 to 9, decimal, divide, multiply, subtract, add, Enter.
    {57399, hid::kKeypad0}, {57400, hid::kKeypad1}, {57401, hid::kKeypad2}, {57402, hid::kKeypad3},
    {57403, hid::kKeypad4}, {57404, hid::kKeypad5}, {57405, hid::kKeypad6}, {57406, hid::kKeypad7},
    {57407, hid::kKeypad8}, {57408, hid::kKeypad9}, {57409, hid::kKeypadPeriod}, {57410, hid::kKeypadSlash},
    {57411, hid::kKeypadStar}, {57412, hid::kKeypadMinus}, {57413, hid::kKeypadPlus}, {57414, hid::kKeypadEnter},
    // Its left, right, up, down, page up, page down, home, end, insert, delete and
    // begin: the same keys with Num Lock off.
    {57417, hid::kKeypad4}, {57418, hid::kKeypad6}, {57419, hid::kKeypad8}, {57420, hid::kKeypad2},
    {57421, hid::kKeypad9}, {57422, hid::kKeypad3}, {57423, hid::kKeypad7}, {57424, hid::kKeypad1},
    {57425, hid::kKeypad0}, {57426, hid::kKeypadPeriod}, {57427, hid::kKeypad5},
    // Left Shift, Control, Alt, Super; right Shift, Control, Alt, Super; AltGr.
    {57441, hid::kLeftShift}, {57442, hid::kLeftCtrl}, {57443, hid::kLeftAlt}, {57444, hid::kLeftGui},
    {57447, hid::kRightShift}, {57448, hid::kRightCtrl}, {57449, hid::kRightAlt}, {57450, hid::kRightGui},
    {57453, hid::kRightAlt},
};

// The key of a kitty key code: Unicode for the keys that type text (the key's
// character without Shift), the C0 codes of Esc, Enter, Tab and Backspace, and the
// private use codes above.
uint16_t kitty_key(uint32_t code) {
  switch (code) {
    case 27: return hid::kEsc;
    case 13: return hid::kEnter;
    case 9: return hid::kTab;
    case 8:
    case 127: return hid::kBackspace;
    default: break;
  }
  for (const KittyCode& entry : kKittyCodes) {
    if (entry.code == code) return entry.hid_usage;
  }
  if (code >= 0x20 && code <= 0x7E) {
    if (const auto chord = printable_chord(static_cast<char>(code))) return chord->hid_usage;
  }
  return 0;
}

// The fields of a kitty key report, "code[:alternates];modifiers[:event][;text]";
// empty ones keep their defaults.
struct KittyReport {
  uint32_t code = 1;
  int event = 1;  // 1 press, 2 repeat, 3 release
};

std::optional<KittyReport> parse_kitty(std::span<const uint8_t> bytes) {
  KittyReport report;
  int field = 0;
  int sub = 0;
  int64_t value = -1;
  const auto store = [&] {
    if (value < 0) return;
    if (field == 0 && sub == 0) report.code = static_cast<uint32_t>(value);
    if (field == 1 && sub == 1) report.event = static_cast<int>(value);
  };
  for (const uint8_t b : bytes) {
    if (b >= '0' && b <= '9') {
      value = std::min<int64_t>(std::max<int64_t>(value, 0) * 10 + (b - '0'), 9999999);
    } else if (b == ':' || b == ';') {
      store();
      value = -1;
      if (b == ':') {
        ++sub;
      } else {
        ++field;
        sub = 0;
      }
    } else {
      return std::nullopt;
    }
  }
  store();
  return report;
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
  ReleaseKitty(now_ms, out);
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
  for (const KittyKey& held : kitty_held_) {
    if (held.usage == 0 || !held.released) continue;
    const uint64_t up = held.pressed_ms + kMinHoldMs;
    deadline = deadline ? std::min(*deadline, up) : up;
  }
  if (parse_ != Parse::kGround) {
    const uint64_t esc_deadline = last_byte_ms_ + kEscTimeoutMs;
    deadline = deadline ? std::min(*deadline, esc_deadline) : esc_deadline;
  }
  return deadline;
}

bool TerminalKeyDecoder::Idle() const {
  return held_usage_ == 0 && parse_ == Parse::kGround &&
         std::all_of(kitty_held_.begin(), kitty_held_.end(), [](const KittyKey& k) { return k.usage == 0; });
}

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
  if (kitty_ && !ss3 && FinishKitty(final_byte, now_ms, out)) return;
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

bool TerminalKeyDecoder::FinishKitty(uint8_t final_byte, uint64_t now_ms, std::vector<uint8_t>& out) {
  if (final_byte != 'u' && final_byte != '~' && std::string_view("ABCDEFHPQRS").find(static_cast<char>(final_byte)) ==
                                                     std::string_view::npos) {
    return false;
  }
  const auto report = parse_kitty(std::span(params_.data(), params_size_));
  // Not a key report (a private marker: an answer); dropped.
  if (!report) return true;
  uint16_t key = 0;
  if (final_byte == 'u') {
    key = kitty_key(report->code);
  } else if (final_byte == '~') {
    key = report->code >= kKittyFirstCode ? kitty_key(report->code) : tilde_key(static_cast<int>(report->code));
  } else if (report->code == 1) {
    key = letter_final_key(final_byte, false);
  }
  if (key != 0) KittyEvent(key, report->event, now_ms, out);
  return true;
}

void TerminalKeyDecoder::KittyEvent(uint16_t hid_usage, int event, uint64_t now_ms, std::vector<uint8_t>& out) {
  const Set1Key* key = FindSet1Key(hid_usage);
  if (key == nullptr) return;
  const auto is = [](uint16_t usage) { return [usage](const KittyKey& k) { return k.usage == usage; }; };
  auto held = std::find_if(kitty_held_.begin(), kitty_held_.end(), is(hid_usage));
  if (event == 3) {
    if (held == kitty_held_.end()) return;
    held->released = true;
    ReleaseKitty(now_ms, out);
    return;
  }
  if (held != kitty_held_.end()) {
    // Typematic repeat, or a press after a release still held back.
    held->released = false;
    if (!key->no_repeat) append(key->Make(), out);
    return;
  }
  held = std::find_if(kitty_held_.begin(), kitty_held_.end(), is(0));
  if (held == kitty_held_.end()) return;
  *held = {.usage = hid_usage, .pressed_ms = now_ms, .released = false};
  append(key->Make(), out);
}

void TerminalKeyDecoder::ReleaseKitty(uint64_t now_ms, std::vector<uint8_t>& out) {
  for (KittyKey& held : kitty_held_) {
    if (held.usage == 0 || !held.released || now_ms < held.pressed_ms + kMinHoldMs) continue;
    if (!LegacyHolds(held.usage)) append(FindSet1Key(held.usage)->Break(), out);
    held = {};
  }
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

// A key reported down both ways (text pasted while a key is held) goes up once,
// when the last of them lets it go.
bool TerminalKeyDecoder::KittyHolds(uint16_t hid_usage) const {
  return std::any_of(kitty_held_.begin(), kitty_held_.end(), [&](const KittyKey& k) { return k.usage == hid_usage; });
}

bool TerminalKeyDecoder::LegacyHolds(uint16_t hid_usage) const {
  if (held_usage_ == 0) return false;
  return hid_usage == held_usage_ || (hid_usage == hid::kLeftAlt && (held_mods_ & kAlt)) ||
         (hid_usage == hid::kLeftShift && (held_mods_ & kShift)) || (hid_usage == hid::kLeftCtrl && (held_mods_ & kCtrl));
}

void TerminalKeyDecoder::Release(std::vector<uint8_t>& out) {
  const auto up = [&](uint16_t usage) {
    if (!KittyHolds(usage)) append_break(usage, out);
  };
  up(held_usage_);
  if (held_mods_ & kAlt) up(hid::kLeftAlt);
  if (held_mods_ & kShift) up(hid::kLeftShift);
  if (held_mods_ & kCtrl) up(hid::kLeftCtrl);
  held_usage_ = 0;
  held_mods_ = 0;
}

}  // namespace hosts::terminal
