// The reference for the hosts' frame conversions: one lookup in a 256-entry table
// for each of the frame's 64000 pixels, the plainest way to turn indices into
// colours.
#pragma once

#include <cstdint>

#include "hosts/shared/frame_convert.h"

namespace bench {

inline constexpr int kFramePixels = hosts::kFrameWidth * hosts::kFrameHeight;

// Out of line, so the compiler sees only a plain loop over its arguments.
[[gnu::noinline]] inline void LookUpFrame(const std::uint8_t* frame, const std::uint32_t* table,
                                          std::uint32_t* out) {
  for (int i = 0; i < kFramePixels; ++i) out[i] = table[frame[i]];
}

// A frame that uses every colour, and a DAC of varied levels.
struct TestFrame {
  std::uint8_t pixels[kFramePixels];
  platform::DacTable dac;
  TestFrame() : dac{} {
    for (int i = 0; i < kFramePixels; ++i) pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 320) & 0xFF);
    for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>((i * 5) & 0x3F);
  }
};

}  // namespace bench
