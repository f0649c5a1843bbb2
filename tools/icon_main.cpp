// zeltogram-icon PICTURE SIZE OUT.png: the desktop icon, SIZE x SIZE pixels, cut
// from the intro's picture as the intro itself decodes and colours it.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "gfx/pages.h"
#include "gfx/palette.h"
#include "pcx/pcx_loader.h"
#include "platform/dos_file.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/video_bios.h"
#include "tools/icon.h"
#include "tools/png_writer.h"

namespace {

constexpr int kLargestIcon = 1024;

// Handed to and from the program run, which takes no arguments.
std::string picture_name;
std::int16_t load_result = pcx::kPcxCannotOpen;
std::array<std::uint8_t, platform::kFrameBytes> picture{};
gfx::Palette palette{};

// The intro's own start-up of the screen, then its picture load onto page 1.
void decode_picture() {
  gfx::InitGraphics();
  gfx::InitPages(1);
  gfx::SetActivePage(1);
  load_result = pcx::LoadPcx(picture_name);
  std::copy_n(platform::FrameBuffer(), picture.size(), picture.begin());
  palette = gfx::CurrentPalette();
}

bool parse_size(std::string_view text, int& size) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  return ec == std::errc{} && end == text.data() + text.size() && size >= 1 && size <= kLargestIcon;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 0;
  if (argc != 4 || !parse_size(argv[2], size)) {
    std::fprintf(stderr, "usage: zeltogram-icon PICTURE SIZE OUT.png (SIZE 1 to %d)\n", kLargestIcon);
    return 2;
  }
  // The loader opens plain names in the DOS current directory.
  const std::filesystem::path path = argv[1];
  picture_name = path.filename().string();
  platform::PowerOn();
  platform::SetCurrentDirectory(path.parent_path().string());
  const int exit_code = platform::RunProgram(&decode_picture);
  if (exit_code != 0 || load_result != pcx::kPcxLoaded) {
    std::fprintf(stderr, "zeltogram-icon: %s is not a picture the intro can show\n", argv[1]);
    return 1;
  }
  std::string error;
  if (!assets::WriteRgbPng(argv[3], assets::MakeIcon(picture.data(), palette.data(), size), error)) {
    std::fprintf(stderr, "zeltogram-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
