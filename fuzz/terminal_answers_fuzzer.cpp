// Fuzzes ParseReplies with the input as what a terminal sent back to the start-up
// questions: whole, and cut at every read boundary the input's own bytes choose,
// as the host reads it. A sanitizer report, an unbounded number or a result that
// depends on how the answers were cut is a crash.
//
// Three mutations in four replace a number of the answers with one the parser
// compares with (from the dictionary), whole: libFuzzer's own would have to
// climb to it a digit at a time. An answer that matters is often two numbers
// that must both be right.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/mutations.h"
#include "hosts/terminal/terminal_capabilities.h"

namespace {

using hosts::terminal::TerminalCapabilities;

void check(const TerminalCapabilities& found, bool complete) {
  if (complete != found.answers) fuzz::Fail("the device attributes' answer and its flag disagree");
  if (found.sixel_registers < 0 || found.sixel_registers > 1000000) fuzz::Fail("registers out of bounds");
  if ((found.cell_width == 0) != (found.cell_height == 0)) fuzz::Fail("half a cell size");
  if (found.cell_width != 0 && !hosts::terminal::CellSizeKnown(found.cell_width, found.cell_height)) {
    fuzz::Fail("a cell size past its bound");
  }
}

bool same(const TerminalCapabilities& a, const TerminalCapabilities& b) {
  return a.kitty_graphics == b.kitty_graphics && a.sixel == b.sixel && a.sixel_registers == b.sixel_registers &&
         a.cell_width == b.cell_width && a.cell_height == b.cell_height && a.true_colour == b.true_colour &&
         a.kitty_keyboard == b.kitty_keyboard && a.answers == b.answers;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 4 != 0) {
    if (const std::size_t replaced = fuzz::ReplaceNumber(data, size, max_size, random); replaced != 0) return replaced;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > hosts::terminal::kMaxReplyBytes) return 0;  // the host keeps no more
  const std::string_view replies(reinterpret_cast<const char*>(data), size);
  TerminalCapabilities whole;
  const bool complete = hosts::terminal::ParseReplies(replies, whole);
  check(whole, complete);

  // The host parses what it has after each read; once the attributes are there it
  // stops reading, and the last parse is of all it read. That parse must equal
  // the whole one when nothing followed.
  TerminalCapabilities growing;
  std::size_t end = 0;
  bool stopped = false;
  while (end < size && !stopped) {
    end = std::min(size, end + 1 + data[end] % 61);
    TerminalCapabilities found;
    stopped = hosts::terminal::ParseReplies(replies.substr(0, end), found);
    check(found, stopped);
    growing = found;
  }
  if (end == size && !same(growing, whole)) fuzz::Fail("the answers read differently when read in pieces");
  return 0;
}
