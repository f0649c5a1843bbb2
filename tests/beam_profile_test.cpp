#include "hosts/shared/beam_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

namespace hosts {
namespace {

// The screen rows a line gets, to the brightness of each: nothing below three; at
// three and four (960 x 720 gives both) one dark row before the second beam line;
// from five on (1600 x 1200 gives six) each beam line with its dark edges.
TEST(BeamProfile, GivesEachLineTwoBeamLinesWithADarkGapFromThreeRows) {
  const struct {
    int rows;
    std::vector<int> levels;
  } cases[] = {
      {0, {}},
      {1, {}},
      {2, {}},
      {3, {256, 64, 256}},
      {4, {64, 256, 64, 256}},
      {5, {64, 256, 138, 256, 138}},
      {6, {138, 256, 138, 138, 256, 138}},
      {8, {64, 181, 256, 181, 64, 181, 256, 181}},
      {12, {64, 138, 219, 256, 219, 138, 64, 138, 219, 256, 219, 138}},
  };
  for (const auto& c : cases) EXPECT_EQ(BeamProfile(c.rows), c.levels) << c.rows << " rows";
}

// At every size the picture may have, each line shows two rows at full brightness
// with a row darker than 60 % between them, and no row brighter than full.
TEST(BeamProfile, TwoFullRowsWithADarkerOneBetweenAtEverySize) {
  for (int rows = kBeamLeastRows; rows <= 48; ++rows) {
    const std::vector<int> levels = BeamProfile(rows);
    ASSERT_EQ(static_cast<int>(levels.size()), rows);
    std::vector<int> full;
    for (int k = 0; k < rows; ++k) {
      EXPECT_GT(levels[k], 0) << rows;
      EXPECT_LE(levels[k], kBeamFull) << rows;
      if (levels[k] == kBeamFull) full.push_back(k);
    }
    ASSERT_EQ(full.size(), 2u) << rows << " rows";
    const int darkest = *std::min_element(levels.begin() + full[0], levels.begin() + full[1]);
    EXPECT_LT(darkest, kBeamFull * 6 / 10) << rows << " rows";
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
