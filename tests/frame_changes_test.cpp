/*
 * Drives FrameChanges through short sequences of frames and checks which columns of each row it
 * reports as changed after the last one. Each case starts from the same picture and colour table,
 * hands them to Take once as the baseline, then edits both in place and calls Take again for each
 * step. The spans, Any and ColoursMoved are read only after the final Take, so a case with several
 * steps also shows that earlier changes are not carried over.
 */
#include "hosts/shared/frame_changes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hosts {
namespace {

struct Pixel {
  int x;
  int y;
  std::uint8_t index;
};
struct Colour {
  int index;
  std::uint32_t value;
};
// One frame after the last: the pixels the program drew, the colours that moved,
// and whether the picture was drawn afresh before it.
struct Step {
  std::vector<Pixel> pixels;
  std::vector<Colour> colours;
  // Forget runs after this step's edits and before its Take, so that one Take has to report every
  // row in full.
  bool forget = false;
};
// Columns are half open: {20, 40, 41} is the single pixel at column 40 of row 20.
struct Span {
  int y;
  int first;
  int end;
};

// Every pixel shows colour 5, but for colour 9 at (30, 7) alone and colour 12 at
// (100, 50) and (200, 50); colours 5 and 6 look alike.
TEST(FrameChanges, GivesEachRowFromItsFirstToItsLastPixelDrawnOrShowingAMovedColour) {
  const std::vector<Span> every_row = [] {
    std::vector<Span> rows;
    for (int y = 0; y < kFrameHeight; ++y) rows.push_back({y, 0, kFrameWidth});
    return rows;
  }();
  // The expectations describe the last Take alone. In "both in one row" index 4 is drawn at (300,
  // 7) while colour 9, shown at (30, 7), moves: the two join into one span from 30 to 301,
  // unchanged pixels between them included.
  const struct {
    std::string name;
    std::vector<Step> steps;
    std::vector<Span> changed;  // every other row unchanged
    bool moved;
  } cases[] = {
      {"the first frame", {}, every_row, true},
      {"neither", {{}}, {}, false},
      {"a pixel written its own index", {{{{40, 20, 5}}, {}}}, {}, false},
      {"a pixel drawn another index of the same colour", {{{{40, 20, 6}}, {}}}, {{20, 40, 41}}, false},
      {"pixels drawn", {{{{40, 20, 6}, {45, 20, 6}, {0, 199, 1}, {319, 199, 1}}, {}}},
       {{20, 40, 46}, {199, 0, 320}}, false},
      {"a colour moved", {{{}, {{9, 0xFF00FFu}}}}, {{7, 30, 31}}, true},
      {"a colour moved that one row shows twice", {{{}, {{12, 0xFF00FFu}}}}, {{50, 100, 201}}, true},
      {"a colour moved that no pixel shows", {{{}, {{77, 0xFF00FFu}}}}, {}, true},
      {"a colour moved to what it was", {{{}, {{9, 0xFF00FFu}}}, {{}, {{9, 0x09090909u}}}}, {{7, 30, 31}}, true},
      {"both in one row", {{{{300, 7, 4}}, {{9, 0xFF00FFu}}}}, {{7, 30, 301}}, true},
      {"both in two rows", {{{{40, 20, 6}}, {{12, 0xFF00FFu}}}}, {{20, 40, 41}, {50, 100, 201}}, true},
      {"a pixel drawn in a colour that moves", {{{{10, 0, 9}}, {{9, 0xFF00FFu}}}}, {{0, 10, 11}, {7, 30, 31}}, true},
      {"a colour moved after the row stopped showing it",
       {{{{30, 7, 5}}, {}}, {{}, {{9, 0xFF00FFu}}}}, {}, true},
      {"a colour moved after a row began showing it",
       {{{{10, 0, 9}}, {}}, {{}, {{9, 0xFF00FFu}}}}, {{0, 10, 11}, {7, 30, 31}}, true},
      {"a full redraw", {{{}, {}, true}}, every_row, false},
      {"a full redraw with a colour moved", {{{}, {{77, 0xFF00FFu}}, true}}, every_row, true},
      {"the frame after a full redraw", {{{}, {}, true}, {{{40, 20, 6}}, {}}}, {{20, 40, 41}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, 5);
    frame[7 * kFrameWidth + 30] = 9;
    frame[50 * kFrameWidth + 100] = 12;
    frame[50 * kFrameWidth + 200] = 12;
    std::array<std::uint32_t, 256> colours{};
    // Each index gets a value of its own, so colour 9 starts as 0x09090909, the value that "a
    // colour moved to what it was" puts back.
    for (int i = 0; i < 256; ++i) colours[i] = 0x01010101u * static_cast<std::uint32_t>(i);
    // With equal values, drawing 6 over 5 leaves the picture looking the same, yet the row must be
    // reported: pixels are compared by index.
    colours[6] = colours[5];
    FrameChanges changes;
    // The baseline. For the case without steps this is the Take being checked, and it reports
    // every row and moved colours.
    changes.Take(frame.data(), colours.data());
    for (const Step& step : c.steps) {
      for (const Pixel& p : step.pixels) frame[p.y * kFrameWidth + p.x] = p.index;
      for (const Colour& moved : step.colours) colours[moved.index] = moved.value;
      if (step.forget) changes.Forget();
      changes.Take(frame.data(), colours.data());
    }
    // Rows that a case doesn't list keep a default span, which has to count as Empty for the
    // branch below.
    std::vector<ColumnSpan> expected(kFrameHeight);
    for (const Span& span : c.changed) expected[span.y] = {span.first, span.end};
    for (int y = 0; y < kFrameHeight; ++y) {
      const ColumnSpan& row = changes.Row(y);
      // An unchanged row only has to be Empty; its two bounds are left open.
      if (expected[y].Empty()) {
        EXPECT_TRUE(row.Empty()) << c.name << ", row " << y << ": " << row.first << ".." << row.end;
      } else {
        EXPECT_EQ(row.first, expected[y].first) << c.name << ", row " << y;
        EXPECT_EQ(row.end, expected[y].end) << c.name << ", row " << y;
      }
    }
    EXPECT_EQ(&changes.Rows()[3], &changes.Row(3)) << c.name;
    // Any speaks of rows and ColoursMoved of the table: when colour 77 moves and no pixel shows
    // it, the first is false and the second true.
    EXPECT_EQ(changes.Any(), !c.changed.empty()) << c.name;
    EXPECT_EQ(changes.ColoursMoved(), c.moved) << c.name;
  }
}

}  // namespace
}  // namespace hosts
