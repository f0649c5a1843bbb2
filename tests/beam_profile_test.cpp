#include "hosts/shared/beam_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace hosts {
namespace {

// The screen rows a line gets, to the brightness of each: nothing below three;
// each row the share of the two beam lines' light that falls on it, the line as
// bright on average as a sharp one. At three rows the middle row takes the
// beams' edges; at four each beam line's two rows take half of it each, alike.
TEST(BeamProfile, GivesEachRowItsShareOfTheTwoBeamLines) {
  const struct {
    int rows;
    std::vector<int> levels;
  } cases[] = {
      {0, {}},
      {1, {}},
      {2, {}},
      {3, {281, 205, 281}},
      {4, {256, 256, 256, 256}},
      {5, {228, 334, 157, 334, 228}},
      {6, {205, 358, 205, 205, 358, 205}},
      {8, {175, 337, 337, 175, 175, 337, 337, 175}},
  };
  for (const auto& c : cases) EXPECT_EQ(BeamProfile(c.rows), c.levels) << c.rows << " rows";
}

// Each row's level split between the line's two beam lines: a row in the upper
// half gets light from the upper beam line alone, one in the lower half from the
// lower alone, a row across the middle from both alike; the two add up to the
// row's level within rounding and mirror each other about the line's middle.
TEST(BeamProfile, SplitsEachRowsLevelBetweenTheTwoBeamLines) {
  using Split = std::vector<std::array<int, 2>>;
  EXPECT_EQ(BeamProfileOfBeamLines(2), Split{});
  EXPECT_EQ(BeamProfileOfBeamLines(3), (Split{{281, 0}, {103, 103}, {0, 281}}));
  EXPECT_EQ(BeamProfileOfBeamLines(4), (Split{{256, 0}, {256, 0}, {0, 256}, {0, 256}}));
  EXPECT_EQ(BeamProfileOfBeamLines(6), (Split{{205, 0}, {358, 0}, {205, 0}, {0, 205}, {0, 358}, {0, 205}}));
  for (int rows = 3; rows <= 16; ++rows) {
    const Split split = BeamProfileOfBeamLines(rows);
    const std::vector<int> whole = BeamProfile(rows);
    ASSERT_EQ(split.size(), whole.size());
    for (int r = 0; r < rows; ++r) {
      EXPECT_NEAR(split[r][0] + split[r][1], whole[r], 1) << rows << " rows, row " << r;
      EXPECT_EQ(split[r][0], split[rows - 1 - r][1]) << rows << " rows, row " << r;
      if (2 * (r + 1) <= rows) {
        EXPECT_EQ(split[r][1], 0) << rows << " rows, row " << r;
      }
    }
  }
}

// At every picture height the look allows, each line's two beam lines look alike
// (its rows mirror each other about its middle, the beam lines being alike and
// each even about its own middle), every line is as bright on average as the sharp
// look within rounding, and so is the whole picture; from six rows a line on, a
// dark gap shows between the beam lines' middles.
TEST(BeamRows, EvenAndAsBrightAsSharpAtEveryHeight) {
  for (int height = 600; height <= 2400; ++height) {
    const std::vector<BeamRow> rows = BeamRows(height, 200);
    ASSERT_EQ(static_cast<int>(rows.size()), height);
    long long picture_total = 0;
    int line_start = 0;
    for (int j = 1; j <= height; ++j) {
      if (j < height && rows[j].line == rows[line_start].line) continue;
      const int count = j - line_start;
      long long total = 0;
      for (int k = 0; k < count; ++k) {
        total += rows[line_start + k].level;
        ASSERT_EQ(rows[line_start + k].level, rows[j - 1 - k].level)
            << height << " rows high, line " << rows[line_start].line << ": its beam lines differ";
      }
      ASSERT_LE(std::abs(total - static_cast<long long>(count) * kBeamFull), count)
          << height << " rows high, line " << rows[line_start].line;
      if (count >= 6) {
        const int middle = rows[line_start + count / 4].level;
        const int gap = std::min(rows[line_start].level, rows[line_start + count / 2].level);
        EXPECT_LT(gap * 10, middle * 7) << height << " rows high, line " << rows[line_start].line;
      }
      picture_total += total;
      line_start = j;
    }
    EXPECT_NEAR(static_cast<double>(picture_total) / height, kBeamFull, 0.5) << height;
  }
}

// Each line gets the rows between its edges, rounded down, and the profile of
// that many; a picture too low for three rows a line gets none.
TEST(BeamRows, SplitsThePictureByLineAndGivesEachItsProfile) {
  for (const int height : {600, 720, 800, 960, 1000, 1080, 1200, 2400}) {
    const std::vector<BeamRow> rows = BeamRows(height, 200);
    ASSERT_EQ(static_cast<int>(rows.size()), height);
    EXPECT_TRUE(BeamShows(height, 200));
    int line_start = 0;
    for (int j = 0; j <= height; ++j) {
      if (j < height && rows[j].line == rows[line_start].line) continue;
      const int line = rows[line_start].line;
      EXPECT_EQ(line_start, line * height / 200) << height;
      std::vector<int> levels;
      for (int k = line_start; k < j; ++k) levels.push_back(rows[k].level);
      EXPECT_EQ(levels, BeamProfile(j - line_start)) << height << ", line " << line;
      if (j < height) {
        EXPECT_EQ(rows[j].line, line + 1) << height;
      }
      line_start = j;
    }
    EXPECT_EQ(rows.back().line, 199);
  }
  for (const int height : {0, 200, 400, 480, 599}) {
    EXPECT_TRUE(BeamRows(height, 200).empty()) << height;
    EXPECT_FALSE(BeamShows(height, 200)) << height;
  }
  EXPECT_EQ(BeamTooSmallMessage("zeltogram", 480, 200),
            "zeltogram: the crt look needs 600 screen rows for the picture's 200 lines, 480 here: shown sharp\n");
}

// The video's way: every pixel the frame pixel under it in its row's darker
// palette, at the video's sizes; nothing where the beam does not show.
TEST(BeamPicture, DrawsEachRowInItsLevelsPalette) {
  std::vector<std::uint8_t> frame(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  }
  std::array<std::uint32_t, 256> colours{};
  for (int c = 0; c < 256; ++c) colours[c] = 0xFF000000u | static_cast<std::uint32_t>(c * 0x010305);
  for (const auto& [w, h] : {std::pair{1600, 1200}, {960, 720}, {3200, 2400}}) {
    BeamPicture picture(w, h);
    ASSERT_TRUE(picture.Shows());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    picture.Draw(frame.data(), colours, out.data());
    const std::vector<BeamRow> rows = BeamRows(h, 200);
    for (int y = 0; y < h; y += 7) {
      for (int x = 0; x < w; x += 11) {
        const std::uint32_t expected = DimColour(colours[frame[rows[y].line * 320 + x * 320 / w]], rows[y].level);
        ASSERT_EQ(out[static_cast<std::size_t>(y) * w + x], expected) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
  EXPECT_FALSE(BeamPicture(320, 200).Shows());
  EXPECT_FALSE(BeamPicture(640, 480).Shows());
}

TEST(DimColour, ScalesTheThreeColourBytesAndKeepsTheTopOne) {
  const struct {
    std::uint32_t colour;
    int level;
    std::uint32_t expected;
  } cases[] = {
      {0xFFFFFFFFu, kBeamFull, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 128, 0xFF7F7F7Fu},
      {0xFF102030u, 64, 0xFF04080Cu},
      {0x00FF8001u, 192, 0x00BF6000u},
      {0xFF123456u, 0, 0xFF000000u},
      // Brighter than the colour: each channel on its own, full at most.
      {0xFF804020u, 384, 0xFFC06030u},
      {0x80FF80C0u, 512, 0x80FFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(DimColour(c.colour, c.level), c.expected) << std::hex << c.colour;
}

TEST(Look, ParsesItsTwoNames) {
  Look look = Look::kCrt;
  EXPECT_TRUE(ParseLook("sharp", look));
  EXPECT_EQ(look, Look::kSharp);
  EXPECT_TRUE(ParseLook("crt", look));
  EXPECT_EQ(look, Look::kCrt);
  for (const char* bad : {"", "CRT", "scanlines", "crt "}) EXPECT_FALSE(ParseLook(bad, look)) << bad;
  EXPECT_STREQ(LookName(Look::kSharp), "sharp");
  EXPECT_STREQ(LookName(Look::kCrt), "crt");
}

}  // namespace
}  // namespace hosts
