#include "hosts/terminal/sixel_encoder.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace hosts::terminal {
namespace {

// How xterm shows a percent on a 24-bit display, and how other decoders round it.
int xterm_decoded(int percent) { return ((percent * 65535 / 100) * 2 + 257) / 514; }
int rounded_decoded(int percent) { return (percent * 255 + 50) / 100; }

// For each channel value, the percent that xterm shows nearest to it; a tie goes to the one nearer
// under plain rounding, then to the lower. Percent 50 shows as 127 in xterm and 128 by rounding,
// and both 127 and 128 get 50.
const std::array<std::uint8_t, 256> kPercents = [] {
  std::array<std::uint8_t, 256> percents{};
  for (int value = 0; value < 256; ++value) {
    int best = 0;
    for (int p = 1; p <= 100; ++p) {
      const int xterm_error = std::abs(xterm_decoded(p) - value);
      const int best_xterm_error = std::abs(xterm_decoded(best) - value);
      if (xterm_error < best_xterm_error ||
          (xterm_error == best_xterm_error &&
           std::abs(rounded_decoded(p) - value) < std::abs(rounded_decoded(best) - value))) {
        best = p;
      }
    }
    percents[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(best);
  }
  return percents;
}();

void append_number(std::string& out, unsigned value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// count sixels of one character: a repeat introducer where it is shorter.
void append_run(std::string& out, char sixel, unsigned count) {
  // At three, the repeat form is no shorter than the characters themselves.
  if (count >= 4) {
    out += '!';
    append_number(out, count);
    out += sixel;
  } else {
    out.append(count, sixel);
  }
}

}  // namespace

int SixelPercent(std::uint8_t value) { return kPercents[value]; }

void SixelEncoder::Encode(const SixelSource& source, std::string& out) {
  const int width = static_cast<int>(source.columns.size());
  const int height = static_cast<int>(source.rows.size());
  // Image columns that show the same frame column are one run.
  runs_.clear();
  run_start_.clear();
  for (int x = 0; x < width; ++x) {
    const std::uint16_t column = source.columns[static_cast<std::size_t>(x)];
    if (!runs_.empty() && runs_.back().source == column) {
      ++runs_.back().count;
    } else {
      runs_.push_back({column, 1});
      run_start_.push_back(static_cast<std::uint32_t>(x));
    }
  }
  // One row of masks per colour register, one mask per run in it.
  masks_.assign(256 * runs_.size(), 0);
  in_band_.fill(0);
  // Kept across the bands, so a register's colour is sent once per image, at its first use.
  defined_.fill(0);
  // P2 = 1: bits left at 0 leave what is under them; raster attributes of square
  // pixels and the image's size.
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, static_cast<unsigned>(width));
  out += ';';
  append_number(out, static_cast<unsigned>(height));
  if (width > 0) {
    for (int top = 0; top < height; top += 6) {
      if (top > 0) out += '-';
      encode_band(source, top, std::min(6, height - top), out);
    }
  }
  out += "\x1b\\";
}

void SixelEncoder::encode_band(const SixelSource& source, int top, int height, std::string& out) {
  const std::size_t run_count = runs_.size();
  const std::uint8_t* lines[6];
  std::uint8_t bits[6];
  int drawn = 0;
  for (int k = 0; k < height; ++k) {
    const std::uint16_t row = source.rows[static_cast<std::size_t>(top + k)];
    if (row == kSixelHole) continue;
    lines[drawn] = source.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(source.stride);
    bits[drawn++] = static_cast<std::uint8_t>(1u << k);
  }
  band_colours_.clear();
  for (std::size_t j = 0; j < run_count; ++j) {
    const std::size_t column = runs_[j].source;
    if (column == kSixelHole) continue;
    for (int k = 0; k < drawn; ++k) {
      const std::uint8_t index = lines[k][column];
      const std::uint8_t colour = source.registers_of != nullptr ? source.registers_of[index] : index;
      if (in_band_[colour] == 0) {
        in_band_[colour] = 1;
        first_[colour] = static_cast<std::int32_t>(j);
        band_colours_.push_back(colour);
      }
      last_[colour] = static_cast<std::int32_t>(j);
      masks_[colour * run_count + j] |= bits[k];
    }
  }
  // The band's new registers are all defined before its first pixel, and each
  // colour's pixels follow a selection of their own: a terminal may take a
  // definition after a carriage return for its palette but keep drawing in the
  // register selected before it (xterm does).
  for (const std::uint8_t colour : band_colours_) {
    if (defined_[colour] != 0) continue;
    defined_[colour] = 1;
    const Rgb8 rgb = source.colours[colour];
    out += '#';
    append_number(out, colour);
    out += ";2;";
    append_number(out, kPercents[rgb.red]);
    out += ';';
    append_number(out, kPercents[rgb.green]);
    out += ';';
    append_number(out, kPercents[rgb.blue]);
  }
  bool first_colour = true;
  for (const std::uint8_t colour : band_colours_) {
    if (!first_colour) out += '$';
    first_colour = false;
    out += '#';
    append_number(out, colour);
    const std::size_t first = static_cast<std::size_t>(first_[colour]);
    const std::size_t last = static_cast<std::size_t>(last_[colour]);
    std::uint8_t* masks = masks_.data() + colour * run_count;
    if (run_start_[first] > 0) append_run(out, '?', run_start_[first]);
    char sixel = static_cast<char>(63 + masks[first]);
    unsigned count = runs_[first].count;
    masks[first] = 0;
    for (std::size_t j = first + 1; j <= last; ++j) {
      const char next = static_cast<char>(63 + masks[j]);
      masks[j] = 0;
      if (next == sixel) {
        count += runs_[j].count;
        continue;
      }
      append_run(out, sixel, count);
      sixel = next;
      count = runs_[j].count;
    }
    append_run(out, sixel, count);
    in_band_[colour] = 0;
  }
}

}  // namespace hosts::terminal
