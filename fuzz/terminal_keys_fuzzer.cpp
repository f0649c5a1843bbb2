// Fuzzes TerminalKeyDecoder with the input as what a terminal sends, in reads and
// at times the input chooses, with or without the kitty keyboard protocol (the
// first byte). The set 1 bytes it gives must be whole keys: a break only for a key
// that is down, every key a legacy terminal reported up again once its time is
// past, a bounded number of bytes for each byte read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "hosts/terminal/terminal_keys.h"

namespace {

// Which set 1 keys are down, by code (0x100 up: E0-prefixed).
class KeyState {
 public:
  void Consume(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes) {
      if (pause_ > 0) {
        --pause_;  // the rest of Pause's six bytes, an E1 among them
      } else if (prefixed_) {
        prefixed_ = false;
        key(0x100 | (b & 0x7F), (b & 0x80) != 0);
      } else if (b == 0xE0) {
        prefixed_ = true;
      } else if (b == 0xE1) {
        // Pause: its make has no break.
        pause_ = 5;
      } else {
        key(b & 0x7F, (b & 0x80) != 0);
      }
    }
  }
  bool AllUp() const {
    return !prefixed_ && std::none_of(std::begin(down_), std::end(down_), [](bool d) { return d; });
  }

 private:
  void key(int code, bool is_break) {
    if ((code & 0x7F) == 0) fuzz::Fail("code 00 is not a key");
    if (code == 0x12A) return;  // the fake Shift around Print Screen
    if (is_break) {
      if (!down_[code]) fuzz::Fail("a break of a key not down");
      down_[code] = false;
    } else {
      down_[code] = true;
    }
  }
  bool prefixed_ = false;
  int pause_ = 0;
  bool down_[0x200] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  hosts::terminal::TerminalKeyDecoder decoder;
  const bool kitty = (data[0] & 1) != 0;
  decoder.SetKittyProtocol(kitty);
  KeyState keys;
  std::vector<std::uint8_t> out;
  std::uint64_t now = 0;
  std::size_t at = 1;
  // Each read: a byte of time (0 to 127 ms, or a tick alone when its top bit is
  // set), a byte of length, then that many bytes.
  while (at + 2 <= size) {
    const std::uint8_t time = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1] % 64, size - at - 2);
    at += 2;
    now += time & 0x7F;
    out.clear();
    if ((time & 0x80) != 0) {
      decoder.Tick(now, out);
    } else {
      decoder.Feed(std::span(data + at, length), now, out);
      at += length;
    }
    // A make or break is at most six bytes, and a report releases one key and
    // presses one with three modifiers.
    if (out.size() > 32 + 16 * length) fuzz::Fail("too many bytes for what was read");
    keys.Consume(out);
  }
  out.clear();
  decoder.Tick(now + 10000, out);
  decoder.Tick(now + 20000, out);
  keys.Consume(out);
  if (!kitty && (!keys.AllUp() || !decoder.Idle())) fuzz::Fail("a key left down after its time");
  return 0;
}
