// The colour-character renderer: the 4:3 box, the colours it sends, and that its
// updates (read back through a small model of a terminal) always leave the screen
// showing the frame, while costing little when little changed.
#include "hosts/terminal/cell_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/program.h"
#include "intro_fixture.h"
#include "platform/keyboard_controller.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

using platform::DacTable;
using platform::ExpandDacLevel;
using hosts::terminal::CellBox;
using hosts::terminal::CellColours;
using hosts::terminal::CellRenderer;
using hosts::terminal::TerminalGeometry;

CellBox fit_box(int columns, int rows) { return hosts::terminal::FitBox({.columns = columns, .rows = rows}); }

// Half blocks in 24-bit colour, the DAC expanded as the host does.
class TerminalRenderer {
 public:
  void Render(const std::uint8_t* frame, const DacTable& dac, int columns, int rows, std::string& out) {
    hosts::ExpandDac(dac, palette_);
    renderer_.Render({.pixels = frame, .palette = &palette_, .palette_changed = true},
                     {.columns = columns, .rows = rows}, out);
  }
  void Invalidate() { renderer_.Invalidate(); }
  CellBox Box() const { return renderer_.Box(); }

 private:
  hosts::Rgb8Palette palette_{};
  CellRenderer renderer_{true, CellColours::kDirect};
};

using Frame = std::vector<std::uint8_t>;

constexpr std::uint32_t kDefaultColour = 0xFF000000;  // the terminal's own colour
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kXtermIndex = 0x01000000;  // a colour given as an xterm 256-colour index
constexpr std::uint32_t kAnsiIndex = 0x02000000;   // one of the 16 colours of SGR 30-37, 90-97, 40-47, 100-107

// What a terminal shows in each cell: the colours of its upper and lower halves.
struct Cell {
  std::uint32_t upper = kDefaultColour;
  std::uint32_t lower = kDefaultColour;
  bool operator==(const Cell&) const = default;
};

