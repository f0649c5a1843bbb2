// Every picture at every terminal size, from 0 x 0 up to the kernel's largest, with
// cells of any reported size: the renderers draw what fits on the grid (or
// nothing), never past its edges, with bounded output, through any sequence of
// sizes (a resize storm).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosts/shared/frame_convert.h"
#include "hosts/terminal/sixel_renderer.h"
#include "hosts/terminal/terminal_renderer.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

using hosts::terminal::CellColours;
using hosts::terminal::PictureKind;
using hosts::terminal::PictureMode;
using hosts::terminal::TerminalGeometry;

struct Picture {
  const char* name;
  PictureMode mode;
};

const Picture kPictures[] = {
    {"kitty", {PictureKind::kKitty, CellColours::kDirect}},
    {"sixel", {PictureKind::kSixel, CellColours::kDirect}},
    {"truecolor", {PictureKind::kHalfBlocks, CellColours::kDirect}},
    {"256", {PictureKind::kHalfBlocks, CellColours::kXterm256}},
    {"ascii", {PictureKind::kSpaces, CellColours::kDirect}},
    {"ascii256", {PictureKind::kSpaces, CellColours::kXterm256}},
    {"16", {PictureKind::kHalfBlocks, CellColours::kAnsi16}},
    {"console16", {PictureKind::kHalfBlocks, CellColours::kConsole16}},
    {"ascii16", {PictureKind::kSpaces, CellColours::kAnsi16}},
};

// Terminal sizes in cells and the cell's pixels as a terminal may report them
// (0: not reported; beyond belief: taken as not reported).
const TerminalGeometry kSizes[] = {
    {0, 0, 0, 0},         {1, 1, 0, 0},         {2, 2, 0, 0},       {1, 2, 0, 0},          {2, 1, 0, 0},
    {3, 1, 0, 0},         {1, 3, 0, 0},         {4, 3, 9, 18},      {2, 2, 9, 18},         {80, 1, 9, 18},
    {1, 24, 9, 18},       {80, 24, 0, 0},       {80, 24, 1, 1},     {80, 24, 1, 1000},     {80, 24, 1000, 1},
    {80, 24, 1024, 1024}, {80, 24, 99999, 99999}, {80, 24, 5000, 5000}, {3, 1000, 6, 13},  {1000, 3, 6, 13},
    {1280, 400, 0, 0},    {65535, 65535, 9, 18}, {65535, 65535, 0, 0}, {65535, 1, 0, 0},  {1, 65535, 0, 0},
};

// The cell in pixels as the sixel picture takes it.
void sixel_cell(const TerminalGeometry& g, int& width, int& height) {
  const bool known = hosts::terminal::CellSizeKnown(g.cell_width, g.cell_height);
  width = known ? g.cell_width : 8;
  height = known ? g.cell_height : 16;
}

std::vector<long> numbers_of(const std::string& text, char separator) {
  std::vector<long> values(1, 0);
  for (const char c : text) {
    if (c == separator) {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = std::min(values.back() * 10 + (c - '0'), 100000000L);
    }
  }
  return values;
}

