/*
 * Keeps a fuzz target's dictionary in memory and splices its entries into inputs.
 * LLVMFuzzerInitialize hands the arguments to ReadDictionary, which fills two lists shared by the
 * mutators; until then both mutators decline and leave the data alone. The random choices come
 * from the caller's generator, so the same seed, input and dictionary repeat a mutation.
 */
#include "fuzz/mutations.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {
namespace {

std::vector<std::string> entries;
std::vector<std::string> numbers;

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text between a line's first and last quote, with libFuzzer's escapes
// (\\, \" and \xNN) undone; empty for a comment or a line without an entry.
std::string entry_of(std::string_view line) {
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  // A line with a single quote has last equal to first and gives no entry; text before the first
  // quote, such as a key name, is dropped.
  if (line.empty() || line.front() == '#' || first == std::string_view::npos || last <= first) return {};
  const std::string_view quoted = line.substr(first + 1, last - first - 1);
  std::string entry;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    // A lone backslash at the end is kept as itself, since there is no next character to read.
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      entry.push_back(quoted[i]);
    } else if (quoted[i + 1] == 'x' && i + 3 < quoted.size() && hex_digit(quoted[i + 2]) >= 0 &&
               hex_digit(quoted[i + 3]) >= 0) {
      // For \x1B this is 1 * 16 + 11 = 27.
      entry.push_back(static_cast<char>(hex_digit(quoted[i + 2]) * 16 + hex_digit(quoted[i + 3])));
      i += 3;
    } else {
      entry.push_back(quoted[++i]);
    }
  }
  return entry;
}

// n must be at least 1: for 0, n - 1 would wrap to the largest size_t.
std::size_t pick(std::size_t n, std::minstd_rand& random) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

}  // namespace

void ReadDictionary(int argc, char** argv) {
  constexpr std::string_view kFlag = "-dict=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) != kFlag) continue;
    std::ifstream file{std::string(arg.substr(kFlag.size()))};
    for (std::string line; std::getline(file, line);) {
      std::string entry = entry_of(line);
      if (entry.empty()) continue;
      if (std::all_of(entry.begin(), entry.end(), [](char c) { return is_digit(static_cast<std::uint8_t>(c)); })) {
        numbers.push_back(entry);
      }
      // An entry of digits alone lands in both lists, so it is copied above before it is moved
      // from here.
      entries.push_back(std::move(entry));
    }
  }
}

bool PlaceEntry(std::uint8_t* data, std::size_t size, std::minstd_rand& random) {
  if (entries.empty() || size == 0) return false;
  const std::string& entry = entries[pick(entries.size(), random)];
  const std::size_t at = pick(size, random);
  std::memcpy(data + at, entry.data(), std::min(entry.size(), size - at));
  return true;
}

std::size_t ReplaceNumber(std::uint8_t* data, std::size_t size, std::size_t max_size, std::minstd_rand& random) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, length
  for (std::size_t i = 0; i < size;) {
    if (!is_digit(data[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < size && is_digit(data[i])) ++i;
    runs.emplace_back(start, i - start);
  }
  if (runs.empty() || numbers.empty()) return 0;
  const auto [start, length] = runs[pick(runs.size(), random)];
  const std::string& number = numbers[pick(numbers.size(), random)];
  const std::size_t new_size = size - length + number.size();
  if (new_size > max_size) return 0;
  // The tail moves first, or a longer number would overwrite its start. Putting 640 into a12b
  // moves b from offset 3 to 4, giving a640b, size 5.
  std::memmove(data + start + number.size(), data + start + length, size - start - length);
  std::memcpy(data + start, number.data(), number.size());
  return new_size;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::ReadDictionary(*argc, *argv);
  return 0;
}
