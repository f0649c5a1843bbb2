// The sixel picture read back through libsixel's decoder onto a model of the
// terminal's pixels: each frame pixel where it belongs, in the register colours
// nearest to the frame's, the picture centred with its bottom above the last row,
// and updates that leave the screen as a fresh drawing would.
#include "hosts/terminal/sixel_renderer.h"

#include <gtest/gtest.h>
#include <sixel/sixel.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/terminal/sixel_encoder.h"
#include "platform/vga_dac.h"

namespace {

using hosts::Rgb8;
using hosts::Rgb8Palette;
using hosts::terminal::SixelRenderer;
using hosts::terminal::TerminalGeometry;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::uint32_t kUndrawn = 0xFF000000;

int rounded_decoded(int percent) { return (percent * 255 + 50) / 100; }
int xterm_decoded(int percent) { return ((percent * 65535 / 100) * 2 + 257) / 514; }

// The terminal's pixels, each 0xRRGGBB or kUndrawn, as the renderer's output
// leaves them: a clear undraws everything, each image lands at the cursor.
class PixelScreen {
 public:
  PixelScreen(const TerminalGeometry& g, int cell_width, int cell_height)
      : columns_(g.columns), rows_(g.rows), cell_width_(cell_width), cell_height_(cell_height),
        pixels_(static_cast<std::size_t>(g.columns * cell_width) * static_cast<std::size_t>(g.rows * cell_height),
                kUndrawn) {}

  void Feed(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ASSERT_EQ(bytes[at], '\x1b') << "at " << at;
      ASSERT_LT(at + 1, bytes.size());
      if (bytes[at + 1] == 'P') {
        const std::size_t end = bytes.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos) << "an image without its end";
        Image(bytes.substr(at, end + 2 - at));
        at = end + 2;
        continue;
      }
      ASSERT_EQ(bytes[at + 1], '[');
      std::size_t end = at + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      ASSERT_LT(end, bytes.size());
      const std::string params = bytes.substr(at + 2, end - at - 2);
      if (bytes[end] == 'H') {
        row_ = std::atoi(params.c_str()) - 1;
        column_ = std::atoi(params.c_str() + params.find(';') + 1) - 1;
      } else if (bytes[end] == 'J') {
        std::fill(pixels_.begin(), pixels_.end(), kUndrawn);
        ++clears_;
      } else {
        ASSERT_EQ(params + bytes[end], "0;48;2;0;0;0m");
      }
      at = end + 1;
    }
  }

  std::uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y * Width() + x)]; }
  int Width() const { return columns_ * cell_width_; }
  int Height() const { return rows_ * cell_height_; }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }
  int Clears() const { return clears_; }

 private:
  // xterm draws in the register selected before a carriage return even where a
  // definition after it names another: every register a band defines must be
  // defined before the band's first pixel.
  static void ExpectDefinitionsFirst(const std::string& image) {
    const std::size_t body = image.find('q');
    bool drawn = false;  // a pixel or a carriage return seen in this band
    for (std::size_t at = body + 1; at < image.size(); ++at) {
      const char c = image[at];
      if (c == '-') {
        drawn = false;
      } else if (c == '$' || (c >= '?' && c <= '~') || c == '!') {
        drawn = true;
        if (c == '!') {
          while (at + 1 < image.size() && image[at + 1] >= '0' && image[at + 1] <= '9') ++at;
          ++at;  // the sixel repeated
        }
      } else if (c == '#') {
        std::size_t end = at + 1;
        while (end < image.size() && image[end] >= '0' && image[end] <= '9') ++end;
        const bool defines = end < image.size() && image[end] == ';';
        EXPECT_FALSE(defines && drawn) << "register " << image.substr(at + 1, end - at - 1)
                                       << " defined after the band's first pixel, at " << at;
        if (defines) {
          while (end < image.size() && (image[end] == ';' || (image[end] >= '0' && image[end] <= '9'))) ++end;
        }
        at = end - 1;
      } else if (c == '"') {
        while (at + 1 < image.size() && (image[at + 1] == ';' || (image[at + 1] >= '0' && image[at + 1] <= '9'))) {
          ++at;
        }
      } else if (c == '\x1b') {
        break;
      }
    }
  }

  // Decoded by libsixel; its undrawn pixels come back as register 255, which the
  // frames of these tests never use.
  void Image(const std::string& image) {
    ASSERT_GE(row_, 0);
    ExpectDefinitionsFirst(image);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0;
    int height = 0;
    int colours = 0;
    std::string bytes = image;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                               &pixels, &width, &height, &palette, &colours, nullptr),
              SIXEL_OK);
    // The height the image declares; the decoder rounds up to whole bands.
    const std::size_t raster = image.find('"');
    ASSERT_NE(raster, std::string::npos);
    int declared_width = 0;
    int declared_height = 0;
    ASSERT_EQ(std::sscanf(image.c_str() + raster, "\"1;1;%d;%d", &declared_width, &declared_height), 2);
    EXPECT_EQ(width, declared_width);
    EXPECT_GE(height, declared_height);
    const int left = column_ * cell_width_;
    const int top = row_ * cell_height_;
    EXPECT_LE(left + declared_width, Width());
    EXPECT_LE(top + declared_height, (rows_ - 1) * cell_height_) << "an image reaching the last row scrolls";
    for (int y = 0; y < declared_height && top + y < Height(); ++y) {
      for (int x = 0; x < declared_width && left + x < Width(); ++x) {
        const int index = pixels[y * width + x];
        if (index == 255) continue;
        ASSERT_LT(index, colours);
        const unsigned char* rgb = palette + 3 * index;
        pixels_[static_cast<std::size_t>((top + y) * Width() + left + x)] =
            static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
      }
    }
    std::free(pixels);
    std::free(palette);
  }

  int columns_;
  int rows_;
  int cell_width_;
  int cell_height_;
  std::vector<std::uint32_t> pixels_;
  int row_ = -1;
  int column_ = -1;
  int clears_ = 0;
};

struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight);
  Rgb8Palette palette{};

  Picture() {
    for (int i = 0; i < 256; ++i) {
      palette[static_cast<std::size_t>(i)] = {platform::ExpandDacLevel(static_cast<std::uint8_t>(i % 64)),
                                              platform::ExpandDacLevel(static_cast<std::uint8_t>(i * 5 % 64)),
                                              platform::ExpandDacLevel(static_cast<std::uint8_t>((i * 11 + 7) % 64))};
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>((x / 3 + y * 7) % 255);
    }
  }
};

std::string render(SixelRenderer& renderer, const Picture& picture, const TerminalGeometry& geometry) {
  std::string out;
  renderer.Render({.pixels = picture.pixels.data(), .palette = &picture.palette, .palette_changed = true}, geometry,
                  out);
  return out;
}

PixelScreen fresh_screen(const Picture& picture, const TerminalGeometry& geometry, int cw, int ch) {
  SixelRenderer renderer(256);
  PixelScreen screen(geometry, cw, ch);
  screen.Feed(render(renderer, picture, geometry));
  return screen;
}

TEST(SixelPercentTest, EachLevelIsSentAsTheNearestPercent) {
  for (int level = 0; level < 64; ++level) {
    const int value = platform::ExpandDacLevel(static_cast<std::uint8_t>(level));
    const int percent = hosts::terminal::SixelPercent(static_cast<std::uint8_t>(value));
    int nearest_xterm = 255;
    int nearest_rounded = 255;
    for (int p = 0; p <= 100; ++p) {
      nearest_xterm = std::min(nearest_xterm, std::abs(xterm_decoded(p) - value));
      nearest_rounded = std::min(nearest_rounded, std::abs(rounded_decoded(p) - value));
    }
    EXPECT_EQ(std::abs(xterm_decoded(percent) - value), nearest_xterm) << "level " << level;
    EXPECT_EQ(std::abs(rounded_decoded(percent) - value), nearest_rounded) << "level " << level;
    EXPECT_LE(nearest_rounded, 1);
  }
}

