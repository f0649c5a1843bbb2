#include "hosts/shared/beam_profile.h"

#include <algorithm>
#include <cmath>

#include "platform/vga_frame.h"

namespace hosts {
namespace {

// The beam's brightness across one beam line, at d from its middle (0) to either
// edge (-1, 1), is a Gaussian spot exp(-a d^2), a quarter of its middle's at the
// edges. Its light from the line's top down to h, in beam lines (the first beam
// line from 0 to 1, the second from 1 to 2), is whole beam lines of it and the
// integral of the spot over the part of the next.
double light_down_to(double h) {
  const double a = std::log(4.0);
  const double root = std::sqrt(a);
  const auto part = [&](double u) { return std::erf(root * (2 * u - 1)) + std::erf(root); };
  const double whole = std::floor(h);
  return whole * part(1.0) + part(h - whole);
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
  // The light that falls on each row: the two beam lines over the line's rows.
  std::vector<double> light;
  for (int r = 0; r < rows; ++r) light.push_back(light_down_to(2.0 * (r + 1) / rows) - light_down_to(2.0 * r / rows));
  const double total = light_down_to(2.0);
  // The line as bright on average as a sharp one: the beam's middle brighter.
  for (const double l : light) levels.push_back(static_cast<int>(std::lround(l * rows / total * kBeamFull)));
  return levels;
}

std::vector<std::array<int, 2>> BeamProfileOfBeamLines(int rows) {
  std::vector<std::array<int, 2>> levels;
  if (rows < kBeamLeastRows) return levels;
  const double total = light_down_to(2.0);
  const auto level = [&](double from, double to) {
    return static_cast<int>(std::lround((light_down_to(to) - light_down_to(from)) * rows / total * kBeamFull));
  };
  for (int r = 0; r < rows; ++r) {
    const double top = 2.0 * r / rows;
    const double bottom = 2.0 * (r + 1) / rows;
    levels.push_back({level(std::min(top, 1.0), std::min(bottom, 1.0)), level(std::max(top, 1.0), std::max(bottom, 1.0))});
  }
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
  const auto l = static_cast<std::uint32_t>(std::max(0, level));
  std::uint32_t out = colour & 0xFF000000u;
  for (const int shift : {0, 8, 16}) {
    const std::uint32_t channel = std::min<std::uint32_t>(((colour >> shift) & 0xFFu) * l >> 8, 0xFFu);
    out |= channel << shift;
  }
  return out;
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
