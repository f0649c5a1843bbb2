// The indexed frame as the hosts show it: the DAC expanded to 8-bit colours once
// per palette change, then one table lookup per pixel.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vga_dac.h"

namespace hosts {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;

// 0xAABBGGRR in memory order R, G, B, A on a little-endian machine: the layout of
// SDL_PIXELFORMAT_ABGR8888 and of a canvas's ImageData.
using RgbaTable = std::array<std::uint32_t, 256>;

// Every DAC register through ExpandDacLevel, alpha opaque.
void ExpandDac(const platform::DacTable& dac, RgbaTable& table);

// 64000 indices to 64000 RGBA pixels.
void ConvertFrame(const std::uint8_t* frame, const RgbaTable& table, std::uint32_t* rgba);

}  // namespace hosts