// Reads the renderer's output as an xterm-like terminal would, for the sequences
// the renderer may use; anything else, or a cell written where the next character
// would wrap or scroll, is a failure. As the Linux console (console), it takes
// 90-97 as bold and 30-37, bold as the bright foreground until 22 or 0, and has no
// bright backgrounds.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows, bool console = false)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)), console_(console) {}

  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "at byte " << i;
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        ASSERT_LT(end, bytes.size()) << "unterminated sequence";
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (c == ' ') {
        Put(background_, background_);
        ++i;
      } else if (bytes.compare(i, 3, "\xe2\x96\x80") == 0) {
        Put(foreground_, background_);
        i += 3;
      } else if (bytes.compare(i, 3, "\xe2\x96\x84") == 0) {
        Put(background_, foreground_);
        i += 3;
      } else if (bytes.compare(i, 3, "\xe2\x96\x88") == 0) {
        Put(foreground_, foreground_);
        i += 3;
      } else {
        FAIL() << "unexpected byte " << int{c} << " at " << i;
      }
    }
  }

  const Cell& At(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  const std::vector<Cell>& Cells() const { return cells_; }
  int Clears() const { return clears_; }
  int OpenUpdates() const { return open_updates_; }

 private:
  static std::vector<int> Numbers(const std::string& params) {
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (char ch : params) {
      if (ch == ';') {
        numbers.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (ch - '0');
        any = true;
      }
    }
    numbers.push_back(any ? value : 0);
    return numbers;
  }

  void Control(const std::string& params, char final_byte) {
    if (params == "?2026" && (final_byte == 'h' || final_byte == 'l')) {
      open_updates_ += final_byte == 'h' ? 1 : -1;
      ASSERT_GE(open_updates_, 0);
      ASSERT_LE(open_updates_, 1);
      return;
    }
    ASSERT_EQ(open_updates_, 1) << "drawing outside a synchronized update";
    const std::vector<int> n = Numbers(params);
    switch (final_byte) {
      case 'H':
        row_ = std::max(n[0], 1) - 1;
        column_ = (n.size() > 1 ? std::max(n[1], 1) : 1) - 1;
        wrap_pending_ = false;
        ASSERT_LT(row_, rows_);
        ASSERT_LT(column_, columns_);
        break;
      case 'C':
        ASSERT_FALSE(wrap_pending_);
        column_ += std::max(n[0], 1);
        ASSERT_LT(column_, columns_);
        break;
      case 'J':
        ASSERT_EQ(n[0], 2);
        for (Cell& cell : cells_) cell = {background_, background_};
        ++clears_;
        break;
      case 'm':
        for (std::size_t k = 0; k < n.size(); ++k) {
          const int p = n[k];
          if (p == 0) {
            foreground_ = background_ = kDefaultColour;
            bold_ = false;
          } else if (p == 22) {
            bold_ = false;
            if (console_ && (foreground_ & kAnsiIndex) != 0) foreground_ &= ~std::uint32_t{8};
          } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
            const bool bright = p >= 90 || (console_ && bold_);
            if (p >= 90 && console_) bold_ = true;
            foreground_ = kAnsiIndex | static_cast<std::uint32_t>(p % 10 + (bright ? 8 : 0));
          } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
            ASSERT_FALSE(console_ && p >= 100) << "a bright background on the console";
            background_ = kAnsiIndex | static_cast<std::uint32_t>(p % 10 + (p >= 100 ? 8 : 0));
          } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
            ASSERT_GE(n[k + 2], 16);
            ASSERT_LE(n[k + 2], 255);
            (n[k] == 38 ? foreground_ : background_) = kXtermIndex | static_cast<std::uint32_t>(n[k + 2]);
            k += 2;
          } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            for (std::size_t j = k + 2; j < k + 5; ++j) ASSERT_LE(n[j], 255);
            const std::uint32_t rgb = static_cast<std::uint32_t>(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4]);
            (n[k] == 38 ? foreground_ : background_) = rgb;
            k += 4;
          } else {
            FAIL() << "unexpected SGR " << params;
          }
        }
        break;
      default:
        FAIL() << "unexpected control " << params << final_byte;
    }
  }

  void Put(std::uint32_t upper, std::uint32_t lower) {
    ASSERT_FALSE(wrap_pending_) << "a cell written past the right margin";
    ASSERT_GE(row_, 0);
    cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = {upper, lower};
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int row_ = -1;  // unknown until positioned
  int column_ = 0;
  bool wrap_pending_ = false;
  std::uint32_t foreground_ = kDefaultColour;
  std::uint32_t background_ = kDefaultColour;
  int clears_ = 0;
  int open_updates_ = 0;
  bool console_ = false;
  bool bold_ = false;
};

std::uint32_t rgb_of(const DacTable& dac, int index) {
  const auto level = [&](int k) { return std::uint32_t{ExpandDacLevel(dac[static_cast<std::size_t>(3 * index + k)])}; };
  return level(0) << 16 | level(1) << 8 | level(2);
}

// A full render on a fresh renderer, read back.
ScreenModel fresh_screen(const Frame& frame, const DacTable& dac, int columns, int rows, std::string* bytes = nullptr) {
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(frame.data(), dac, columns, rows, out);
  ScreenModel screen(columns, rows);
  screen.Feed(out);
  if (bytes != nullptr) *bytes = out;
  return screen;
}

