// Image blocks: rectangles of pixels headed by their size, captured from and drawn
// onto the active page, with clipping for PutImage only.
#pragma once

#include <cstdint>

namespace gfx {

// A width word, a height word, then width x height colour indices row by row, top
// row first, nothing between rows: ImageSize(width, height) bytes in all. The same
// bytes are a record of an image-list file. Whoever allocates a block owns it; the
// operations here neither allocate nor free.
struct ImageBlock {
  std::uint16_t width;
  std::uint16_t height;

  std::uint8_t* pixels() { return reinterpret_cast<std::uint8_t*>(this) + sizeof(ImageBlock); }
  const std::uint8_t* pixels() const { return reinterpret_cast<const std::uint8_t*>(this) + sizeof(ImageBlock); }
};
static_assert(sizeof(ImageBlock) == 4 && alignof(ImageBlock) == 2, "the header is two 16-bit words");

// Inclusive bounds of what PutImage may draw; the window lies on the page.
struct ClipRect {
  std::int16_t MinX;
  std::int16_t MinY;
  std::int16_t MaxX;
  std::int16_t MaxY;
};

// The whole page, 0, 0 to 319, 199, from the start of the program. Nothing changes
// it, so it is a constant rather than zero-filled module state.
const ClipRect& ClipWindow();

// w x h + 4, modulo 65536. Called by the image-list loader to size its blocks.
std::uint16_t ImageSize(std::uint16_t w, std::uint16_t h);

// The page offset of (x, y), the position first clamped to the page (not to
// ClipWindow). Needs RowOffset, so InitGraphics has run.
std::uint16_t PixelOffset(std::int16_t x, std::int16_t y);

// Draws the block unclipped with its top-left pixel at offset in the active page,
// each row as units of 4 bytes, colour 0 included. The chunk renderer calls it
// with 32 x 32 glyphs. The caller gives a width that is a multiple of 4; for any
// other width each row copies the width rounded down to 4 and the source moves on
// by that much only. Refused, drawing nothing: no active page, a null block, a
// height of 0, or a block that from the offset would run past the page's last byte
// (offset + (height - 1) x 320 + the rounded width above 64000).
void PutImageAt(std::uint16_t offset, const ImageBlock* image);

// Captures the rectangle (x1, y1) to (x2, y2), corners inclusive, of the active
// page into image, which the caller provides with room for ImageSize(x2 - x1 + 1,
// y2 - y1 + 1) bytes. Called by the chunk renderer. Refused, writing nothing: no
// active page, a null block, or corners outside 0 <= x1 <= x2 <= 319 and
// 0 <= y1 <= y2 <= 199.
void GetImage(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, ImageBlock* image);

// Draws the block at any position, centred on it when centre is set (block pixel
// (w div 2, h div 2) lands on (x, y)), clipped to ClipWindow: pixel (i, j) goes to
// (X + i, Y + j) exactly when that lies in the window, colour 0 included; every
// other page byte stays. Called every frame by the scroll loop with 320 x 32 chunks.
// No active page or a null block draws nothing.
void PutImage(std::int16_t x, std::int16_t y, const ImageBlock* image, bool centre);

}  // namespace gfx
