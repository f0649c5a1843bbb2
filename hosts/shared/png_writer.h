// PNG encoding, the one place libpng is called: the hosts' shots (8-bit indexed,
// the DAC as the palette; frame_shot), the terminal's kitty graphics (indexed, made
// fast) and the desktop icons (8-bit RGB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hosts/shared/frame_convert.h"

namespace hosts {

struct PngPicture {
  int width = 0;
  int height = 0;
  // width x height indices with a palette, else width x height RGB triples; the
  // caller's, row by row.
  const std::uint8_t* pixels = nullptr;
  // The colours of an indexed picture; null for RGB.
  const Rgb8Palette* palette = nullptr;
  // Bytes from the start of one row to the next; 0 for rows end to end.
  std::size_t stride = 0;
  // The fastest compression and no row filter (which indexed pictures gain little
  // from), for pictures sent as soon as they are made; else libpng's defaults.
  bool fast = false;
  // The shape of a pixel (pHYs): pixels a unit across and down, the unit unknown;
  // 0 writes no pHYs.
  int x_pixels_per_unit = 0;
  int y_pixels_per_unit = 0;
};

// Receives the encoded bytes in order; it keeps any failure to write to itself.
using PngSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Encodes picture through sink. Returns false, with a one-line message in error,
// when libpng cannot encode it (out of memory, a size it refuses). Called by the
// shot encoder (frame_shot), the kitty renderer and zeltogram-icon.
bool EncodePng(const PngPicture& picture, const PngSink& sink, std::string& error);

}  // namespace hosts