DacTable test_dac() {
  DacTable dac{};
  for (int i = 0; i < 256; ++i) {
    dac[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(i % 64);
    dac[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>((i * 5) % 64);
    dac[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>((i * 11 + 7) % 64);
  }
  return dac;
}

struct FitCase {
  int columns;
  int rows;
  CellBox box;
};

TEST(FitBoxTest, LargestCentredFourByThreeBox) {
  const FitCase cases[] = {
      {80, 24, {8, 0, 64, 24}},     // rows decide: 64 = 8/3 x 24
      {120, 40, {6, 0, 107, 40}},   // 106.7 rounds to 107
      {200, 60, {20, 0, 160, 60}},  //
      {40, 10, {6, 0, 27, 10}},     // tiny
      {80, 100, {0, 35, 80, 30}},   // columns decide: a tall terminal letterboxes above and below
      {160, 50, {13, 0, 133, 50}},  //
      {3, 1, {0, 0, 3, 1}},         // one row of three cells
      {2, 1, {}},                   // not even one 4:3 row
      {0, 0, {}},
      {-5, 24, {}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(fit_box(c.columns, c.rows), c.box) << c.columns << "x" << c.rows;
  }
}

TEST(FitBoxTest, EveryBoxFitsKeepsTheShapeAndCannotGrow) {
  for (int columns = 1; columns <= 400; ++columns) {
    for (int rows = 1; rows <= 150; rows += 7) {
      const CellBox box = fit_box(columns, rows);
      if (box.rows == 0) {
        EXPECT_LT(columns, 3) << "a one-row box is three cells wide";
        continue;
      }
      ASSERT_LE(box.left + box.columns, columns);
      ASSERT_LE(box.top + box.rows, rows);
      EXPECT_LE(std::abs(box.left - (columns - box.left - box.columns)), 1) << columns << "x" << rows;
      EXPECT_LE(std::abs(box.top - (rows - box.top - box.rows)), 1) << columns << "x" << rows;
      // width : 2 x height within half a cell of 4 : 3
      EXPECT_LE(std::abs(3 * box.columns - 8 * box.rows), 3) << columns << "x" << rows;
      // One more row would need more columns than there are.
      EXPECT_TRUE(box.rows == rows || (8 * (box.rows + 1) + 1) / 3 > columns) << columns << "x" << rows;
    }
  }
}

TEST(TerminalRendererTest, FirstCellCarriesTheDacColoursOfItsTwoPixels) {
  // At 80 x 24 each half cell stands for frame rows [4k, 4k+4) or so: rows 0-3
  // make the upper half of the first row of cells, rows 4-7 the lower half.
  DacTable dac{};
  const std::uint8_t one[] = {63, 21, 50};
  const std::uint8_t two[] = {1, 33, 47};
  for (int k = 0; k < 3; ++k) {
    dac[3 + static_cast<std::size_t>(k)] = one[k];
    dac[6 + static_cast<std::size_t>(k)] = two[k];
  }
  Frame frame(platform::kFrameBytes, 2);
  std::fill(frame.begin(), frame.begin() + 4 * 320, 1);

  TerminalRenderer renderer;
  std::string out;
  renderer.Render(frame.data(), dac, 80, 24, out);

  const std::string first_cell = "\x1b[1;9H\x1b[38;2;" + std::to_string(ExpandDacLevel(63)) + ";" +
                                 std::to_string(ExpandDacLevel(21)) + ";" + std::to_string(ExpandDacLevel(50)) +
                                 ";48;2;" + std::to_string(ExpandDacLevel(1)) + ";" +
                                 std::to_string(ExpandDacLevel(33)) + ";" + std::to_string(ExpandDacLevel(47)) +
                                 "m\xe2\x96\x80";
  EXPECT_EQ(first_cell, "\x1b[1;9H\x1b[38;2;255;85;203;48;2;4;134;190m\xe2\x96\x80");
  EXPECT_NE(out.find(first_cell), std::string::npos) << out.substr(0, 80);
  EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0;48;2;0;0;0m\x1b[2J", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
}

TEST(TerminalRendererTest, FillsTheBoxAndMakesTheBarsBlack) {
  DacTable dac = test_dac();
  const Frame frame(platform::kFrameBytes, 77);
  const ScreenModel screen = fresh_screen(frame, dac, 120, 40);
  const CellBox box = fit_box(120, 40);
  for (int row = 0; row < 40; ++row) {
    for (int column = 0; column < 120; ++column) {
      const bool inside = column >= box.left && column < box.left + box.columns;
      const Cell expected = inside ? Cell{rgb_of(dac, 77), rgb_of(dac, 77)} : Cell{kBlack, kBlack};
      ASSERT_EQ(screen.At(row, column), expected) << row << "," << column;
    }
  }
}

TEST(TerminalRendererTest, ShrinkingAveragesThePixels) {
  // A one-pixel black and white checkerboard: averaging shows grey, where picking
  // one pixel per half cell would show black or white.
  DacTable dac{};
  std::fill(dac.begin() + 3, dac.begin() + 6, 63);
  Frame frame(platform::kFrameBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(y * 320 + x)] = (x + y) % 2;
  const ScreenModel screen = fresh_screen(frame, dac, 80, 24);
  for (int row = 0; row < 24; ++row) {
    for (int column = 8; column < 72; ++column) {
      for (std::uint32_t rgb : {screen.At(row, column).upper, screen.At(row, column).lower}) {
        ASSERT_EQ(rgb, (rgb & 0xFF) * 0x010101) << "grey";
        ASSERT_GE(rgb & 0xFF, 118u) << row << "," << column;
        ASSERT_LE(rgb & 0xFF, 137u) << row << "," << column;
      }
    }
  }
}

TEST(TerminalRendererTest, ABoxLargerThanTheFrameRepeatsPixels) {
  // 600 x 200 cells: a box of 533 x 200, 400 half cells high, two per frame row,
  // so cell row r shows frame row r in both halves.
  DacTable dac = test_dac();
  Frame frame(platform::kFrameBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) frame[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(y);
  const ScreenModel screen = fresh_screen(frame, dac, 600, 200);
  const CellBox box = fit_box(600, 200);
  ASSERT_EQ(box, (CellBox{33, 0, 533, 200}));
  for (int row = 0; row < 200; ++row) {
    for (int column : {box.left, box.left + 266, box.left + box.columns - 1}) {
      ASSERT_EQ(screen.At(row, column), (Cell{rgb_of(dac, row), rgb_of(dac, row)})) << row;
    }
  }
}

TEST(TerminalRendererTest, TooSmallATerminalGetsNothing) {
  const Frame frame(platform::kFrameBytes, 5);
  for (const auto& [columns, rows] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{1, 50}}) {
    TerminalRenderer renderer;
    std::string out;
    renderer.Render(frame.data(), test_dac(), columns, rows, out);
    ScreenModel screen(std::max(columns, 1), std::max(rows, 1));
    screen.Feed(out);
    for (const Cell& cell : screen.Cells()) EXPECT_TRUE(cell == Cell{} || cell == (Cell{kBlack, kBlack}));
  }
}

// Real frames of the intro: the picture with the message and the cycling colours.
class IntroFramesTest : public ::testing::Test {
 protected:
  struct Shot {
    Frame frame;
    DacTable dac;
  };

  static void SetUpTestSuite() {
    testing_support::IntroMachine machine;
    std::filesystem::copy_file(std::filesystem::path(ZG_SOURCE_DIR) / "data" / "fnt.gfx",
                               machine.dir().path() / "fnt.gfx", std::filesystem::copy_options::overwrite_existing);
    machine.host.on_frame = [](std::uint32_t frame) {
      // By frame 400 the message's text fills the band.
      if (frame >= 400 && frame <= 402) {
        shots_->push_back({Frame(platform::FrameBuffer(), platform::FrameBuffer() + platform::kFrameBytes),
                           platform::DacRegisters()});
      }
      if (frame == 402) {
        const std::uint8_t esc[] = {0x01};
        platform::QueueKeyboardBytes(esc);
      }
    };
    shots_ = new std::vector<Shot>;
    intro::ProgramEntry();
  }
  static void TearDownTestSuite() {
    delete shots_;
    shots_ = nullptr;
  }

  static std::vector<Shot>* shots_;
};
std::vector<IntroFramesTest::Shot>* IntroFramesTest::shots_ = nullptr;

TEST_F(IntroFramesTest, AScrollStepCostsFarLessThanAFullFrameAndShowsTheSame) {
  ASSERT_EQ(shots_->size(), 3u);
  const Shot& a = (*shots_)[0];
  const Shot& b = (*shots_)[1];
  ASSERT_NE(a.dac, b.dac);
  // Between two frames only the band (rows 25 to 56) is drawn anew; the colour
  // rotation changes the floor (rows 144 to 199), which the run's colours fill.
  // "band" shows the second frame with the first one's colours.
  for (std::size_t i = 0; i < platform::kFrameBytes; ++i) {
    if (a.frame[i] != b.frame[i]) {
      ASSERT_TRUE(i / 320 >= 25 && i / 320 <= 56) << "row " << i / 320;
    }
  }
  struct StepCase {
    const char* what;
    const DacTable& dac;
    double most;  // of a full frame's output
  };
  // With the real font only the letters' edges change in the band (about 5 % of
  // a full frame's output); the rotation recolours the whole floor, a quarter of
  // the picture (about 35 %).
  const StepCase steps[] = {{"band", a.dac, 0.10}, {"band and colours", b.dac, 0.45}};
  for (const StepCase& step_case : steps) {
    for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{160, 50}, std::pair{200, 60}}) {
      TerminalRenderer renderer;
      std::string full;
      renderer.Render(a.frame.data(), a.dac, columns, rows, full);
      std::string step;
      renderer.Render(b.frame.data(), step_case.dac, columns, rows, step);

      std::string full_b;
      const ScreenModel expected = fresh_screen(b.frame, step_case.dac, columns, rows, &full_b);
      ScreenModel screen(columns, rows);
      screen.Feed(full);
      screen.Feed(step);
      EXPECT_EQ(screen.Cells(), expected.Cells()) << step_case.what << " " << columns << "x" << rows;
      EXPECT_EQ(screen.Clears(), 1);
      EXPECT_LT(static_cast<double>(step.size()), step_case.most * static_cast<double>(full_b.size()))
          << step_case.what << " " << columns << "x" << rows << ": " << step.size() << " of " << full_b.size();
    }
  }
}

TEST_F(IntroFramesTest, AnUnchangedFrameSendsNothing) {
  const Shot& a = (*shots_)[0];
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(a.frame.data(), a.dac, 160, 50, out);
  out.clear();
  renderer.Render(a.frame.data(), a.dac, 160, 50, out);
  EXPECT_EQ(out, "");
}

TEST_F(IntroFramesTest, ANewSizeOrInvalidateRedrawsEverything) {
  const Shot& a = (*shots_)[0];
  const Shot& b = (*shots_)[1];
  const Shot& c = (*shots_)[2];
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(a.frame.data(), a.dac, 80, 24, out);

  out.clear();
  renderer.Render(b.frame.data(), b.dac, 120, 40, out);
  ScreenModel resized(120, 40);
  resized.Feed(out);
  EXPECT_EQ(resized.Clears(), 1);
  EXPECT_EQ(resized.Cells(), fresh_screen(b.frame, b.dac, 120, 40).Cells());
  EXPECT_EQ(renderer.Box(), fit_box(120, 40));

  renderer.Invalidate();
  out.clear();
  renderer.Render(c.frame.data(), c.dac, 120, 40, out);
  std::string full_c;
  const ScreenModel expected = fresh_screen(c.frame, c.dac, 120, 40, &full_c);
  ScreenModel redrawn(120, 40);
  redrawn.Feed(out);
  EXPECT_EQ(redrawn.Clears(), 1);
  EXPECT_EQ(redrawn.Cells(), expected.Cells());
  EXPECT_EQ(out.size(), full_c.size());
}

TEST(TerminalRendererTest, ChangesAnywhereAreReadBackExactly) {
  // Frames that change in scattered places, including the box's edge columns and
  // rows, keep the screen equal to a fresh drawing of the latest frame.
  const DacTable dac = test_dac();
  Frame frame(platform::kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 37) >> 5);
  for (const auto& [columns, rows] : {std::pair{40, 10}, std::pair{64, 24}, std::pair{130, 41}}) {
    TerminalRenderer renderer;
    ScreenModel screen(columns, rows);
    std::uint32_t seed = 12345;
    for (int step = 0; step < 12; ++step) {
      std::string out;
      renderer.Render(frame.data(), dac, columns, rows, out);
      screen.Feed(out);
      ASSERT_EQ(screen.Cells(), fresh_screen(frame, dac, columns, rows).Cells()) << columns << "x" << rows;
      for (int n = 0; n < 40; ++n) {
        seed = seed * 1103515245 + 12345;
        const int x = n % 4 == 0 ? 319 * (n / 4 % 2) : static_cast<int>(seed >> 8) % 320;
        const int y = n % 4 == 1 ? 199 * (n / 4 % 2) : static_cast<int>(seed >> 20) % 200;
        frame[static_cast<std::size_t>(y * 320 + x)] ^= static_cast<std::uint8_t>(seed >> 24 | 1);
      }
    }
  }
}

TEST(FitBoxTest, CellsOfKnownPixelsGiveFourByThreeInPixels) {
  struct PixelCase {
    TerminalGeometry geometry;
    CellBox box;
  };
  const PixelCase cases[] = {
      {{160, 50, 6, 13}, {8, 0, 144, 50}},   // xterm's 6 x 13 font: 864 x 650 pixels
      {{88, 33, 9, 18}, {0, 0, 88, 33}},     // kitty's 9 x 18: exactly 792 x 594
      {{100, 40, 10, 20}, {0, 1, 99, 37}},   // 1:2 cells, as when the size is unknown: the width decides
      {{100, 40, 8, 8}, {23, 0, 53, 40}},    // square cells
  };
  for (const PixelCase& c : cases) {
    const CellBox box = hosts::terminal::FitBox(c.geometry);
    const double shape = static_cast<double>(box.columns * c.geometry.cell_width) /
                         static_cast<double>(box.rows * c.geometry.cell_height);
    EXPECT_NEAR(shape, 4.0 / 3.0, 0.03 * 4.0 / 3.0) << c.geometry.columns << "x" << c.geometry.rows;
    EXPECT_EQ(box, c.box) << c.geometry.columns << "x" << c.geometry.rows;
  }
  // One spare row for the sixel picture, whose last row must not reach the bottom.
  EXPECT_EQ(hosts::terminal::FitBox({88, 33, 9, 18}, 1).rows, 32);
}

TEST(NearestXterm256Test, PicksTheCubeOrTheGreyRamp) {
  struct ColourCase {
    std::uint8_t r, g, b;
    int index;
  };
  const ColourCase cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196}, {0, 95, 135, 24},
      {128, 128, 128, 244}, {8, 8, 8, 232},       {238, 238, 238, 255}, {100, 0, 0, 52},
  };
  for (const ColourCase& c : cases) {
    EXPECT_EQ(hosts::terminal::NearestXterm256(c.r, c.g, c.b), c.index) << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
  // Against a search of all 240 entries by squared distance.
  const auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  for (int v = 0; v < 4096; ++v) {
    const int r = (v * 97) % 256, g = (v * 31 + 7) % 256, b = (v * 13 + 100) % 256;
    int best_distance = 1 << 30;
    for (int i = 16; i < 256; ++i) {
      int cr, cg, cb;
      if (i < 232) {
        cr = level((i - 16) / 36);
        cg = level((i - 16) / 6 % 6);
        cb = level((i - 16) % 6);
      } else {
        cr = cg = cb = 8 + 10 * (i - 232);
      }
      const int d = (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
      if (d < best_distance) best_distance = d;
    }
    const int got = hosts::terminal::NearestXterm256(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                     static_cast<std::uint8_t>(b));
    int gr, gg, gb;
    if (got < 232) {
      gr = level((got - 16) / 36);
      gg = level((got - 16) / 6 % 6);
      gb = level((got - 16) % 6);
    } else {
      gr = gg = gb = 8 + 10 * (got - 232);
    }
    ASSERT_EQ((gr - r) * (gr - r) + (gg - g) * (gg - g) + (gb - b) * (gb - b), best_distance) << r << "," << g << "," << b;
  }
}

struct ModeCase {
  const char* name;
  bool half_blocks;
  CellColours colours;
  bool Console() const { return colours == CellColours::kConsole16; }
};

class CellModesTest : public ::testing::TestWithParam<ModeCase> {};

// Every mode keeps the screen equal to a fresh drawing of the latest frame while
// pixels and colours change, and uses only what the mode allows: no byte beyond
// ASCII without half blocks, no 24-bit colour in 256 colours.
TEST_P(CellModesTest, UpdatesReadBackAsAFreshDrawing) {
  const ModeCase& mode = GetParam();
  DacTable dac = test_dac();
  Frame frame(platform::kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 37) >> 5);
  const TerminalGeometry geometry{.columns = 90, .rows = 30};
  hosts::Rgb8Palette palette{};
  const auto draw = [&](CellRenderer& renderer, std::string& out) {
    hosts::ExpandDac(dac, palette);
    renderer.Render({.pixels = frame.data(), .palette = &palette, .palette_changed = true}, geometry, out);
  };
  CellRenderer renderer(mode.half_blocks, mode.colours);
  ScreenModel screen(90, 30, mode.Console());
  for (int step = 0; step < 8; ++step) {
    std::string out;
    draw(renderer, out);
    for (const char c : out) {
      if (!mode.half_blocks) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
      }
    }
    if (mode.colours == CellColours::kXterm256) {
      EXPECT_EQ(out.find(";2;"), std::string::npos);
    }
    if (mode.colours == CellColours::kAnsi16 || mode.Console()) {
      EXPECT_EQ(out.find("38;"), std::string::npos) << "a colour beyond the 16";
      EXPECT_EQ(out.find("48;"), std::string::npos) << "a colour beyond the 16";
    }
    screen.Feed(out);
    CellRenderer fresh(mode.half_blocks, mode.colours);
    std::string fresh_out;
    draw(fresh, fresh_out);
    ScreenModel expected(90, 30, mode.Console());
    expected.Feed(fresh_out);
    ASSERT_EQ(screen.Cells(), expected.Cells()) << "step " << step;
    // The next step: a few pixels drawn, and a run of colours turned as the intro turns them.
    for (int n = 0; n < 30; ++n) frame[static_cast<std::size_t>((step * 7919 + n * 2131) % 64000)] ^= 0x55;
    std::rotate(dac.begin() + 3 * 167, dac.begin() + 3 * 168, dac.begin() + 3 * 223);
  }
  if (!mode.half_blocks) {
    // One pixel a cell: the box of a 1:2 cell grid is as many rows as half blocks' cells.
    EXPECT_EQ(renderer.Box(), fit_box(90, 30));
  }
}

