#include "hosts/shared/beam_profile.h"

#include <cmath>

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

}  // namespace hosts
