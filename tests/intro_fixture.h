// A machine set up for running the whole intro in a test: a font of 41 distinct
// patterned glyphs and the real picture in a temporary DOS directory, and a host
// that hands every frame point to the test.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "test_dir.h"

namespace testing_support {

// Glyph g's pixel (x, y): distinct for every glyph, never 0.
inline unsigned char GlyphPixel(int g, int x, int y) { return static_cast<unsigned char>((g * 7 + x + 3 * y) % 250 + 1); }

inline std::vector<unsigned char> PatternFont(int glyphs = 41) {
  std::vector<unsigned char> bytes;
  for (int g = 0; g < glyphs; ++g) {
    bytes.insert(bytes.end(), {32, 0, 32, 0});
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) bytes.push_back(GlyphPixel(g, x, y));
  }
  return bytes;
}

// Hands every frame point to on_frame, and every other call of the platform, in
// words, to on_event: "mode 13" (two hex digits), "clear", "output " and the text,
// "end " and the exit code.
class FrameHost : public platform::Host {
 public:
  std::function<void(std::uint32_t)> on_frame;
  std::function<void(const std::string&)> on_event;
  void FramePoint(std::uint32_t frame) override {
    if (on_frame) on_frame(frame);
  }
  void VideoModeChanged(std::uint8_t mode) override {
    static constexpr char kHex[] = "0123456789ABCDEF";
    tell(std::string("mode ") + kHex[mode >> 4] + kHex[mode & 15]);
  }
  void ConsoleOutput(std::string_view text) override { tell("output " + std::string(text)); }
  void ConsoleCleared() override { tell("clear"); }
  void ProgramEnded(int exit_code) override { tell("end " + std::to_string(exit_code)); }

 private:
  void tell(const std::string& event) {
    if (on_event) on_event(event);
  }
};

class IntroMachine {
 public:
  explicit IntroMachine(std::uint32_t heap_size = platform::kDefaultHeapSize, bool with_picture = true,
                        const std::vector<unsigned char>& font = PatternFont()) {
    dir_.Write("fnt.gfx", font);
    if (with_picture) {
      std::filesystem::copy_file(std::filesystem::path(ZG_SOURCE_DIR) / "data" / "zelto1.gfx",
                                 dir_.path() / "zelto1.gfx");
    }
    platform::SetHost(&host);
    platform::PowerOn({.heap_size = heap_size});
    platform::SetCurrentDirectory(dir_.path().string());
  }
  ~IntroMachine() {
    platform::SetHost(nullptr);
    platform::SetCurrentDirectory(".");
  }
  IntroMachine(const IntroMachine&) = delete;
  IntroMachine& operator=(const IntroMachine&) = delete;

  const TempDir& dir() const { return dir_; }
  FrameHost host;

 private:
  TempDir dir_;
};

}  // namespace testing_support
