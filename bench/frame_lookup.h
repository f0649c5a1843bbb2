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

}  // namespace bench
