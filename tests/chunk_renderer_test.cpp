/*
 * Checks how the intro turns its message into chunks of ten 32-pixel-wide glyphs. The first tests
 * need no graphics: they pin the byte-to-glyph mapping and the layout of the text. The rendering
 * tests then lean on both, looking up the expected glyph of a character and comparing chunk pixels
 * with GlyphPixel. Glyph table, pages and active page are shared state, so each rendering test
 * brings up graphics, font and pages again, in that order.
 */
#include "intro/chunk_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gfx/image_list.h"
#include "gfx/pages.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/test_seam.h"
#include "intro_fixture.h"

namespace {

using testing_support::GlyphPixel;

TEST(GlyphIndex, MapsEveryByte) {
  struct Case {
    int c;
    int glyph;
  };
  // Both letter cases share 0 to 25. The digit '0' comes after '9', at 35, not before '1'. Bytes
  // just outside the letter ranges, such as 64 and '[', must fall to 40 like the space.
  const Case cases[] = {{'A', 0},  {'a', 0},  {'Z', 25}, {'z', 25}, {'1', 26}, {'9', 34},
                        {'0', 35}, {'!', 36}, {',', 37}, {':', 38}, {'-', 39}, {' ', 40},
                        {'.', 40}, {'+', 40}, {'/', 40}, {';', 40}, {'[', 40}, {'{', 40},
                        {64, 40},  {96, 40},  {0, 40},   {255, 40}, {'M', 12}, {'q', 16}};
  for (const Case& c : cases) {
    // 999 is no glyph number, so a call that leaves g unwritten fails the comparison.
    std::uint16_t g = 999;
    intro::GlyphIndex(static_cast<std::uint8_t>(c.c), g);
    EXPECT_EQ(g, c.glyph) << c.c;
  }
  for (int c = 0; c < 256; ++c) {
    std::uint16_t g = 999;
    intro::GlyphIndex(static_cast<std::uint8_t>(c), g);
    EXPECT_LE(g, 40) << c;
  }
}

TEST(MessageTable, EighteenFullLinesOfOneTextWithBlankEnds) {
  const auto& table = intro::MessageTable();
  std::string text;
  for (const auto& line : table) {
    EXPECT_EQ(line.length, 50);
    text += line.view();
  }
  // 18 lines of 50 characters make 900, so substr(888) below is the last 12.
  ASSERT_EQ(text.size(), 900u);
  EXPECT_EQ(text.substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(text.substr(888), std::string(12, ' '));
  EXPECT_NE(text[10], ' ');
  const std::string marks = " !,-.:+";
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || marks.find(c) != std::string::npos;
  }));
  // A text to be read: words, not filler.
  EXPECT_NE(text.find("ZELTOGRAM"), std::string::npos);
}

class RenderChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::InitGraphics();
    gfx::LoadImageList("fnt.gfx", intro::GlyphTable().data(), intro::GlyphTable().size());
    gfx::InitPages(2);
  }
  // The glyph that character pos + k of the line shows.
  static std::uint16_t glyph_of(int line, int pos) {
    // Line and position both count from 1, while the table itself is indexed from 0.
    std::uint16_t g = 0;
    intro::GlyphIndex(static_cast<std::uint8_t>(intro::MessageTable()[line - 1].at(pos)), g);
    return g;
  }
  static void expect_chunk_shows(const gfx::ImageBlock* chunk, int line, int pos) {
    ASSERT_EQ(chunk->width, 320);
    ASSERT_EQ(chunk->height, 32);
    for (int k = 0; k < 10; ++k) {
      // Cell k begins at column 32 * k of a 320-pixel row. Steps of 7 and 5 sample 35 points of
      // each cell, enough to tell a wrong glyph or a shifted row without comparing every pixel.
      const std::uint16_t g = glyph_of(line, pos + k);
      for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5)
          ASSERT_EQ(chunk->pixels()[y * 320 + 32 * k + x], GlyphPixel(g, x, y)) << line << ":" << pos << " " << k;
    }
  }
  testing_support::IntroMachine machine_;
};

