// The kitty picture's updates: edits of the image in place where the terminal
// takes them, else the whole image sent again under its number, showing what a
// fresh drawing of the new frame shows.
#include "hosts/terminal/kitty_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hosts::Rgb8Palette;
using hosts::terminal::FrameView;
using hosts::terminal::KittyRenderer;
using hosts::terminal::TerminalGeometry;

struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 200);
  Rgb8Palette palette{};
  Picture() {
    for (int i = 0; i < 256; ++i) {
      palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                              static_cast<std::uint8_t>(i * 3)};
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
  }
  FrameView view() const { return {.pixels = pixels.data(), .palette = &palette, .palette_changed = true}; }
};

// The payload of the image command and the chunks that continue it, joined: what
// the terminal decodes as the image.
std::string image_payloads(const std::string& out, const std::string& command) {
  std::string joined;
  std::size_t at = out.find("\x1b_G" + command);
  while (at != std::string::npos) {
    const std::size_t data = out.find(';', at) + 1;
    const std::size_t end = out.find("\x1b\\", data);
    joined += out.substr(data, end - data);
    if (out.substr(at, data - at).find("m=1") == std::string::npos) break;
    at = out.find("\x1b_G", end);
  }
  return joined;
}

TEST(KittyRendererTest, WithoutFrameEditsEachUpdateIsTheWholeImageAFreshDrawingSends) {
  const TerminalGeometry geometry{160, 50, 8, 16};
  Picture picture;
  KittyRenderer whole(false);
  KittyRenderer edits(true);
  std::string first;
  whole.Render(picture.view(), geometry, first);
  std::string ignored;
  edits.Render(picture.view(), geometry, ignored);
  for (int x = 0; x < 320; ++x) picture.pixels[static_cast<std::size_t>(30 * 320 + x)] = 7;
  std::string update;
  whole.Render(picture.view(), geometry, update);
  std::string edit;
  edits.Render(picture.view(), geometry, edit);
  KittyRenderer fresh(false);
  std::string fresh_bytes;
  fresh.Render(picture.view(), geometry, fresh_bytes);

  EXPECT_EQ(update.find("a=f"), std::string::npos);
  EXPECT_NE(update.find("a=T,i=7310,"), std::string::npos);
  EXPECT_EQ(update.find("\x1b[2J"), std::string::npos) << "an update clears nothing";
  EXPECT_TRUE(update.starts_with("\x1b[?2026h") && update.ends_with("\x1b[?2026l"));
  EXPECT_EQ(image_payloads(update, "a=T"), image_payloads(fresh_bytes, "a=T"));
  EXPECT_NE(image_payloads(update, "a=T"), image_payloads(first, "a=T"));
  // Placed where the first drawing put it.
  const std::size_t place = fresh_bytes.find("\x1b_Ga=T");
  const std::string cursor = fresh_bytes.substr(fresh_bytes.rfind("\x1b[", place), place - fresh_bytes.rfind("\x1b[", place));
  EXPECT_NE(update.find(cursor + "\x1b_Ga=T"), std::string::npos) << cursor;

  EXPECT_NE(edit.find("a=f,"), std::string::npos);
  EXPECT_EQ(edit.find("a=T"), std::string::npos);

  std::string unchanged;
  whole.Render(picture.view(), geometry, unchanged);
  EXPECT_EQ(unchanged, "");
}

}  // namespace
