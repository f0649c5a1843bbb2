#include "hosts/terminal/terminal_renderer.h"

#include <algorithm>
#include <charconv>

namespace hosts::terminal {
namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view kUpperHalf = "\xe2\x96\x80";  // U+2580
constexpr std::string_view kLowerHalf = "\xe2\x96\x84";  // U+2584
constexpr std::string_view kFullBlock = "\xe2\x96\x88";  // U+2588

std::uint32_t upper(std::uint64_t cell) { return static_cast<std::uint32_t>(cell >> 32); }
std::uint32_t lower(std::uint64_t cell) { return static_cast<std::uint32_t>(cell); }

void append_number(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void append_colour(std::string& out, std::uint32_t rgb) {
  append_number(out, static_cast<int>(rgb >> 16));
  out += ';';
  append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  append_number(out, static_cast<int>(rgb & 0xFF));
}

}  // namespace

CellBox FitBox(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  // width : 2 x height = 4 : 3, so the width is 8/3 of the height in cells,
  // rounded: the tallest box whose rounded width still fits.
  const int height = std::min(rows, (3 * columns + 1) / 8);
  if (height == 0) return {};
  const int width = std::min(columns, (8 * height + 1) / 3);
  return {.left = (columns - width) / 2, .top = (rows - height) / 2, .columns = width, .rows = height};
}

// Source pixels [begin, end) for each of count samples across size pixels: an
// even share each when shrinking, one pixel each (repeated) when enlarging.
void TerminalRenderer::share_out(int size, int count, std::vector<Span>& spans) {
  spans.clear();
  for (int i = 0; i < count; ++i) {
    const int begin = i * size / count;
    spans.push_back({begin, std::max(begin + 1, (i + 1) * size / count)});
  }
}

void TerminalRenderer::lay_out(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  box_ = FitBox(columns, rows);
  share_out(kFrameWidth, box_.columns, x_spans_);
  share_out(kFrameHeight, 2 * box_.rows, y_spans_);
  const std::size_t cells = static_cast<std::size_t>(box_.columns) * static_cast<std::size_t>(box_.rows);
  shown_.assign(cells, 0);
  next_.assign(cells, 0);
  sums_.assign(3 * static_cast<std::size_t>(box_.columns), 0);
}

void TerminalRenderer::sample(const std::uint8_t* frame, const platform::DacTable& dac) {
  ExpandDac(dac, colours_);
  const std::size_t width = static_cast<std::size_t>(box_.columns);
  for (std::size_t half = 0; half < y_spans_.size(); ++half) {
    const Span rows = y_spans_[half];
    std::fill(sums_.begin(), sums_.end(), 0);
    for (int y = rows.begin; y < rows.end; ++y) {
      const std::uint8_t* line = frame + static_cast<std::size_t>(y) * kFrameWidth;
      std::uint32_t* sum = sums_.data();
      for (const Span columns : x_spans_) {
        for (int x = columns.begin; x < columns.end; ++x) {
          const std::uint32_t rgba = colours_[line[x]];
          sum[0] += rgba & 0xFF;
          sum[1] += (rgba >> 8) & 0xFF;
          sum[2] += (rgba >> 16) & 0xFF;
        }
        sum += 3;
      }
    }
    std::uint64_t* cells = next_.data() + (half / 2) * width;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint32_t count =
          static_cast<std::uint32_t>((x_spans_[i].end - x_spans_[i].begin) * (rows.end - rows.begin));
      const std::uint32_t* sum = sums_.data() + 3 * i;
      const std::uint32_t rgb = ((sum[0] + count / 2) / count) << 16 | ((sum[1] + count / 2) / count) << 8 |
                                ((sum[2] + count / 2) / count);
      if (half % 2 == 0) {
        cells[i] = static_cast<std::uint64_t>(rgb) << 32;
      } else {
        cells[i] |= rgb;
      }
    }
  }
}

void TerminalRenderer::move_to(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    out += "\x1b[";
    if (column - cursor_column_ > 1) append_number(out, column - cursor_column_);
    out += 'C';
  } else {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalRenderer::put_cell(std::uint64_t cell, int column, std::string& out) {
  const std::int64_t top = upper(cell);
  const std::int64_t bottom = lower(cell);
  std::int64_t foreground = foreground_;
  std::int64_t background = background_;
  std::string_view glyph;
  if (top == bottom) {
    // One colour: a space needs only the background to match, a full block only
    // the foreground.
    if (background == top) {
      glyph = " ";
    } else if (foreground == top) {
      glyph = kFullBlock;
    } else {
      glyph = " ";
      background = top;
    }
  } else {
    const int upper_changes = (foreground != top) + (background != bottom);
    const int lower_changes = (foreground != bottom) + (background != top);
    if (lower_changes < upper_changes) {
      glyph = kLowerHalf;
      foreground = bottom;
      background = top;
    } else {
      glyph = kUpperHalf;
      foreground = top;
      background = bottom;
    }
  }
  const bool set_foreground = foreground != foreground_;
  const bool set_background = background != background_;
  if (set_foreground || set_background) {
    out += "\x1b[";
    if (set_foreground) {
      out += "38;2;";
      append_colour(out, static_cast<std::uint32_t>(foreground));
    }
    if (set_background) {
      out += set_foreground ? ";48;2;" : "48;2;";
      append_colour(out, static_cast<std::uint32_t>(background));
    }
    out += 'm';
    foreground_ = foreground;
    background_ = background;
  }
  out += glyph;
  // At the right margin the cursor stays put with a wrap pending; the next cell
  // there is reached by explicit positioning.
  if (column + 1 < columns_) {
    cursor_column_ = column + 1;
  } else {
    cursor_row_ = -1;
    cursor_column_ = -1;
  }
}

void TerminalRenderer::Render(const std::uint8_t* frame, const platform::DacTable& dac, int columns, int rows,
                              std::string& out) {
  const bool full = !valid_ || columns != columns_ || rows != rows_;
  if (full) lay_out(columns, rows);
  sample(frame, dac);

  const std::size_t start = out.size();
  out += kBeginUpdate;
  if (full) {
    out += kResetAndClear;
    foreground_ = -1;
    background_ = -1;
    cursor_row_ = -1;
    cursor_column_ = -1;
  }
  bool changed = full;
  for (int row = 0; row < box_.rows; ++row) {
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(box_.columns);
    for (int column = 0; column < box_.columns; ++column) {
      const std::size_t i = first + static_cast<std::size_t>(column);
      if (!full && next_[i] == shown_[i]) continue;
      move_to(box_.top + row, box_.left + column, out);
      put_cell(next_[i], box_.left + column, out);
      shown_[i] = next_[i];
      changed = true;
    }
  }
  if (!changed) {
    out.resize(start);
    return;
  }
  out += kEndUpdate;
  valid_ = true;
}

}  // namespace hosts::terminal
