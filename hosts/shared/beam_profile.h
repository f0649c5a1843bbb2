// The CRT look: how a VGA monitor draws mode 13h. The VGA scans each of the 200
// lines twice (400 beam lines a frame), and each beam line is brightest along its
// middle and dark at its edges, so every line shows as a pair of beam lines with a
// dark gap between them. Here a picture row's brightness comes from a table chosen
// by how many screen rows its line gets, as a CRT shader picks its profile by the
// pixels each emulated line covers; below three rows a line has no room for a gap
// and the look has no effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hosts {

// How the hosts draw the picture: sharp pixels, or as the monitor's beam.
enum class Look { kSharp, kCrt };

// "sharp" or "crt".
const char* LookName(Look look);
// The look a command line or an address names; false for any other text.
bool ParseLook(const std::string& text, Look& look);

// Full brightness of a row; a level multiplies a colour channel by level / 256.
inline constexpr int kBeamFull = 256;
// The fewest screen rows a line needs for the beam's gap to show.
inline constexpr int kBeamLeastRows = 3;

// The brightness of each of the rows screen rows that one line gets, top to bottom:
// its first beam line on the first half (the smaller when rows is odd, so that at
// three rows the gap lies between the two), the second on the rest, each brightest
// in its middle and down to a quarter at its edge.
// Empty below kBeamLeastRows.
std::vector<int> BeamProfile(int rows);

// One screen row of a picture drawn with the beam.
struct BeamRow {
  int line = 0;             // the frame row it shows, 0 to 199
  int level = kBeamFull;    // its brightness
};

// For a picture height screen rows high showing lines frame rows: line k gets the
// rows from k * height / lines to (k + 1) * height / lines (rounded down), and its
// profile. Empty when a line would get fewer than kBeamLeastRows (the look then has
// no effect: BeamShows is false).
std::vector<BeamRow> BeamRows(int height, int lines);
bool BeamShows(int height, int lines);

// What a host writes on standard error when the CRT look is asked for and the
// picture is too small for it: one line, ending in a newline.
std::string BeamTooSmallMessage(const char* program, int height, int lines);

// colour with its three low bytes (the colour channels of 0xAABBGGRR and of
// 0xXXRRGGBB alike) times level / 256, rounded down; the top byte (alpha, or unused)
// kept. Used to make the darker copies of a palette, one per level.
std::uint32_t DimColour(std::uint32_t colour, int level);

}  // namespace hosts
