#include "hosts/shared/text_screen_picture.h"

#include <algorithm>
#include <cmath>

namespace hosts {
namespace {

// For each of out pixels spread over in dots, the dots it covers and how much of
// each: dot d lies on [d, d + 1), pixel i on [i * in / out, (i + 1) * in / out).
struct Cover {
  int first = 0;
  std::vector<double> weights;  // of dots first, first + 1, ...; summing to 1
};

std::vector<Cover> covers(int out, int in) {
  std::vector<Cover> result(static_cast<std::size_t>(out));
  const double step = static_cast<double>(in) / out;
  for (int i = 0; i < out; ++i) {
    const double left = i * step;
    const double right = (i + 1) * step;
    Cover& c = result[i];
    c.first = static_cast<int>(left);
    for (int d = c.first; d < in && d < right; ++d) {
      const double overlap = std::min<double>(right, d + 1) - std::max<double>(left, d);
      c.weights.push_back(overlap / step);
    }
  }
  return result;
}

// The CRT look's rows down the picture: each pair of scan lines is a line of two
// beam lines, spread over its rows as BeamRows spreads mode 13h's lines, each
// row's weights the levels its two beam lines give it.
std::vector<Cover> beam_covers(int h) {
  constexpr int kLines = kTextDotsHigh / 2;
  std::vector<Cover> result;
  result.reserve(static_cast<std::size_t>(h));
  for (int line = 0; line < kLines; ++line) {
    const int top = static_cast<int>(static_cast<long long>(line) * h / kLines);
    const int bottom = static_cast<int>(static_cast<long long>(line + 1) * h / kLines);
    for (const std::array<int, 2>& levels : BeamProfileOfBeamLines(bottom - top)) {
      result.push_back({2 * line, {static_cast<double>(levels[0]) / kBeamFull, static_cast<double>(levels[1]) / kBeamFull}});
    }
  }
  return result;
}

}  // namespace

TextScreen CurrentTextScreen() {
  TextScreen screen;
  for (int row = 0; row < platform::kTextRows; ++row) screen.rows[row] = platform::TextScreenRow(row);
  screen.cursor = platform::TextScreenCursor();
  return screen;
}

std::vector<std::uint8_t> DrawTextDots(const TextScreen& screen, const ConsoleFont& font) {
  std::vector<std::uint8_t> dots(static_cast<std::size_t>(kTextDotsWide) * kTextDotsHigh, 0);
  for (int row = 0; row < platform::kTextRows; ++row) {
    const std::string& text = screen.rows[row];
    const int columns = std::min<int>(static_cast<int>(text.size()), platform::kTextColumns);
    for (int column = 0; column < columns; ++column) {
      const auto c = static_cast<std::uint8_t>(text[column]);
      const Glyph& glyph = font.ForCodePage437(c);
      const bool joins = c >= 0xC0 && c <= 0xDF;
      for (int line = 0; line < kTextCellHeight; ++line) {
        std::uint8_t* out =
            dots.data() + static_cast<std::size_t>(row * kTextCellHeight + line) * kTextDotsWide + column * kTextCellWidth;
        const std::uint8_t bits = glyph[line];
        for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits >> (7 - x)) & 1;
        out[8] = joins ? out[7] : 0;
      }
    }
  }
  const platform::TextCursor cursor = screen.cursor;
  if (screen.cursor_shown && cursor.row >= 0 && cursor.row < platform::kTextRows && cursor.column >= 0 &&
      cursor.column < platform::kTextColumns) {
    for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
      std::uint8_t* out = dots.data() +
                          static_cast<std::size_t>(cursor.row * kTextCellHeight + line) * kTextDotsWide +
                          cursor.column * kTextCellWidth;
      std::fill(out, out + kTextCellWidth, 1);
    }
  }
  return dots;
}

std::vector<std::uint8_t> SpreadTextDots(const std::vector<std::uint8_t>& dots, int w, int h, Look look) {
  if (w <= 0 || h <= 0) return {};
  // Most of a text screen is dark: a row of dots with none lit spreads to nothing,
  // and a pixel row that covers only such rows stays black. The cost is then that
  // of the lit rows alone (the cleared screen's cursor, a few lines of text), and
  // only they are kept spread across.
  constexpr int kDark = -1;
  std::vector<int> slot(kTextDotsHigh, kDark);
  int lit_rows = 0;
  for (int y = 0; y < kTextDotsHigh; ++y) {
    const auto row = dots.begin() + static_cast<std::ptrdiff_t>(y) * kTextDotsWide;
    if (std::any_of(row, row + kTextDotsWide, [](std::uint8_t dot) { return dot != 0; })) slot[y] = lit_rows++;
  }
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h, 0);
  if (lit_rows == 0) return grey;
  const std::vector<Cover> across = covers(w, kTextDotsWide);
  const bool beam = look == Look::kCrt && BeamShows(h, kTextDotsHigh / 2);
  const std::vector<Cover> down = beam ? beam_covers(h) : covers(h, kTextDotsHigh);
  // Each lit dot row across the pixels first, then the rows down.
  std::vector<double> wide(static_cast<std::size_t>(w) * lit_rows);
  for (int y = 0; y < kTextDotsHigh; ++y) {
    if (slot[y] == kDark) continue;
    const std::uint8_t* in = dots.data() + static_cast<std::size_t>(y) * kTextDotsWide;
    double* out = wide.data() + static_cast<std::size_t>(slot[y]) * w;
    for (int i = 0; i < w; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < across[i].weights.size(); ++k) sum += across[i].weights[k] * in[across[i].first + k];
      out[i] = sum;
    }
  }
  std::vector<double> sum(static_cast<std::size_t>(w));
  for (int j = 0; j < h; ++j) {
    const Cover& c = down[j];
    const auto lit_at = [&](std::size_t k) { return slot[c.first + static_cast<int>(k)] != kDark; };
    bool any = false;
    for (std::size_t k = 0; k < c.weights.size() && !any; ++k) any = lit_at(k);
    if (!any) continue;
    std::fill(sum.begin(), sum.end(), 0.0);
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      if (!lit_at(k)) continue;
      const double weight = c.weights[k];
      const double* in = wide.data() + static_cast<std::size_t>(slot[c.first + static_cast<int>(k)]) * w;
      for (int i = 0; i < w; ++i) sum[i] += weight * in[i];
    }
    std::uint8_t* out = grey.data() + static_cast<std::size_t>(j) * w;
    // The beam's middle is brighter than a sharp dot; full at most.
    for (int i = 0; i < w; ++i) out[i] = static_cast<std::uint8_t>(std::min(255L, std::lround(sum[i] * kTextGrey)));
  }
  return grey;
}

}  // namespace hosts
