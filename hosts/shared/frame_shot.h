// A kept frame, as every host writes it: the 320 x 200 frame as an 8-bit indexed
// PNG with the DAC as its palette, raw or with each pixel a 5 x 6 block.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/shared/frame_convert.h"
#include "hosts/shared/png_writer.h"

namespace hosts {

enum class ShotKind {
  // 320 x 200, its pixels marked 5:6 (pHYs 6 by 5 pixels a unit), so a viewer that
  // honours it shows 4:3.
  kRaw,
  // 1600 x 1200, each pixel a 5 x 6 block of square pixels.
  kBlocks,
};

inline constexpr int kShotBlockWidth = 5;
inline constexpr int kShotBlockHeight = 6;

// Encodes pixels (64000 indices, the caller's) with colours, the DAC's as the hosts
// show them (ExpandDac, DacColours), as the palette through sink. Returns false, with a one-line message in error, when
// libpng cannot encode it. Called by the headless host's --shot and by the
// screenshot key of the window, terminal and page hosts: one encoder, so a frame
// gives the same bytes everywhere.
bool EncodeShot(ShotKind kind, const std::uint8_t* pixels, const Rgb8Palette& colours, const PngSink& sink,
                std::string& error);

}  // namespace hosts
