/*
 * Checks how image blocks, a width and height followed by the pixels, are captured from the active
 * page and drawn onto it, byte by byte over the whole 320 x 200 page. The fixture brings up the
 * machine, graphics and pages in that order and fills page 2 with a known pattern. Most tests copy
 * the page, make one call, and compare the result with that copy changed as expected, so a stray
 * write counts as much as a missing one. Expected pictures come from tables of placements or from
 * a slow pixel-by-pixel drawing that follows the same clip window.
 */
#include "gfx/image_block.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "platform/machine.h"
#include "platform/video_bios.h"

namespace gfx {
namespace {

// A block in host memory of exactly ImageSize bytes, so that any access past its
// pixels shows up under AddressSanitizer.
class Block {
 public:
  // The header takes 4 bytes, two 16-bit fields. The size is worked out in std::size_t, so the
  // wide and tall blocks below get all their pixels, unlike the 16-bit result of ImageSize.
  Block(std::uint16_t w, std::uint16_t h, std::uint8_t seed = 1)
      : bytes_(4 + std::size_t{w} * h) {
    get()->width = w;
    get()->height = h;
    for (std::size_t k = 0; k < std::size_t{w} * h; ++k) get()->pixels()[k] = pixel_value(k, seed);
  }
  // Room for a capture, filled with a marker.
  static Block Buffer(std::size_t size) { return Block(size); }