const ModeCase kModes[] = {
    {"HalfBlocks24", true, CellColours::kDirect},
    {"HalfBlocks256", true, CellColours::kXterm256},
    {"Spaces24", false, CellColours::kDirect},
    {"Spaces256", false, CellColours::kXterm256},
    {"HalfBlocks16", true, CellColours::kAnsi16},
    {"Spaces16", false, CellColours::kAnsi16},
    {"HalfBlocksConsole", true, CellColours::kConsole16},
    {"SpacesConsole", false, CellColours::kConsole16},
};
INSTANTIATE_TEST_SUITE_P(Modes, CellModesTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(CellModesTest, The256ColoursAreTheNearestOfTheAveragedColour) {
  DacTable dac{};
  const std::uint8_t colour[] = {50, 10, 30};  // 203, 40, 121 at 8 bits
  std::copy(colour, colour + 3, dac.begin() + 3);
  const Frame frame(platform::kFrameBytes, 1);
  hosts::Rgb8Palette palette{};
  hosts::ExpandDac(dac, palette);
  CellRenderer renderer(true, CellColours::kXterm256);
  std::string out;
  renderer.Render({.pixels = frame.data(), .palette = &palette, .palette_changed = true}, {.columns = 80, .rows = 24}, out);
  const int index = hosts::terminal::NearestXterm256(ExpandDacLevel(50), ExpandDacLevel(10), ExpandDacLevel(30));
  EXPECT_NE(out.find("5;" + std::to_string(index) + "m"), std::string::npos) << out.substr(0, 60);
  EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0;48;5;16m\x1b[2J", 0), 0u) << "bars in the cube's black";
}

// The 16 colours: each half the nearest of xterm's 16 by squared distance; on the
// console, where a background cannot be bright, of two bright halves the one that
// loses less by it goes dark, below the bright one.
TEST(CellModesTest, The16ColoursAreTheNearestAndTheConsoleKeepsItsBackgroundsDark) {
  struct PairCase {
    hosts::Rgb8 upper;
    hosts::Rgb8 lower;
    CellColours colours;
    int shown_upper;
    int shown_lower;
  };
  const PairCase cases[] = {
      {{255, 0, 0}, {0, 0, 238}, CellColours::kAnsi16, 9, 4},
      {{120, 120, 120}, {10, 200, 190}, CellColours::kAnsi16, 8, 6},
      {{255, 255, 255}, {255, 255, 0}, CellColours::kAnsi16, 15, 11},
      {{255, 85, 85}, {255, 85, 85}, CellColours::kConsole16, 9, 9},           // bright alone: a full block
      {{255, 255, 255}, {0, 0, 0}, CellColours::kConsole16, 15, 0},
      {{170, 0, 0}, {85, 255, 85}, CellColours::kConsole16, 1, 10},       // dark above, bright below
      {{255, 255, 85}, {200, 200, 200}, CellColours::kConsole16, 11, 7},     // the grey loses less as a dark one
      {{190, 190, 190}, {255, 255, 85}, CellColours::kConsole16, 7, 11},
  };
  for (const PairCase& c : cases) {
    // Rows alternate between the two colours; 100 rows of cells take one pixel row
    // a half.
    hosts::Rgb8Palette palette{};
    palette[1] = c.upper;
    palette[2] = c.lower;
    Frame frame(platform::kFrameBytes);
    for (int y = 0; y < 200; ++y) std::fill(frame.begin() + y * 320, frame.begin() + (y + 1) * 320, y % 2 == 0 ? 1 : 2);
    CellRenderer renderer(true, c.colours);
    std::string out;
    const TerminalGeometry geometry{.columns = 300, .rows = 100};
    renderer.Render({.pixels = frame.data(), .palette = &palette, .palette_changed = true}, geometry, out);
    ScreenModel screen(300, 100, c.colours == CellColours::kConsole16);
    screen.Feed(out);
    const CellBox box = renderer.Box();
    ASSERT_EQ(box.rows, 100);
    const Cell expected{kAnsiIndex | static_cast<std::uint32_t>(c.shown_upper),
                        kAnsiIndex | static_cast<std::uint32_t>(c.shown_lower)};
    for (int row = 0; row < box.rows; row += 33) {
      EXPECT_EQ(screen.At(box.top + row, box.left + box.columns / 2), expected)
          << int{c.upper.red} << "," << int{c.upper.green} << "," << int{c.upper.blue} << " over " << int{c.lower.red}
          << "," << int{c.lower.green} << "," << int{c.lower.blue};
    }
  }
}

}  // namespace
