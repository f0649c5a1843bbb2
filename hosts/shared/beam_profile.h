// The CRT look: how a VGA monitor draws mode 13h. The VGA scans each of the 200
// lines twice (400 beam lines a frame), and each beam line is brightest along its
// middle and dimmer towards its edges, so every line shows as a pair of beam lines
// with a darker gap between them. The beam's spot across a beam line is a Gaussian,
// a quarter of its middle's brightness at the beam line's edges. A screen row gets
// the light of the beams over the part of its line that it covers, so the two beam
// lines of a line show alike at any number of rows (mirrored about the line's
// middle), and the levels are scaled so that each line is as bright on average as
// in the sharp look: the beam's middle is brighter than a sharp pixel, as a
// monitor's was (1.4 times at six rows a line, colours full at most). Below three
// rows a line has no room for a gap and the look has no effect; at four each beam
// line's two rows take a half of it each and show alike, with no gap.
#pragma once

#include <array>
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

// The brightness of each of the rows screen rows that one line gets, top to
// bottom: the share of the two beam lines' light that falls on it, times kBeamFull
// times rows over the line's whole light, so that the levels average kBeamFull
// (within rounding). Levels above kBeamFull brighten.
// Empty below kBeamLeastRows.
std::vector<int> BeamProfile(int rows);
// The same rows' levels split between the line's two beam lines: for each row,
// the level the upper beam line gives it and the level the lower one gives it,
// which add up to BeamProfile's within rounding. For a picture whose two beam lines
// of a line differ, as the text mode's 400 scan lines do.
std::vector<std::array<int, 2>> BeamProfileOfBeamLines(int rows);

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
// 0xXXRRGGBB alike) times level / 256, rounded down, 255 at most; the top byte
// (alpha, or unused) kept. Used to make the darker and brighter copies of a
// palette, one per level.
std::uint32_t DimColour(std::uint32_t colour, int level);

// The frame drawn with the beam at a size where BeamShows: each screen column the
// frame column under it, each screen row its line in the colours of a scaled copy
// of the palette, one copy per level of the profile, so that a pixel costs one
// lookup as in the sharp look. The video writer's way; the window draws its own
// rows the same way through its scaler.
class BeamPicture {
 public:
  // width and height of the picture, in screen pixels; nothing is drawn when the
  // beam does not show at that height.
  BeamPicture(int width, int height);
  bool Shows() const { return !rows_.empty(); }

  // Draws frame (320 x 200 colour indices) coloured by colours (four 8-bit channels,
  // the top one kept) into out: width x height pixels, row after row.
  void Draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours, std::uint32_t* out);

 private:
  int width_;
  std::vector<BeamRow> rows_;
  std::vector<int> column_source_;
  std::vector<int> levels_;                                // the distinct levels of rows_
  std::vector<int> level_of_row_;                          // index into levels_
  std::vector<std::array<std::uint32_t, 256>> dimmed_;     // one palette per level
};

}  // namespace hosts
