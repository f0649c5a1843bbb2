// Encodes an indexed picture as a run-length PCX file with a 256-colour palette at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/indexed_image.h"
#include "tools/palette.h"

namespace assets {

// Width must be even, as PCX lines are padded to a whole number of words.
std::vector<std::uint8_t> EncodePcx(const IndexedImage& image, const Palette& palette);

}  // namespace assets
