// Decodes what an xterm-like terminal sends in raw mode into PC scan code set 1 make and break bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hosts::terminal {

// A terminal reports characters and escape sequences for key presses, one
// key at a time, and never a release. The decoder turns each report into
// the key (with Shift, Ctrl, Alt as the report implies) going down, and lets
// it up again kReleaseDelayMs later unless the same report arrives again
// first: that is the terminal's auto-repeat, passed on as a fresh make the
// way a PC keyboard's typematic repeat sends one. A different report lets
// the held key up before pressing the new one.
//
// Time is an argument, never read from a clock, so that the terminal host
// owns time and the tests are exact; it must not go backwards between
// calls. All state is fixed size: garbage input of any length is dropped,
// not stored.
class TerminalKeyDecoder {
 public:
  // A lone ESC byte is the Esc key only once this long has passed without a
  // further byte; until then it may start an escape sequence.
  static constexpr uint64_t kEscTimeoutMs = 50;
  // How long a reported key stays down. The host's auto-repeat, a few tens
  // of ms apart, keeps a held key down, but its first repeat only comes
  // after an initial delay of several hundred ms, so a held key is let up
  // once in between.
  static constexpr uint64_t kReleaseDelayMs = 120;
  // Longest parameter run kept for a CSI or SS3 sequence. Longer sequences
  // are read to their end and ignored; none we understand comes close.
  static constexpr size_t kMaxParameterBytes = 16;

  // Called by the terminal host with each chunk read from the terminal, in
  // order. First does what Tick(now_ms) would, then decodes the chunk.
  // Appends set-1 bytes to out.
  void Feed(std::span<const uint8_t> bytes, uint64_t now_ms, std::vector<uint8_t>& out);

  // Called by the terminal host when no input arrived, no later than
  // NextDeadline() if it wants releases on time. Emits the breaks that are
  // due and resolves an escape sequence left unfinished for kEscTimeoutMs
  // (a lone ESC becomes Esc).
  void Tick(uint64_t now_ms, std::vector<uint8_t>& out);

  // When Tick next has work to do, or nothing when Idle(). The terminal host
  // uses it as its poll timeout.
  std::optional<uint64_t> NextDeadline() const;

  // No key down and no sequence pending: nothing will come out until more
  // input does.
  bool Idle() const;

  // Where the terminal answered the kitty keyboard protocol's query, the host has
  // asked it for every key as an escape code with its presses, repeats and
  // releases: "CSI code ; modifiers : event u" and the legacy finals with the event
  // (arrows, Home, End, F1 to F4, "CSI n ~"). Each key then goes down on its press,
  // makes again on each repeat, and comes up on its release, however long that
  // takes; modifiers and the lock keys are keys of their own. A tap shorter than
  // kMinHoldMs is held that long, so that the program sees it down at a frame
  // point. Up to kMaxHeld keys are down at once. Other input is decoded as before.
  static constexpr size_t kMaxHeld = 8;
  static constexpr uint64_t kMinHoldMs = 30;
  void SetKittyProtocol(bool on) { kitty_ = on; }

  // How many status reports (CSI 0 n, the answer to CSI 5 n) arrived since the
  // last call. The terminal host asks for one after each frame to learn when the
  // terminal has taken it. Other answers of the terminal (device attributes,
  // window reports, graphics answers in APC, DCS or OSC strings) are dropped,
  // never taken for keys.
  int TakeStatusReports();

 private:
  enum class Parse : uint8_t {
    kGround,
    kEscape,         // ESC seen
    kCsi,            // ESC [ seen, collecting parameters
    kSs3,            // ESC O seen, collecting parameters
    kLinuxFunction,  // ESC [ [ seen: Linux console F1..F5 follow
    kString,         // ESC _, ESC P, ESC ], ESC ^ or ESC X seen: a control string to its end
    kStringEscape,   // ESC seen inside a control string: ST if a backslash follows
  };

  void Step(uint8_t byte, uint64_t now_ms, std::vector<uint8_t>& out);
  void StepGround(uint8_t byte, uint64_t now_ms, std::vector<uint8_t>& out);
  void Finish(uint8_t final_byte, uint64_t now_ms, std::vector<uint8_t>& out);
  void StartSequence(Parse parse, uint64_t now_ms);
  void Press(uint16_t hid_usage, uint8_t mods, uint64_t now_ms, std::vector<uint8_t>& out);
  void Release(std::vector<uint8_t>& out);
  bool FinishKitty(uint8_t final_byte, uint64_t now_ms, std::vector<uint8_t>& out);
  void KittyEvent(uint16_t hid_usage, int event, uint64_t now_ms, std::vector<uint8_t>& out);
  void ReleaseKitty(uint64_t now_ms, std::vector<uint8_t>& out);
  bool KittyHolds(uint16_t hid_usage) const;
  bool LegacyHolds(uint16_t hid_usage) const;

  Parse parse_ = Parse::kGround;
  uint64_t last_byte_ms_ = 0;  // arrival of the latest byte of a pending sequence
  std::array<uint8_t, kMaxParameterBytes> params_{};
  size_t params_size_ = 0;
  bool params_overflow_ = false;
  uint8_t string_opener_ = 0;  // the byte after ESC that opened a control string
  bool string_empty_ = true;   // nothing inside the control string yet
  int status_reports_ = 0;

  bool kitty_ = false;
  struct KittyKey {
    uint16_t usage = 0;  // 0: a free slot
    uint64_t pressed_ms = 0;
    bool released = false;  // reported up; it goes up kMinHoldMs after the press
  };
  std::array<KittyKey, kMaxHeld> kitty_held_{};  // keys down by the kitty protocol

  uint16_t held_usage_ = 0;  // 0 (no HID key) when nothing is down
  uint8_t held_mods_ = 0;
  uint64_t release_ms_ = 0;
};

}  // namespace hosts::terminal
