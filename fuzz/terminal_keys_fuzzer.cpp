// Fuzzes TerminalKeyDecoder with the input as what a terminal sends, in reads and
// at times the input chooses, with or without the kitty keyboard protocol (bit 0
// of the first byte). The set 1 bytes it gives must be whole keys: a break only
// for a key that is down, every key a legacy terminal reported up again once its
// time is past, a bounded number of bytes for each byte read.
//
// With bit 6 or 7 of the first byte set, each read is a CSI sequence written from
// binary fields: its numbers come as 4-byte words and are written in decimal. A
// number the decoder compares with a constant is then a word that libFuzzer's
// table of compared values can replace whole, where in text it must be climbed
// a digit at a time.
//
// In the raw mode half the mutations replace a number in one read with one the
// decoder compares with (from the dictionary), whole, and set the read's length
// to match.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/mutations.h"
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

// One read of the structured mode: a shape byte, then a 4-byte
// little-endian word for each number. The shape's low four bits pick the final
// byte, bits 4-5 how many numbers (none to three), bits 6 and 7 whether the
// second and third numbers follow a colon instead of a semicolon. A word with
// its top bit set leaves its number empty. Returns the bytes of input used.
std::size_t write_sequence(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& text) {
  static constexpr char kFinals[] = "u~ABCDEFHPQRSZnq";
  text.assign({0x1B, '['});
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  std::size_t used = 1;
  const int numbers = (shape >> 4) & 3;
  for (int i = 0; i < numbers && used + 4 <= size; ++i, used += 4) {
    if (i > 0) text.push_back(((shape >> (5 + i)) & 1) != 0 ? ':' : ';');
    std::uint32_t word = 0;
    for (int b = 3; b >= 0; --b) word = word << 8 | data[used + static_cast<std::size_t>(b)];
    if ((word & 0x80000000U) == 0) {
      for (const char c : std::to_string(word)) text.push_back(static_cast<std::uint8_t>(c));
    }
  }
  text.push_back(static_cast<std::uint8_t>(kFinals[shape & 0xF]));
  return used;
}

// In a raw-mode input, replaces a number in a random read that holds one, the
// read's length byte following; 0 when none does or the result passes max_size.
std::size_t replace_number_in_read(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                   std::minstd_rand& random) {
  // The offset of each read's length byte, for the reads with a digit; the reads
  // are cut as LLVMFuzzerTestOneInput cuts them.
  std::vector<std::size_t> reads;
  for (std::size_t at = 1; at + 2 <= size;) {
    if ((data[at] & 0x80) != 0) {
      at += 2;
      continue;
    }
    const std::size_t length = std::min<std::size_t>(data[at + 1] % 64, size - at - 2);
    if (std::any_of(data + at + 2, data + at + 2 + length, [](std::uint8_t b) { return b >= '0' && b <= '9'; })) {
      reads.push_back(at + 1);
    }
    at += 2 + length;
  }
  if (reads.empty()) return 0;
  const std::size_t at = reads[std::uniform_int_distribution<std::size_t>(0, reads.size() - 1)(random)];
  const std::size_t length = std::min<std::size_t>(data[at] % 64, size - at - 1);
  std::uint8_t read[64];
  std::memcpy(read, data + at + 1, length);
  const std::size_t new_length = fuzz::ReplaceNumber(read, length, 63, random);
  if (new_length == 0 || size - length + new_length > max_size) return 0;
  std::memmove(data + at + 1 + new_length, data + at + 1 + length, size - at - 1 - length);
  std::memcpy(data + at + 1, read, new_length);
  data[at] = static_cast<std::uint8_t>((data[at] & 0xC0) | new_length);
  return size - length + new_length;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (size > 1 && (data[0] & 0xC0) == 0 && random() % 2 == 0) {
    if (const std::size_t replaced = replace_number_in_read(data, size, max_size, random); replaced != 0) {
      return replaced;
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  hosts::terminal::TerminalKeyDecoder decoder;
  const bool kitty = (data[0] & 1) != 0;
  decoder.SetKittyProtocol(kitty);
  KeyState keys;
  std::vector<std::uint8_t> out;
  std::uint64_t now = 0;
  std::size_t at = 1;
  const bool structured = (data[0] & 0xC0) != 0;
  std::vector<std::uint8_t> text;
  // Each read: a byte of time (0 to 127 ms, or a tick alone when its top bit is
  // set, which also takes the next byte outside the structured mode), then a byte
  // of length and that many bytes, or in the structured mode a sequence's fields.
  while (at + 2 <= size) {
    const std::uint8_t time = data[at];
    now += time & 0x7F;
    out.clear();
    std::size_t length = 0;
    if ((time & 0x80) != 0) {
      at += structured ? 1 : 2;
      decoder.Tick(now, out);
    } else if (structured) {
      ++at;
      at += write_sequence(data + at, size - at, text);
      length = text.size();
      decoder.Feed(text, now, out);
    } else {
      length = std::min<std::size_t>(data[at + 1] % 64, size - at - 2);
      at += 2;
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