struct GeometryCase {
  TerminalGeometry geometry;
  int cell_width;  // as the renderer takes it: 8 x 16 when the terminal does not say
  int cell_height;
};

// A full drawing: every drawn pixel is the frame pixel under it in the nearest
// colour a percent gives; the picture is 4:3, centred, above the last row; the
// rest is left undrawn, showing the black the screen was cleared to.
TEST(SixelRendererTest, TheFrameCentredInItsOwnColours) {
  const GeometryCase cases[] = {
      {{80, 24, 6, 13}, 6, 13},    // xterm -ti vt340
      {{160, 50, 6, 13}, 6, 13},   {{100, 30, 10, 20}, 10, 20}, {{200, 20, 7, 14}, 7, 14},  // wide: bars left and right
      {{60, 40, 8, 8}, 8, 8},      // tall: bars above and below
      {{80, 24, 0, 0}, 8, 16},     {{30, 2, 6, 13}, 6, 13},     // two rows: the top one only
  };
  const Picture picture;
  for (const GeometryCase& c : cases) {
    const TerminalGeometry& g = c.geometry;
    const PixelScreen screen = fresh_screen(picture, g, c.cell_width, c.cell_height);
    int left = screen.Width();
    int right = -1;
    int top = screen.Height();
    int bottom = -1;
    for (int y = 0; y < screen.Height(); ++y) {
      for (int x = 0; x < screen.Width(); ++x) {
        if (screen.At(x, y) == kUndrawn) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    const std::string what = std::to_string(g.columns) + "x" + std::to_string(g.rows);
    ASSERT_GE(right, 0) << what;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    EXPECT_LE(std::abs(3 * width - 4 * height), 3) << what << ": " << width << "x" << height << " is not 4:3";
    EXPECT_LE(std::abs(left - (screen.Width() - 1 - right)), 1) << what;
    if (g.rows >= 3) {
      EXPECT_LE(std::abs(top - (screen.Height() - 1 - bottom)), 1) << what;
    } else {
      EXPECT_EQ(top, 0) << what;
    }
    // As large as it can be: the full width, or the height of all rows but two
    // (one, on two rows).
    const int room = screen.Height() - (g.rows >= 3 ? 2 : 1) * c.cell_height;
    EXPECT_TRUE(width >= screen.Width() - 1 || height == room) << what << " " << width << "x" << height;
    for (int y = 0; y < screen.Height(); ++y) {
      for (int x = 0; x < screen.Width(); ++x) {
        const std::uint32_t shown = screen.At(x, y);
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        ASSERT_EQ(shown != kUndrawn, inside) << what << " at " << x << "," << y;
        if (!inside) continue;
        const int index = picture.pixels[static_cast<std::size_t>((y - top) * kHeight / height * kWidth +
                                                                  (x - left) * kWidth / width)];
        const Rgb8 colour = picture.palette[static_cast<std::size_t>(index)];
        const auto channel = [&](std::uint8_t value) {
          return rounded_decoded(hosts::terminal::SixelPercent(value));
        };
        const std::uint32_t expected =
            static_cast<std::uint32_t>(channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue));
        ASSERT_EQ(shown, expected) << what << " at " << x << "," << y;
      }
    }
  }
}

TEST(SixelRendererTest, UpdatesLeaveTheScreenAsAFreshDrawing) {
  for (const GeometryCase& c : {GeometryCase{{80, 24, 6, 13}, 6, 13}, GeometryCase{{90, 31, 9, 18}, 9, 18}}) {
    Picture picture;
    SixelRenderer renderer(256);
    PixelScreen screen(c.geometry, c.cell_width, c.cell_height);
    const std::string full = render(renderer, picture, c.geometry);
    screen.Feed(full);
    for (int step = 0; step < 6; ++step) {
      // A few rows drawn anew, and colours that move as the intro turns them.
      for (int x = 0; x < kWidth; ++x) {
        picture.pixels[static_cast<std::size_t>((30 + 3 * step) * kWidth + x)] = static_cast<std::uint8_t>(x % 200);
      }
      std::rotate(picture.palette.begin() + 167, picture.palette.begin() + 168, picture.palette.begin() + 223);
      const std::string step_bytes = render(renderer, picture, c.geometry);
      screen.Feed(step_bytes);
      ASSERT_EQ(screen.Pixels(), fresh_screen(picture, c.geometry, c.cell_width, c.cell_height).Pixels())
          << "step " << step;
      EXPECT_LT(step_bytes.size(), full.size());
    }
    EXPECT_EQ(screen.Clears(), 1);
    std::string unchanged = render(renderer, picture, c.geometry);
    EXPECT_EQ(unchanged, "");
  }
}

TEST(SixelRendererTest, FewerRegistersGetThatManyColours) {
  const Picture picture;
  const TerminalGeometry geometry{80, 24, 6, 13};
  SixelRenderer renderer(16);
  PixelScreen screen(geometry, 6, 13);
  screen.Feed(render(renderer, picture, geometry));
  std::vector<std::uint32_t> colours;
  for (const std::uint32_t pixel : screen.Pixels()) {
    if (pixel != kUndrawn && std::find(colours.begin(), colours.end(), pixel) == colours.end()) colours.push_back(pixel);
  }
  EXPECT_GT(colours.size(), 8u);
  EXPECT_LE(colours.size(), 16u);
}

}  // namespace