  // The header and pixels are a view into bytes_, which isn't resized after construction, so the
  // pointer holds as long as the block does.
  ImageBlock* get() { return reinterpret_cast<ImageBlock*>(bytes_.data()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The row stride comes from the header, so a block from Buffer can be read this way only after
  // GetImage has filled in its width.
  std::uint8_t at(std::size_t i, std::size_t j) { return get()->pixels()[j * get()->width + i]; }

  // Colour 0 comes up regularly, so the tests see that it is drawn like any other.
  static std::uint8_t pixel_value(std::size_t k, std::uint8_t seed) {
    // 7 and 251 share no factor, so the values run through all of 0 to 250 before repeating and a
    // shift by a pixel or a row shows. With seed 1, pixel 215 is the first of colour 0: 215 * 7 +
    // 1 = 1506 = 6 * 251.
    return static_cast<std::uint8_t>((k * 7 + seed) % 251);
  }

 private:
  explicit Block(std::size_t size) : bytes_(size, 0xEE) {}
  std::vector<std::uint8_t> bytes_;
};

// Needs an active page: the copy reads kPageBytes from wherever ActivePage points.
std::vector<std::uint8_t> page_copy() { return {ActivePage(), ActivePage() + kPageBytes}; }

// Values run from 1 to 253 and are never 0, so a 0 found on the page later was drawn there. The
// pattern repeats every 253 bytes, not every 320, so neighbouring rows differ.
void fill_page(std::uint8_t seed) {
  for (int k = 0; k < kPageBytes; ++k) ActivePage()[k] = static_cast<std::uint8_t>((k * 13 + seed) % 253 + 1);
}

class ImageBlockTest : public ::testing::Test {
 protected:
  // InitPages has to come before SetActivePage, since page 2 must exist to be selected.
  void SetUp() override {
    platform::PowerOn();
    InitGraphics();
    InitPages(2);
    // Page 2 is a heap block of exactly 64000 bytes: a write past it is caught.
    SetActivePage(2);
    ASSERT_EQ(ActivePage(), Page(2));
    fill_page(3);
  }
};

// The size is w * h + 4 kept to 16 bits: 300 x 300 gives 90004 - 65536 = 24468, and 65532 x 1
// comes out as 0. No page is involved, so the fixture isn't used.
TEST(ImageBlockSize, Cases) {
  struct Case {
    std::uint16_t w, h, size;
  };
  const Case cases[] = {
      {320, 32, 10244}, {32, 32, 1028}, {0, 7, 4},     {7, 0, 4},          {65531, 1, 65535},
      {65532, 1, 0},    {256, 256, 4},  {300, 300, 24468}, {65535, 65535, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageSize(c.w, c.h), c.size) << c.w << " x " << c.h;
}

// Each coordinate is clamped by itself before y * 320 + x is formed: (-5, 250) becomes (0, 199),
// offset 63680, and (400, -1) becomes (319, 0), offset 319.
TEST_F(ImageBlockTest, PixelOffsetClampsToThePage) {
  struct Case {
    std::int16_t x, y;
    std::uint16_t offset;
  };
  const Case cases[] = {
      {10, 2, 650},         {-5, 250, 63680},     {400, -1, 319},  {0, 0, 0},
      {319, 199, 63999},    {320, 200, 63999},    {SHRT_MIN, SHRT_MAX, 63680},
      {SHRT_MAX, SHRT_MIN, 319}, {288, 0, 288},   {0, 25, 8000},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelOffset(c.x, c.y), c.offset) << c.x << ", " << c.y;
}

// Both corners belong to the rectangle, so (10, 20)-(14, 22) is 5 x 3 pixels. The buffer is sized
// for exactly that, and the page itself must come through unchanged.
TEST_F(ImageBlockTest, GetImageCapturesTheRectangle) {
  struct Case {
    std::int16_t x1, y1, x2, y2;
  };
  const Case cases[] = {{0, 0, 319, 31}, {5, 7, 5, 7}, {10, 20, 14, 22}, {0, 0, 319, 199}, {319, 199, 319, 199}};
  for (const Case& c : cases) {
    const std::uint16_t w = c.x2 - c.x1 + 1;
    const std::uint16_t h = c.y2 - c.y1 + 1;
    Block b = Block::Buffer(4 + std::size_t{w} * h);
    const std::vector<std::uint8_t> before = page_copy();
    GetImage(c.x1, c.y1, c.x2, c.y2, b.get());
    EXPECT_EQ(b.get()->width, w);
    EXPECT_EQ(b.get()->height, h);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        ASSERT_EQ(b.at(i, j), before[(c.y1 + j) * kScreenWidth + c.x1 + i]) << i << ", " << j;
      }
    }
    EXPECT_EQ(page_copy(), before);
  }
}

// A rectangle that leaves the page or has its corners reversed is refused as a whole, not clipped,
// and even the header stays as it was. The widest case spans 65536 columns, which would be 0 in 16
// bits.
TEST_F(ImageBlockTest, GetImageOutsideThePageWritesNothing) {
  struct Case {
    std::int16_t x1, y1, x2, y2;
  };
  const Case cases[] = {
      {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 320, 10}, {0, 0, 10, 200},
      {11, 0, 10, 10}, {0, 11, 10, 10}, {SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX}, {320, 0, 320, 0},
  };
  for (const Case& c : cases) {
    // Larger than a capture of the full page, 64004 bytes, so a partial capture would land inside
    // the block and show as changed marker bytes.
    Block b = Block::Buffer(70000);
    const std::vector<std::uint8_t> block_before = b.bytes();
    const std::vector<std::uint8_t> page_before = page_copy();
    GetImage(c.x1, c.y1, c.x2, c.y2, b.get());
    EXPECT_EQ(b.bytes(), block_before) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(page_copy(), page_before);
  }
}

// Where a drawn block shows: page rectangle (x0, y0)-(x1, y1) receives block
// pixels from (sx, sy) on; nothing else changes. An empty rectangle: x0 > x1.
struct Placement {
  // The first five fields are what PutImage is given, the rest what must be seen. A 320-wide block
  // at x = -100 shows in page columns 0 to 219, starting with its own column 100.
  std::uint16_t w, h;
  std::int16_t x, y;
  bool centre;
  int x0, y0, x1, y1, sx, sy;
};

void expect_placement(const Placement& p, const std::vector<std::uint8_t>& before, Block& b) {
  const std::string where = std::to_string(p.w) + "x" + std::to_string(p.h) + " at " + std::to_string(p.x) + "," +
                            std::to_string(p.y) + (p.centre ? " centred" : "");
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1;
      // The block is read only inside the rectangle, so a placement with x0 > x1 never touches its
      // pixels and asks for an unchanged page.
      const std::uint8_t want = inside ? b.at(p.sx + x - p.x0, p.sy + y - p.y0) : before[y * kScreenWidth + x];
      ASSERT_EQ(ActivePage()[y * kScreenWidth + x], want) << where << ": page pixel " << x << ", " << y;
    }
  }
}

TEST_F(ImageBlockTest, PutImagePlacesAndClips) {
  // Corners must be worked out in more than 16 bits. The block 65535 wide, centred on -32768, has
  // its corner at -32768 - 32767 = -65535 and its last column at -1, so nothing shows; centred on
  // 32767 its corner is at 0 and it fills the row.
  const Placement cases[] = {
      // The scrolled chunk entering and leaving the band.
      {320, 32, 0, 25, false, 0, 25, 319, 56, 0, 0},
      {320, 32, 319, 25, false, 319, 25, 319, 56, 0, 0},
      {320, 32, -319, 25, false, 0, 25, 0, 56, 319, 0},
      {320, 32, 320, 25, false, 1, 0, 0, 0, 0, 0},
      {320, 32, -320, 25, false, 1, 0, 0, 0, 0, 0},
      {320, 32, -100, 25, false, 0, 25, 219, 56, 100, 0},
      // Centring: pixel (w div 2, h div 2) on the position.
      {32, 32, 16, 16, true, 0, 0, 31, 31, 0, 0},
      {5, 5, 10, 10, true, 8, 8, 12, 12, 0, 0},
      {5, 5, 0, 0, true, 0, 0, 2, 2, 2, 2},
      // Off the bottom, the top, and both sides at once.
      {32, 32, 100, 190, false, 100, 190, 131, 199, 0, 0},
      {32, 32, 100, -10, false, 100, 0, 131, 21, 0, 10},
      {400, 10, -40, 0, false, 0, 0, 319, 9, 40, 0},
      {10, 300, 50, -50, false, 50, 0, 59, 199, 0, 50},
      {32, 32, 300, 180, false, 300, 180, 319, 199, 0, 0},
      // Wide blocks whose far edge lies beyond 16 bits' reach of the corner.
      {40000, 1, 0, 5, false, 0, 5, 319, 5, 0, 0},
      {40000, 1, 0, 5, true, 0, 5, 319, 5, 20000, 0},
      {65535, 1, SHRT_MIN, 0, false, 0, 0, 319, 0, 32768, 0},
      {65535, 1, SHRT_MIN, 0, true, 1, 0, 0, 0, 0, 0},
      {65535, 1, SHRT_MAX, 0, true, 0, 0, 319, 0, 0, 0},
      {1, 40000, 7, SHRT_MIN, false, 7, 0, 7, 199, 32768, 0},
      // Empty blocks draw nothing.
      {0, 10, 10, 10, false, 1, 0, 0, 0, 0, 0},
      {10, 0, 10, 10, false, 1, 0, 0, 0, 0, 0},
  };
  for (const Placement& p : cases) {
    Block b(p.w, p.h, 5);
    // Refilled for each case, since the one before has drawn on the page; the copy to compare with
    // is taken after this.
    fill_page(7);
    const std::vector<std::uint8_t> before = page_copy();
    const std::vector<std::uint8_t> block_before = b.bytes();
    PutImage(p.x, p.y, b.get(), p.centre);
    expect_placement(p, before, b);
    EXPECT_EQ(b.bytes(), block_before);
  }
}

// Colour 0 isn't transparent: it must replace what lies below, while the pixel just right of the
// block keeps its value.
TEST_F(ImageBlockTest, PutImageDrawsColourZero) {
  Block b(4, 1, 0);
  std::memset(b.get()->pixels(), 0, 4);
  fill_page(9);
  PutImage(10, 10, b.get(), false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ActivePage()[10 * kScreenWidth + 10 + i], 0);
  EXPECT_NE(ActivePage()[10 * kScreenWidth + 14], 0);
}

// The plain statement of the clipping: block pixel (i, j) lands on (X + i, Y + j)
// exactly when that lies inside ClipWindow.
void reference_put(std::vector<std::uint8_t>& page, std::int32_t x, std::int32_t y, Block& b, bool centre) {
  // Position and size are 32-bit here, so the corner and every px and py are exact for blocks up
  // to 65535 wide.
  const std::int32_t w = b.get()->width;
  const std::int32_t h = b.get()->height;
  // Halves round down: a width of 5 moves the corner 2 to the left, leaving the middle pixel on
  // the position.
  if (centre) {
    x -= w / 2;
    y -= h / 2;
  }
  const ClipRect& clip = ClipWindow();
  for (std::int32_t j = 0; j < h; ++j) {
    const std::int32_t py = y + j;
    if (py < clip.MinY || py > clip.MaxY) continue;
    for (std::int32_t i = 0; i < w; ++i) {
      const std::int32_t px = x + i;
      if (px >= clip.MinX && px <= clip.MaxX) page[py * kScreenWidth + px] = b.at(i, j);
    }
  }
}

// Gathers positions just before, on and just after each point where a block of this size meets a
// page edge. Every one is also tried moved by half the size, which puts a centred block's corner
// at the unmoved place: for size 32, -32 plus 16 is -16, and a block centred there again starts at
// -32, wholly off the page.
std::vector<std::int16_t> positions(int size, int edge) {
  const int near[] = {-size - 2, -size - 1, -size, -size + 1, -size / 2, -2, -1, 0, 1, 2,
                      edge - size - 1, edge - size, edge - size + 1, edge - 2, edge - 1, edge, edge + 1};
  std::vector<std::int16_t> out = {SHRT_MIN, SHRT_MAX, 123};
  for (int v : near) {
    for (int shift : {0, size / 2}) {
      const int p = v + shift;
      // Values that don't fit the 16-bit parameter are dropped. For size 40000, -40002 goes but
      // its shifted partner -20002 stays, so centred blocks are still tried there.
      if (p >= SHRT_MIN && p <= SHRT_MAX) out.push_back(static_cast<std::int16_t>(p));
    }
  }
  return out;
}

TEST_F(ImageBlockTest, PutImageMatchesThePlainStatementEverywhere) {
  const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{320, 32}, {32, 32}, {7, 5}, {1, 1}, {400, 10},
                                                           {33, 250}, {321, 201}, {2, 3}, {40000, 1}, {1, 40000}};
  fill_page(17);
  const std::vector<std::uint8_t> start = page_copy();
  for (const auto& [w, h] : sizes) {
    Block b(w, h, 11);
    for (std::int16_t x : positions(w, kScreenWidth)) {
      for (std::int16_t y : positions(h, kScreenHeight)) {
        for (bool centre : {false, true}) {
          // Both pictures start again from the same page, so a wrong pixel belongs to this draw
          // and not to an earlier one.
          std::memcpy(ActivePage(), start.data(), kPageBytes);
          std::vector<std::uint8_t> want = start;
          reference_put(want, x, y, b, centre);
          PutImage(x, y, b.get(), centre);
          ASSERT_EQ(std::memcmp(ActivePage(), want.data(), kPageBytes), 0)
              << w << "x" << h << " at " << x << ", " << y << (centre ? " centred" : "");
        }
      }
    }
  }
}

