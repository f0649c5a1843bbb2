// The one 256-colour palette shared by the picture and the font, and what each entry range is for.
#pragma once

#include <array>
#include <cstdint>

namespace assets {

// DAC levels, 0 to 63 per channel.
struct Rgb6 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

using Palette = std::array<Rgb6, 256>;

namespace colour {
// The scroller band is cleared to this, so it must stay dark and cool.
inline constexpr int kBand = 0;
inline constexpr int kOutline = 1;
inline constexpr int kFontShadow = 2;
// Bevel edges: [0] faces the light straight on, [1] at a glance.
inline constexpr int kHighlight = 3;
inline constexpr int kLowlight = 5;
inline constexpr int kRailFirst = 8;
inline constexpr int kRailCount = 8;
// The letters' face, top to bottom: sky reflection down to a bright horizon,
// then dark ground brightening towards the foot.
inline constexpr int kChromeFirst = 16;
inline constexpr int kChromeCount = 32;
inline constexpr int kTitleShadow = 48;
inline constexpr int kStarFirst = 56;
inline constexpr int kStarCount = 8;
inline constexpr int kSkyFirst = 64;
inline constexpr int kSkyCount = 64;
inline constexpr int kSunFirst = 128;
inline constexpr int kSunCount = 24;
inline constexpr int kFarHillFirst = 152;
inline constexpr int kFarHillCount = 7;
inline constexpr int kNearHillFirst = 159;
inline constexpr int kNearHillCount = 8;
// The run the intro rotates by one entry every frame.
inline constexpr int kCycleFirst = 167;
inline constexpr int kCycleCount = 56;
inline constexpr int kHazeFirst = 223;
inline constexpr int kHazeCount = 16;
}  // namespace colour

// The largest change of any channel between neighbouring cycle entries,
// 222 to 167 included; more than this shows as a seam sweeping through.
inline constexpr int kCycleMaxStep = 6;

const Palette& ZeltogramPalette();

// An entry of the cycling run, wrapping, so callers can count phases freely.
constexpr std::uint8_t CycleIndex(int phase) {
  int p = phase % colour::kCycleCount;
  if (p < 0) p += colour::kCycleCount;
  return static_cast<std::uint8_t>(colour::kCycleFirst + p);
}

}  // namespace assets