// A terminal draws no image larger than its largest (xterm: 1000 x 1000 unless
// told otherwise), and drops a larger one whole: the picture is scaled down to fit,
// every pixel of it drawn, and an update keeps within it too.
TEST(SixelRendererTest, TheLargestImageTheTerminalTakesBoundsThePicture) {
  struct Case {
    TerminalGeometry geometry;
    int max_width;
    int max_height;
  };
  for (const Case& c : {Case{{200, 75, 6, 13}, 1000, 1000}, Case{{160, 50, 8, 16}, 640, 480},
                        Case{{160, 50, 8, 16}, 2000, 300}}) {
    Picture picture;
    SixelRenderer renderer(256, c.max_width, c.max_height);
    PixelScreen screen(c.geometry, c.geometry.cell_width, c.geometry.cell_height);
    std::string bytes = render(renderer, picture, c.geometry);
    for (int x = 0; x < kWidth; ++x) picture.pixels[static_cast<std::size_t>(40 * kWidth + x)] = 3;
    bytes += render(renderer, picture, c.geometry);
    screen.Feed(bytes);
    for (std::size_t at = bytes.find("\"1;1;"); at != std::string::npos; at = bytes.find("\"1;1;", at + 1)) {
      int width = 0;
      int height = 0;
      ASSERT_EQ(std::sscanf(bytes.c_str() + at, "\"1;1;%d;%d", &width, &height), 2);
      EXPECT_LE(width, c.max_width);
      EXPECT_LE(height, c.max_height);
    }
    int left = screen.Width();
    int right = -1;
    int top = screen.Height();
    int bottom = -1;
    long long drawn = 0;
    for (int y = 0; y < screen.Height(); ++y) {
      for (int x = 0; x < screen.Width(); ++x) {
        if (screen.At(x, y) == kUndrawn) continue;
        ++drawn;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    ASSERT_GE(right, 0);
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    EXPECT_EQ(drawn, static_cast<long long>(width) * height) << "holes in the picture";
    EXPECT_LE(std::abs(3 * width - 4 * height), 3) << width << "x" << height;
    // Scaled down no further than the limit asks, with a cell's slack for the
    // image starting at a cell's corner.
    EXPECT_GE(width, std::min(c.max_width - c.geometry.cell_width,
                              4 * (c.max_height - c.geometry.cell_height) / 3) - 2);
  }
}
