// The working palette, its loading into the DAC and the rotation of a run of its
// entries, which makes the picture's colours cycle.
#pragma once

#include <cstdint>

#include "gfx/default_palette.h"

namespace gfx {

// The one working palette: all zero at program start, filled by the picture
// loader, rotated and loaded every frame by the scroll loop.
Palette& CurrentPalette();

// Loads all 256 entries into the DAC: 0 to the write index port 3C8h, then the 768
// bytes in one burst to the data port 3C9h. No other port is touched, and nothing
// waits for the vertical retrace. Called after the picture load and every frame.
void SetPalette(const Palette& palette);

// Turns entries first to first + count - 1 round by one place: upward, every
// colour moves one entry up and the last goes to first; downward the other way.
// A run reaching past entry 255 is cut there; a count of 0 or less changes
// nothing. Entries outside the run are not touched. Called every frame by the
// scroll loop with 167, 56, upward.
void RotatePalette(Palette& palette, std::uint8_t first, std::int16_t count, bool upward);

}  // namespace gfx