// Rows are moved in blocks with the last block laid over the row's end, so every
// row length from 1 to the page's width is drawn and captured, at the left and the
// right edge, against the plain statement.
TEST_F(ImageBlockTest, EveryRowLengthIsDrawnAndCapturedWhole) {
  fill_page(29);
  const std::vector<std::uint8_t> start = page_copy();
  // Rows 198 and 199 are the page's last two, so on the right edge a row moved too far would run
  // past the page's final byte.
  for (int w = 1; w <= kScreenWidth; ++w) {
    Block b(static_cast<std::uint16_t>(w), 2, static_cast<std::uint8_t>(w));
    Block wide(kScreenWidth, 2, static_cast<std::uint8_t>(w + 1));
    // Three ways to show w columns: a block of that width ending at the right edge, the same block
    // at the left edge, and a full-width block pushed off to the left. For w = 5 the last one is
    // drawn at -315, and its columns 315 to 319 land on page columns 0 to 4.
    const std::pair<Block*, std::int16_t> draws[] = {{&b, static_cast<std::int16_t>(kScreenWidth - w)},
                                                     {&b, 0},
                                                     {&wide, static_cast<std::int16_t>(w - kScreenWidth)}};
    for (const auto& [block, x] : draws) {
      std::memcpy(ActivePage(), start.data(), kPageBytes);
      std::vector<std::uint8_t> want = start;
      reference_put(want, x, 198, *block, false);
      PutImage(x, 198, block->get(), false);
      ASSERT_EQ(page_copy(), want) << block->get()->width << " wide at " << x;
    }
    Block captured = Block::Buffer(4 + std::size_t(w) * 2);
    // Captures the last w columns of both rows, to be compared with the page as the draws above
    // left it.
    GetImage(static_cast<std::int16_t>(kScreenWidth - w), 198, kScreenWidth - 1, 199, captured.get());
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < w; ++i) {
        ASSERT_EQ(captured.at(i, j), ActivePage()[(198 + j) * kScreenWidth + kScreenWidth - w + i]) << w << ": " << i;
      }
    }
  }
}