// Reads a renderer's output as a terminal of the geometry would and fails on
// anything that reaches past the grid: a cursor position outside it, a character
// written past the right margin (it would wrap, and at the bottom scroll), a
// line feed, an image larger than the cells from its position to the edge.
class GridCheck {
 public:
  explicit GridCheck(const TerminalGeometry& geometry) : g_(geometry) { sixel_cell(g_, cell_width_, cell_height_); }

  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        ASSERT_LT(end, bytes.size()) << "unterminated sequence";
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (c == 0x1b && i + 1 < bytes.size() && (bytes[i + 1] == '_' || bytes[i + 1] == 'P')) {
        const std::size_t end = bytes.find("\x1b\\", i + 2);
        ASSERT_NE(end, std::string::npos) << "unterminated string";
        const std::string body = bytes.substr(i + 2, end - i - 2);
        if (bytes[i + 1] == '_') {
          Kitty(body);
        } else {
          Sixel(body);
        }
        i = end + 2;
      } else if (c >= 0x20 && c != 0x7f) {
        // A character: ASCII, or the first byte of a UTF-8 one.
        if (c < 0x80 || c >= 0xc0) Put();
        ++i;
      } else {
        FAIL() << "control byte " << int{c} << " at " << i;
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  int Glyphs() const { return glyphs_; }
  int Images() const { return images_; }

 private:
  void Control(const std::string& params, char final_byte) {
    const std::vector<long> n = numbers_of(params, ';');
    if (final_byte == 'H') {
      row_ = std::max(n[0], 1L);
      column_ = n.size() > 1 ? std::max(n[1], 1L) : 1;
      ASSERT_LE(row_, g_.rows) << "cursor below the grid";
      ASSERT_LE(column_, g_.columns) << "cursor right of the grid";
    } else if (final_byte == 'C') {
      ASSERT_GT(row_, 0);
      column_ += std::max(n[0], 1L);
      ASSERT_LE(column_, g_.columns) << "cursor moved right of the grid";
    }
  }

  void Put() {
    ASSERT_GT(row_, 0) << "a character before any cursor position";
    ASSERT_LE(column_, g_.columns) << "a character past the right margin at row " << row_;
    ++column_;
    ++glyphs_;
  }

  // a=T places the image over c x r cells from the cursor.
  void Kitty(const std::string& body) {
    if (body.rfind("Ga=T,", 0) != 0) return;
    ++images_;
    ASSERT_GT(row_, 0);
    long columns = 0;
    long rows = 0;
    const std::string keys = body.substr(1, body.find(';') - 1);
    std::size_t at = 0;
    while (at < keys.size()) {
      std::size_t comma = keys.find(',', at);
      if (comma == std::string::npos) comma = keys.size();
      const std::string pair = keys.substr(at, comma - at);
      if (pair.rfind("c=", 0) == 0) columns = std::atol(pair.c_str() + 2);
      if (pair.rfind("r=", 0) == 0) rows = std::atol(pair.c_str() + 2);
      at = comma + 1;
    }
    ASSERT_GT(columns, 0);
    ASSERT_GT(rows, 0);
    EXPECT_LE(column_ - 1 + columns, g_.columns);
    EXPECT_LE(row_ - 1 + rows, g_.rows);
  }

  // The raster attributes "1;1;W;H give the image's pixels; it must end above the
  // last row, which it would otherwise scroll.
  void Sixel(const std::string& body) {
    const std::size_t raster = body.find('"');
    ASSERT_NE(raster, std::string::npos) << "a sixel image without its size";
    std::size_t end = raster + 1;
    while (end < body.size() && ((body[end] >= '0' && body[end] <= '9') || body[end] == ';')) ++end;
    const std::vector<long> n = numbers_of(body.substr(raster + 1, end - raster - 1), ';');
    ASSERT_EQ(n.size(), 4u);
    ++images_;
    ASSERT_GT(row_, 0);
    EXPECT_LE(n[2] * n[3], hosts::terminal::SixelRenderer::kMaxPixels);
    EXPECT_LE((column_ - 1) * cell_width_ + n[2], static_cast<long>(g_.columns) * cell_width_);
    EXPECT_LE((row_ - 1) * cell_height_ + n[3], static_cast<long>(g_.rows - 1) * cell_height_);
  }

  TerminalGeometry g_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  long row_ = 0;  // 1-based; 0 until positioned
  long column_ = 0;
  int glyphs_ = 0;
  int images_ = 0;
};

// Frames whose pixels and colours change from one to the next, as the intro's do.
class Frames {
 public:
  Frames() : pixels_(platform::kFrameBytes) {
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<std::uint8_t>((i * 37) >> 5);
    for (int i = 0; i < 768; ++i) dac_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) % 64);
  }

  hosts::terminal::FrameView Next() {
    for (int n = 0; n < 40; ++n) pixels_[static_cast<std::size_t>((step_ * 7919 + n * 2131) % 64000)] ^= 0x55;
    std::rotate(dac_.begin() + 3 * 167, dac_.begin() + 3 * 168, dac_.begin() + 3 * 223);
    ++step_;
    hosts::ExpandDac(dac_, palette_);
    return {.pixels = pixels_.data(), .palette = &palette_, .palette_changed = true};
  }

 private:
  std::vector<std::uint8_t> pixels_;
  platform::DacTable dac_{};
  hosts::Rgb8Palette palette_{};
  int step_ = 0;
};

std::string describe(const TerminalGeometry& g) {
  return std::to_string(g.columns) + "x" + std::to_string(g.rows) + " cells of " + std::to_string(g.cell_width) +
         "x" + std::to_string(g.cell_height);
}

// A frame is at most a few bytes for each cell of the largest box.
constexpr std::size_t kMostBytes = 40u * hosts::terminal::kMaxBoxColumns * hosts::terminal::kMaxBoxRows;

void render_and_check(hosts::terminal::TerminalRenderer& renderer, Frames& frames, const TerminalGeometry& g,
                      bool first_at_size) {
  std::string out;
  renderer.Render(frames.Next(), g, out);
  ASSERT_LE(out.size(), kMostBytes) << describe(g);
  GridCheck grid(g);
  grid.Feed(out);
  ASSERT_FALSE(::testing::Test::HasFatalFailure()) << describe(g);
  if (first_at_size && renderer.Box().columns > 0) {
    // What fits is drawn: a box of cells means a picture in it.
    EXPECT_GT(grid.Glyphs() + grid.Images(), 0) << describe(g);
  }
}

class EverySizeTest : public ::testing::TestWithParam<Picture> {};

TEST_P(EverySizeTest, DrawsWhatFitsOrNothingAtEachSize) {
  for (const TerminalGeometry& g : kSizes) {
    const std::unique_ptr<hosts::terminal::TerminalRenderer> renderer = hosts::terminal::MakeRenderer(GetParam().mode);
    Frames frames;
    // The first frame draws all, the next ones what changed.
    for (int frame = 0; frame < 3; ++frame) {
      render_and_check(*renderer, frames, g, frame == 0);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(EverySizeTest, AResizeStormIsHarmless) {
  // One renderer through every size and back, a frame at each, as a terminal
  // dragged about reports them.
  const std::unique_ptr<hosts::terminal::TerminalRenderer> renderer = hosts::terminal::MakeRenderer(GetParam().mode);
  Frames frames;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < std::size(kSizes); ++k) {
      const TerminalGeometry& g = kSizes[pass == 0 ? k : std::size(kSizes) - 1 - k];
      render_and_check(*renderer, frames, g, true);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EverySizeTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

}  // namespace
