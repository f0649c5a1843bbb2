/*
 * Tracks the current video mode and owns the frame buffer, which callers reach through a raw
 * pointer into static storage that stays valid across mode changes and resets.
 */
#include "platform/video_bios.h"

#include <array>
#include <cstring>

#include "platform/host.h"
#include "platform/text_console.h"
#include "platform/vga_dac.h"

namespace platform {
namespace {

struct Video {
  std::uint8_t mode = kTextMode;
  alignas(64) std::array<std::uint8_t, kSegmentBytes> frame{};
};
Video video;

}  // namespace

std::uint8_t BiosVideoMode() { return video.mode; }

void SetVideoMode(std::uint8_t mode) {
  mode &= 0x7F;  // bit 7 asks the BIOS to keep the display memory; we always clear
  if (mode == kGraphicsMode) {
    video.frame.fill(0);
  } else if (IsTextMode(mode)) {
    ClearTextScreen();
  } else {
    // Leaves before the mode is stored, so the host hears nothing of an unsupported mode.
    return;
  }
  video.mode = mode;
  CurrentHost().VideoModeChanged(mode);
}

void SetDacRegisters(std::uint8_t first, std::uint16_t count, const std::uint8_t* rgb) {
  DacSetBlock(first, count, rgb);
}

std::uint8_t* FrameBuffer() { return video.frame.data(); }

void ResetVideo() {
  // Set directly, not through SetVideoMode, so a reset does not notify the host.
  video.mode = kTextMode;
  video.frame.fill(0);
}

}  // namespace platform