// PutImageAt takes a byte offset instead of a position and neither centres nor clips. The 32 x 32
// glyph at (288, 168) starts at offset 54048 and ends at 54048 + 31 * 320 + 31 = 63999, the last
// byte of the page.
TEST_F(ImageBlockTest, PutImageAtCopiesWholeRowsOfFour) {
  struct Case {
    std::uint16_t w, h;
    std::int16_t x, y;
  };
  // The glyph at the right edge, a glyph in the bottom-right corner ending on the
  // page's last byte, and widths that are not a multiple of 4.
  const Case cases[] = {{32, 32, 288, 0}, {32, 32, 288, 168}, {32, 32, 0, 0}, {4, 1, 316, 199},
                        {6, 3, 10, 10},   {3, 2, 10, 10},     {320, 200, 0, 0}};
  for (const Case& c : cases) {
    Block b(c.w, c.h, 0);
    fill_page(21);
    const std::vector<std::uint8_t> before = page_copy();
    const std::uint16_t offset = PixelOffset(c.x, c.y);
    PutImageAt(offset, b.get());
    // Only whole groups of 4 are drawn: 4 pixels for a width of 6, none for a width of 3.
    const int row_bytes = c.w / 4 * 4;
    std::vector<std::uint8_t> want = before;
    for (int j = 0; j < c.h; ++j) {
      // The source moves on by the bytes drawn, not by the width: in the 6 x 3 block the second
      // row drawn begins at pixel 4.
      for (int i = 0; i < row_bytes; ++i) want[offset + j * kScreenWidth + i] = b.get()->pixels()[j * row_bytes + i];
    }
    EXPECT_EQ(page_copy(), want) << c.w << "x" << c.h << " at " << c.x << ", " << c.y;
  }
}

