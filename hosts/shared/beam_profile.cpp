#include "hosts/shared/beam_profile.h"

#include <algorithm>
#include <cmath>

#include "platform/vga_frame.h"

namespace hosts {
namespace {

// The beam's brightness at distance d from its middle (0) to its edge (1): a
// Gaussian spot, a quarter of full brightness at the edge.
int beam_level(double d) {
  const double level = std::exp(-std::log(4.0) * d * d);
  return static_cast<int>(std::lround(level * kBeamFull));
}

// One beam line over rows screen rows. With an odd count the middle row is the
// beam's middle; with an even count the beam's middle is the row below the half,
// so that the edge falls on a whole row (two rows: the gap, then the beam).
void append_beam(int rows, std::vector<int>& levels) {
  const int odd = rows % 2;
  for (int k = 0; k < rows; ++k) {
    const double d = std::abs(2 * k + odd - rows) / static_cast<double>(rows);
    levels.push_back(beam_level(d));
  }
}

}  // namespace

const char* LookName(Look look) { return look == Look::kCrt ? "crt" : "sharp"; }

bool ParseLook(const std::string& text, Look& look) {
  if (text == "sharp") {
    look = Look::kSharp;
  } else if (text == "crt") {
    look = Look::kCrt;
  } else {
    return false;
  }
  return true;
}

std::vector<int> BeamProfile(int rows) {
  std::vector<int> levels;
  if (rows < kBeamLeastRows) return levels;
  const int first = rows / 2;
  append_beam(first, levels);
  append_beam(rows - first, levels);
  return levels;
}

bool BeamShows(int height, int lines) { return lines > 0 && height >= kBeamLeastRows * lines; }

std::vector<BeamRow> BeamRows(int height, int lines) {
  std::vector<BeamRow> rows;
  if (!BeamShows(height, lines)) return rows;
  rows.reserve(static_cast<std::size_t>(height));
  for (int line = 0; line < lines; ++line) {
    const int top = static_cast<int>(static_cast<long long>(line) * height / lines);
    const int bottom = static_cast<int>(static_cast<long long>(line + 1) * height / lines);
    for (const int level : BeamProfile(bottom - top)) rows.push_back({line, level});
  }
  return rows;
}

std::string BeamTooSmallMessage(const char* program, int height, int lines) {
  return std::string(program) + ": the crt look needs " + std::to_string(kBeamLeastRows * lines) +
         " screen rows for the picture's " + std::to_string(lines) + " lines, " + std::to_string(height) +
         " here: shown sharp\n";
}

std::uint32_t DimColour(std::uint32_t colour, int level) {
  const auto l = static_cast<std::uint32_t>(level);
  const std::uint32_t even = ((colour & 0x00FF00FFu) * l >> 8) & 0x00FF00FFu;
  const std::uint32_t green = ((colour & 0x0000FF00u) * l >> 8) & 0x0000FF00u;
  return (colour & 0xFF000000u) | even | green;
}

BeamPicture::BeamPicture(int width, int height) : width_(std::max(0, width)) {
  if (width_ > 0) rows_ = BeamRows(height, platform::kFrameHeight);
  for (int i = 0; i < width_; ++i) {
    column_source_.push_back(static_cast<int>(static_cast<long long>(i) * platform::kFrameWidth / width_));
  }
  for (const BeamRow& row : rows_) {
    auto found = std::find(levels_.begin(), levels_.end(), row.level);
    if (found == levels_.end()) found = levels_.insert(levels_.end(), row.level);
    level_of_row_.push_back(static_cast<int>(found - levels_.begin()));
  }
  dimmed_.resize(levels_.size());
}

void BeamPicture::Draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours, std::uint32_t* out) {
  if (!Shows()) return;
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    for (int c = 0; c < 256; ++c) dimmed_[k][c] = DimColour(colours[c], levels_[k]);
  }
  for (std::size_t j = 0; j < rows_.size(); ++j) {
    const std::uint8_t* line = frame + static_cast<std::size_t>(rows_[j].line) * platform::kFrameWidth;
    const std::array<std::uint32_t, 256>& palette = dimmed_[level_of_row_[j]];
    std::uint32_t* row = out + j * static_cast<std::size_t>(width_);
    for (int i = 0; i < width_; ++i) row[i] = palette[line[column_source_[i]]];
  }
}

}  // namespace hosts
