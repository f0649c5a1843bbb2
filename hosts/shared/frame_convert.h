// The indexed frame as the hosts show it: the DAC expanded to 8-bit colours once
// per palette change, then one table lookup per pixel.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vga_dac.h"
#include "platform/vga_frame.h"

namespace hosts {

using platform::kFrameHeight;
using platform::kFrameWidth;

struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The DAC's 256 colours at 8 bits a component: the palette of a PNG shot, a GIF
// frame, the terminal's colours and the video's.
using Rgb8Palette = std::array<Rgb8, 256>;

// 0xAABBGGRR in memory order R, G, B, A on a little-endian machine: the layout of
// SDL_PIXELFORMAT_ABGR8888 and of a canvas's ImageData.
using RgbaTable = std::array<std::uint32_t, 256>;

// Every DAC register through ExpandDacLevel.
void ExpandDac(const platform::DacTable& dac, Rgb8Palette& palette);
// The same, alpha opaque.
void ExpandDac(const platform::DacTable& dac, RgbaTable& table);

// 64000 indices to 64000 RGBA pixels.
void ConvertFrame(const std::uint8_t* frame, const RgbaTable& table, std::uint32_t* rgba);

// The DAC's colours as a host shows them, expanded again only when a register has
// been written since (the DAC's generation count moved on). Owned by a host, read
// at its frame points.
class DacColours {
 public:
  // Expands the DAC when it changed since the last call, or on the first; true
  // when it did.
  bool Refresh();
  // The next Refresh expands the DAC whatever its generation.
  void Invalidate() { valid_ = false; }

  const Rgb8Palette& Palette() const { return palette_; }
  const RgbaTable& Rgba() const { return rgba_; }

 private:
  Rgb8Palette palette_{};
  RgbaTable rgba_{};
  std::uint32_t generation_ = 0;
  bool valid_ = false;
};

}  // namespace hosts