TEST_F(ImageBlockTest, PutImageAtDrawsColourZero) {
  Block g(32, 32, 0);
  std::memset(g.get()->pixels(), 0, 32 * 32);
  fill_page(1);
  PutImageAt(PixelOffset(288, 0), g.get());
  for (int y = 0; y < 32; ++y) {
    for (int x = 288; x < 320; ++x) ASSERT_EQ(ActivePage()[y * kScreenWidth + x], 0) << x << ", " << y;
  }
  // The first pixel below the glyph and the one to its left keep their non-zero fill, so the zeros
  // end where the glyph does.
  EXPECT_NE(ActivePage()[32 * kScreenWidth + 288], 0);
  EXPECT_NE(ActivePage()[287], 0);
}

// A block that doesn't fit is left out entirely, with no rows drawn up to the edge. At offset
// 54049 a 32 x 32 glyph would end on byte 64000, one past the page; at 54080, the start of row
// 169, its last row would be row 200. Blocks with no rows or no columns draw nothing either,
// whatever the offset.
TEST_F(ImageBlockTest, PutImageAtOffThePageWritesNothing) {
  struct Case {
    std::uint16_t w, h;
    std::uint16_t offset;
  };
  const Case cases[] = {
      {32, 32, 54049}, {32, 32, 54080}, {4, 1, 63997},
      {4, 1, 65535},                       {4, 0, 0},                      {320, 201, 0},
      {0, 2, 65535},                       {65535, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> storage(4 + std::size_t{c.w} * c.h, 0x42);
    auto* image = reinterpret_cast<ImageBlock*>(storage.data());
    image->width = c.w;
    image->height = c.h;
    const std::vector<std::uint8_t> before = page_copy();
    PutImageAt(c.offset, image);
    EXPECT_EQ(page_copy(), before) << c.w << "x" << c.h << " at " << c.offset;
  }
}

// Two halves: null blocks with a page active, then a real block with no page.
TEST_F(ImageBlockTest, NothingIsDrawnWithoutAnActivePageOrBlock) {
  Block b(32, 32, 4);
  const std::vector<std::uint8_t> before = page_copy();
  PutImageAt(0, nullptr);
  PutImage(0, 0, nullptr, false);
  GetImage(0, 0, 1, 1, nullptr);
  EXPECT_EQ(page_copy(), before);

  // Powering on again without InitPages leaves no active page. From here page_copy can't be used,
  // so the block's bytes and the frame buffer are checked instead.
  platform::PowerOn();
  InitGraphics();
  ASSERT_EQ(ActivePage(), nullptr);
  // GetImage is handed a valid 32 x 32 rectangle and a block with room for it, so the missing page
  // is the only reason for it to write nothing.
  const std::vector<std::uint8_t> block_before = b.bytes();
  PutImageAt(0, b.get());
  PutImage(0, 0, b.get(), false);
  GetImage(0, 0, 31, 31, b.get());
  EXPECT_EQ(b.bytes(), block_before);
  // The screen too is left alone: no page means no drawing anywhere.
  for (std::size_t k = 0; k < kPageBytes; ++k) ASSERT_EQ(platform::FrameBuffer()[k], 0) << k;
}

// The bounds are inclusive, as reference_put reads them, so the expected pictures made with it
// depend on these four values.
TEST(ImageBlockClip, WindowIsTheWholePage) {
  platform::PowerOn();
  const ClipRect& clip = ClipWindow();
  EXPECT_EQ(clip.MinX, 0);
  EXPECT_EQ(clip.MinY, 0);
  EXPECT_EQ(clip.MaxX, 319);
  EXPECT_EQ(clip.MaxY, 199);
}

}  // namespace
}  // namespace gfx