TEST_F(RenderChunkTest, ChunksHoldTenGlyphsAndTheCanvasIsPage2) {
  const std::uint8_t below = 77;
  // Marks the rows under the 32-row canvas, so that drawing too far down shows up.
  std::memset(gfx::Page(2) + 32 * 320, below, 64000 - 32 * 320);
  struct Case {
    int line, pos;
  };
  // The first and last chunks of the text, another that ends at character 50 (41 + 9), and one
  // that starts at no multiple of ten.
  for (Case c : {Case{1, 1}, Case{18, 41}, Case{5, 41}, Case{9, 17}}) {
    // Page 2 is made active first, so finding page 1 active afterwards proves that RenderChunk
    // switched it.
    gfx::SetActivePage(2);
    void* top = platform::HeapTop();
    gfx::ImageBlock* chunk = nullptr;
    intro::RenderChunk(static_cast<std::int16_t>(c.line), static_cast<std::int16_t>(c.pos), chunk);
    EXPECT_EQ(static_cast<void*>(chunk), top);
    EXPECT_EQ(gfx::ActivePage(), gfx::Page(1));
    expect_chunk_shows(chunk, c.line, c.pos);
    EXPECT_EQ(std::memcmp(chunk->pixels(), gfx::Page(2), 320 * 32), 0);
    EXPECT_TRUE(std::all_of(gfx::Page(2) + 32 * 320, gfx::Page(2) + 64000, [&](int b) { return b == below; }));
  }
  // Line 1 opens and line 18 closes with space cells; character 50 of line 5 is in
  // the last cell.
  EXPECT_EQ(glyph_of(1, 1), 40);
  EXPECT_EQ(glyph_of(18, 50), 40);
}

TEST_F(RenderChunkTest, ASecondChunkLeavesTheFirstAlone) {
  gfx::ImageBlock* first = nullptr;
  gfx::ImageBlock* second = nullptr;
  intro::RenderChunk(2, 11, first);
  std::vector<std::uint8_t> copy(first->pixels(), first->pixels() + 10240);
  intro::RenderChunk(3, 21, second);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), first->pixels()));
  expect_chunk_shows(second, 3, 21);
  // 320 * 32 = 10240 pixels plus 8 more bytes per block: the second chunk directly follows the
  // first.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(second) - reinterpret_cast<std::uint8_t*>(first), 10248);
}

TEST_F(RenderChunkTest, AMissingGlyphShowsColourZero) {
  // Subtracting 'A' works only because this character is a capital letter; 'O' gives slot 14.
  intro::GlyphTable()[intro::MessageTable()[1].at(1) - 'A'] = nullptr;  // 'O' of line 2
  gfx::ImageBlock* chunk = nullptr;
  // Old canvas content must not show through the empty cell: leftover pixels would read 99 instead
  // of 0.
  std::memset(gfx::Page(2), 99, 320 * 32);
  intro::RenderChunk(2, 1, chunk);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(chunk->pixels()[y * 320 + x], 0);
  // Row 0, column 33 is pixel 1 of the second cell, so the glyph after the gap keeps its place.
  EXPECT_EQ(chunk->pixels()[32 + 1], GlyphPixel(glyph_of(2, 2), 1, 0));
}

TEST(RenderChunkWithoutPage2, DrawsNothingAndGivesABlankChunk) {
  testing_support::IntroMachine machine(70000);  // room for the font, not for page 2
  gfx::InitGraphics();
  gfx::LoadImageList("fnt.gfx", intro::GlyphTable().data(), intro::GlyphTable().size());
  gfx::InitPages(2);
  ASSERT_EQ(gfx::Page(2), nullptr);
  // With no page 2 to draw on, a stray write would most likely land on page 1; the fill of 5
  // reveals it.
  std::memset(gfx::Page(1), 5, 64000);
  gfx::ImageBlock* chunk = nullptr;
  intro::RenderChunk(3, 1, chunk);
  EXPECT_TRUE(std::all_of(gfx::Page(1), gfx::Page(1) + 64000, [](int b) { return b == 5; }));
  EXPECT_EQ(chunk->width, 320);
  EXPECT_TRUE(std::all_of(chunk->pixels(), chunk->pixels() + 10240, [](int b) { return b == 0; }));
}

}  // namespace
