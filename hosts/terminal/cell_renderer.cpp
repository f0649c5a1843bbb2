#include "hosts/terminal/cell_renderer.h"

#include <algorithm>
#include <charconv>

namespace hosts::terminal {
namespace {

// kClearBlack in the 256-colour palette's black.
constexpr std::string_view kClear256 = "\x1b[0;48;5;16m\x1b[2J";
constexpr std::uint32_t kBlack256 = 16;
constexpr std::string_view kUpperHalf = "\xe2\x96\x80";  // U+2580
constexpr std::string_view kLowerHalf = "\xe2\x96\x84";  // U+2584
constexpr std::string_view kFullBlock = "\xe2\x96\x88";  // U+2588

// kClearBlack in the 16 colours' black.
constexpr std::string_view kClear16 = "\x1b[0;40m\x1b[2J";

// The six levels of each axis of the xterm colour cube.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The 16 colours as xterm shows them by default, and as the Linux console does
// (the VGA's text colours): black, red, green, yellow, blue, magenta, cyan, white,
// then the bright eight.
constexpr std::uint32_t kXterm16[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
constexpr std::uint32_t kConsole16[16] = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa,
                                          0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

std::uint32_t upper(std::uint64_t cell) { return static_cast<std::uint32_t>(cell >> 32); }
std::uint32_t lower(std::uint64_t cell) { return static_cast<std::uint32_t>(cell); }

// Writes value (below 1000) at at, and returns the end.
char* put_number(char* at, unsigned value) {
  if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

char* put_text(char* at, std::string_view text) {
  for (const char c : text) *at++ = c;
  return at;
}

void append_number(std::string& out, int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

int nearest_cube_level(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return std::min(5, (v - 35) / 40);
}

int square(int v) { return v * v; }

// The nearest of the first count colours to rgb by squared distance, and that distance.
int nearest_of(const std::uint32_t* colours, int count, std::uint32_t rgb, int& distance) {
  const int red = static_cast<int>(rgb >> 16);
  const int green = static_cast<int>((rgb >> 8) & 0xFF);
  const int blue = static_cast<int>(rgb & 0xFF);
  int best = 0;
  distance = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const int d = square(static_cast<int>(colours[i] >> 16) - red) +
                  square(static_cast<int>((colours[i] >> 8) & 0xFF) - green) +
                  square(static_cast<int>(colours[i] & 0xFF) - blue);
    if (d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}

// A half-block cell on the Linux console from its two samples, each packed as
// (the error the sample gains as a background << 8) | (nearest of the dark eight
// << 4) | nearest of the 16: only the foreground can be bright, so where both
// halves would be different bright colours, the half that loses less by it goes
// dark, as the background.
std::uint64_t console_cell(std::uint32_t top, std::uint32_t bottom) {
  const std::uint32_t top16 = top & 15;
  const std::uint32_t bottom16 = bottom & 15;
  if (top16 == bottom16 || (top16 < 8 && bottom16 < 8)) return std::uint64_t{top16} << 32 | bottom16;
  if ((bottom >> 8) <= (top >> 8)) return std::uint64_t{top16} << 32 | ((bottom >> 4) & 7);
  return std::uint64_t{(top >> 4) & 7} << 32 | bottom16;
}

// Source pixels [begin, end) for each of count samples across size pixels: an
// even share each when shrinking, one pixel each (repeated) when enlarging.
template <typename Span>
void share_out(int size, int count, std::vector<Span>& spans) {
  spans.clear();
  for (int i = 0; i < count; ++i) {
    const int begin = i * size / count;
    spans.push_back({begin, std::max(begin + 1, (i + 1) * size / count)});
  }
}

}  // namespace

std::uint8_t NearestXterm256(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int r = nearest_cube_level(red);
  const int g = nearest_cube_level(green);
  const int b = nearest_cube_level(blue);
  const int cube_distance =
      square(kCubeLevels[r] - red) + square(kCubeLevels[g] - green) + square(kCubeLevels[b] - blue);
  // The grey ramp: 24 levels 8, 18, ... 238 at indices 232 to 255.
  const int mean = (red + green + blue) / 3;
  const int grey = std::clamp((mean - 3) / 10, 0, 23);
  const int level = 8 + 10 * grey;
  const int grey_distance = square(level - red) + square(level - green) + square(level - blue);
  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + grey);
  return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

void CellRenderer::lay_out(const TerminalGeometry& geometry) {
  geometry_ = geometry;
  box_ = FitBox(geometry);
  const int sample_rows = half_blocks_ ? 2 * box_.rows : box_.rows;
  share_out(kFrameWidth, box_.columns, x_spans_);
  share_out(kFrameHeight, sample_rows, y_spans_);
  enlarged_ = box_.columns > kFrameWidth || sample_rows > kFrameHeight;
  if (!enlarged_) {
    for (int c = 0; c < box_.columns; ++c) {
      for (int x = x_spans_[c].begin; x < x_spans_[c].end; ++x) column_of_x_[x] = static_cast<std::int16_t>(c);
    }
    for (int r = 0; r < sample_rows; ++r) {
      for (int y = y_spans_[r].begin; y < y_spans_[r].end; ++y) row_of_y_[y] = static_cast<std::int16_t>(r);
    }
  }
  const std::size_t samples = static_cast<std::size_t>(box_.columns) * static_cast<std::size_t>(sample_rows);
  samples_.assign(samples, 0);
  dirty_.assign(samples, 1);
  shown_.assign(static_cast<std::size_t>(box_.columns) * static_cast<std::size_t>(box_.rows), 0);
}

void CellRenderer::mark_changes(const FrameView& frame, bool full) {
  TakeChanges(frame, full, changes_);
  // No box, no samples: the frame columns and rows map to none.
  if (dirty_.empty()) return;
  if (full || enlarged_) {
    std::fill(dirty_.begin(), dirty_.end(), 1);
    return;
  }
  const std::size_t columns = static_cast<std::size_t>(box_.columns);
  for (int y = 0; y < kFrameHeight; ++y) {
    const ColumnSpan span = changes_.Row(y);
    if (span.Empty()) continue;
    std::uint8_t* dirty = dirty_.data() + static_cast<std::size_t>(row_of_y_[y]) * columns;
    std::fill(dirty + column_of_x_[span.first], dirty + column_of_x_[span.end - 1] + 1, 1);
  }
}

std::uint32_t CellRenderer::cell_colour(std::uint32_t rgb) const {
  int distance = 0;
  switch (colours_) {
    case CellColours::kDirect: return rgb;
    case CellColours::kXterm256:
      return NearestXterm256(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                             static_cast<std::uint8_t>(rgb));
    case CellColours::kAnsi16: return static_cast<std::uint32_t>(nearest_of(kXterm16, 16, rgb, distance));
    case CellColours::kConsole16: {
      // Spaces show backgrounds only: the dark eight.
      if (!half_blocks_) return static_cast<std::uint32_t>(nearest_of(kConsole16, 8, rgb, distance));
      int dark_distance = 0;
      const int any = nearest_of(kConsole16, 16, rgb, distance);
      const int dark = nearest_of(kConsole16, 8, rgb, dark_distance);
      return static_cast<std::uint32_t>(dark_distance - distance) << 8 | static_cast<std::uint32_t>(dark << 4 | any);
    }
  }
  return rgb;
}

void CellRenderer::sample(const FrameView& frame) {
  const Rgb8Palette& palette = *frame.palette;
  // Each colour's channels 21 bits apart, so one addition sums all three for as
  // many as kMostSpreadPixels pixels.
  constexpr std::uint32_t kMostSpreadPixels = (1u << 21) / 256;
  std::array<std::uint64_t, 256> spread;
  for (std::size_t i = 0; i < 256; ++i) {
    spread[i] = std::uint64_t{palette[i].red} | std::uint64_t{palette[i].green} << 21 |
                std::uint64_t{palette[i].blue} << 42;
  }
  const std::size_t columns = static_cast<std::size_t>(box_.columns);
  for (std::size_t r = 0; r < y_spans_.size(); ++r) {
    const Span rows = y_spans_[r];
    std::uint8_t* dirty = dirty_.data() + r * columns;
    std::uint32_t* samples = samples_.data() + r * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      if (dirty[c] == 0) continue;
      dirty[c] = 0;
      const Span span = x_spans_[c];
      const std::uint32_t count = static_cast<std::uint32_t>((span.end - span.begin) * (rows.end - rows.begin));
      std::uint32_t red = 0;
      std::uint32_t green = 0;
      std::uint32_t blue = 0;
      if (count <= kMostSpreadPixels) {
        std::uint64_t sum = 0;
        for (int y = rows.begin; y < rows.end; ++y) {
          const std::uint8_t* line = frame.pixels + static_cast<std::size_t>(y) * kFrameWidth;
          for (int x = span.begin; x < span.end; ++x) sum += spread[line[x]];
        }
        red = static_cast<std::uint32_t>(sum & 0x1FFFFF);
        green = static_cast<std::uint32_t>((sum >> 21) & 0x1FFFFF);
        blue = static_cast<std::uint32_t>(sum >> 42);
      } else {
        for (int y = rows.begin; y < rows.end; ++y) {
          const std::uint8_t* line = frame.pixels + static_cast<std::size_t>(y) * kFrameWidth;
          for (int x = span.begin; x < span.end; ++x) {
            const Rgb8 colour = palette[line[x]];
            red += colour.red;
            green += colour.green;
            blue += colour.blue;
          }
        }
      }
      const std::uint32_t rgb = ((red + count / 2) / count) << 16 | ((green + count / 2) / count) << 8 |
                                ((blue + count / 2) / count);
      samples[c] = cell_colour(rgb);
    }
  }
}

void CellRenderer::move_to(int row, int column, std::string& out) {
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

char* CellRenderer::put_colour(char* at, bool foreground, std::uint32_t colour) const {
  if (colours_ == CellColours::kAnsi16 || colours_ == CellColours::kConsole16) {
    // The console takes 90-97 as bold and 30-37: a dark colour after a bright one
    // needs the bold ended.
    if (foreground && colour < 8 && colours_ == CellColours::kConsole16 && foreground_ >= 8) at = put_text(at, "22;");
    const unsigned base = colour < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100) - 8;
    return put_number(at, base + colour);
  }
  if (colours_ == CellColours::kXterm256) {
    at = put_text(at, foreground ? "38;5;" : "48;5;");
    return put_number(at, colour);
  }
  at = put_text(at, foreground ? "38;2;" : "48;2;");
  at = put_number(at, colour >> 16);
  *at++ = ';';
  at = put_number(at, (colour >> 8) & 0xFF);
  *at++ = ';';
  return put_number(at, colour & 0xFF);
}

void CellRenderer::put_cell(std::uint64_t cell, int column, std::string& out) {
  const std::int64_t top = upper(cell);
  const std::int64_t bottom = lower(cell);
  std::int64_t foreground = foreground_;
  std::int64_t background = background_;
  std::string_view glyph = " ";
  // On the console a bright colour can only be the foreground.
  const bool console = colours_ == CellColours::kConsole16;
  if (top == bottom) {
    // One colour: a space needs only the background to match, a full block only
    // the foreground.
    if (background == top) {
      glyph = " ";
    } else if (half_blocks_ && (foreground == top || (console && top >= 8))) {
      glyph = kFullBlock;
      foreground = top;
    } else {
      background = top;
    }
  } else {
    const int upper_changes = (foreground != top) + (background != bottom);
    const int lower_changes = (foreground != bottom) + (background != top);
    const bool lower_glyph = console && top >= 8      ? false
                             : console && bottom >= 8 ? true
                                                      : lower_changes < upper_changes;
    if (lower_glyph) {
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
  // The colours and the glyph in one append: at most 2 + 2 x 19 + 1 + 3 bytes.
  char bytes[48];
  char* at = bytes;
  if (set_foreground || set_background) {
    *at++ = '\x1b';
    *at++ = '[';
    if (set_foreground) at = put_colour(at, true, static_cast<std::uint32_t>(foreground));
    if (set_foreground && set_background) *at++ = ';';
    if (set_background) at = put_colour(at, false, static_cast<std::uint32_t>(background));
    *at++ = 'm';
    foreground_ = foreground;
    background_ = background;
  }
  at = put_text(at, glyph);
  out.append(bytes, static_cast<std::size_t>(at - bytes));
  // At the right margin the cursor stays put with a wrap pending; the next cell
  // there is reached by explicit positioning.
  if (column + 1 < geometry_.columns) {
    cursor_column_ = column + 1;
  } else {
    cursor_row_ = -1;
    cursor_column_ = -1;
  }
}

void CellRenderer::Render(const FrameView& frame, const TerminalGeometry& geometry, std::string& out) {
  const bool full = !valid_ || !(geometry == geometry_);
  if (full) lay_out(geometry);
  mark_changes(frame, full);
  sample(frame);

  const std::size_t start = out.size();
  out += kBeginUpdate;
  if (full) {
    const bool sixteen = colours_ == CellColours::kAnsi16 || colours_ == CellColours::kConsole16;
    out += colours_ == CellColours::kDirect ? kClearBlack : sixteen ? kClear16 : kClear256;
    foreground_ = -1;
    background_ = colours_ == CellColours::kXterm256 ? kBlack256 : 0;
    cursor_row_ = -1;
    cursor_column_ = -1;
  }
  bool changed = full;
  const bool console_halves = half_blocks_ && colours_ == CellColours::kConsole16;
  const std::size_t columns = static_cast<std::size_t>(box_.columns);
  for (int row = 0; row < box_.rows; ++row) {
    const std::size_t first = static_cast<std::size_t>(row) * columns;
    const std::uint32_t* top = samples_.data() + (half_blocks_ ? 2 * first : first);
    const std::uint32_t* bottom = half_blocks_ ? top + columns : top;
    for (std::size_t column = 0; column < columns; ++column) {
      const std::uint64_t cell = console_halves ? console_cell(top[column], bottom[column])
                                                : static_cast<std::uint64_t>(top[column]) << 32 | bottom[column];
      std::uint64_t& shown = shown_[first + column];
      if (!full && cell == shown) continue;
      const int screen_column = box_.left + static_cast<int>(column);
      move_to(box_.top + row, screen_column, out);
      put_cell(cell, screen_column, out);
      shown = cell;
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
