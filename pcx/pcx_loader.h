// The PCX picture loader: decodes a 256-colour, run-length encoded PCX picture
// straight into the active drawing page and puts its palette into CurrentPalette.
#pragma once

#include <cstdint>
#include <string_view>

namespace pcx {

inline constexpr std::int16_t kPcxLoaded = 0;
inline constexpr std::int16_t kPcxNotUsable = 2;    // version below 5, too short, or no palette marker
inline constexpr std::int16_t kPcxCannotOpen = 3;

// The read buffer: the largest count a signed 16-bit value holds, so a picture
// takes few reads.
inline constexpr std::uint16_t kPcxBlockBytes = 32767;

// Called by the intro at start-up, with the target page already chosen by
// gfx::SetActivePage. Reads the file `name` from the current directory:
//  - cannot be opened: 3; nothing allocated, no file left open;
//  - version byte below 5, or a file shorter than its 128-byte header and
//    769-byte palette trailer (897 bytes): 2, page and CurrentPalette untouched;
//  - otherwise the pixels are decoded into the active page as one continuous
//    stream from its first byte (no regard to window or line length); then, if
//    the byte 769 from the end is 12, the 768 palette bytes go into
//    CurrentPalette as 6-bit values and the result is 0; if not, 2 with the page
//    written and CurrentPalette unchanged.
// Decoded bytes beyond the page's 64000 are dropped. With no active page (before
// InitPages) no pixel is written at all; the palette is still loaded.
// The hardware palette is never touched: the caller sends CurrentPalette to the
// DAC with SetPalette. Guarded file operations end the program with their
// run-time error (100 for a file shorter than 2 bytes); no heap room for the
// 32767-byte read buffer ends it with 203. The read buffer lives only during the
// call.
std::int16_t LoadPcx(std::string_view name);

// Decodes the valid bytes of the read buffer into the page, carrying the output
// position and a count byte that ends the block over to the next call. Called by
// LoadPcx once per block; only meaningful while a load has set the state up.
void DecodePcxBlock();

}  // namespace pcx
