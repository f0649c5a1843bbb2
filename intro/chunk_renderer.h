// The scrolled message and the chunk renderer: ten characters of a message line
// drawn as glyphs on page 2 and captured as one 320 x 32 image, a chunk.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/image_block.h"
#include "platform/length_string.h"

namespace intro {

inline constexpr int kMessageLines = 18;
inline constexpr int kLineLength = 50;
inline constexpr int kGlyphCount = 41;
inline constexpr int kChunkCharacters = 10;
inline constexpr int kChunkWidth = 320;
inline constexpr int kChunkHeight = 32;
inline constexpr std::uint16_t kChunkBytes = 10244;  // ImageSize(320, 32)

using MessageLineText = platform::LengthString<kLineLength>;
using GlyphSlots = std::array<gfx::ImageBlock*, kGlyphCount>;

// Lines 1 to 18 (index 0 to 17): one continuous 900-character text cut every 50
// characters, wherever that falls; it opens with ten spaces and ends with more than
// ten, so the first and last chunks are blank.
const std::array<MessageLineText, kMessageLines>& MessageTable();

// The font: slot g holds glyph g, filled by the font load at start-up and never
// changed afterwards; null until then.
GlyphSlots& GlyphTable();

// The glyph number of a character: A-Z and a-z 0..25, 1-9 26..34, 0 35, ! 36,
// , 37, : 38, - 39, and 40 (the space cell) for every other byte.
void GlyphIndex(std::uint8_t c, std::uint16_t& glyph);

// Renders characters pos to pos + 9 of line (1..18, pos 1..41) on rows 0 to 31 of
// page 2 and stores a new chunk from the heap (10244 bytes, no prefix) in image;
// page 1 is active afterwards. A glyph slot that is null (or holds no 32 x 32
// image) draws a cell of colour 0;
// without a page 2 the chunk is all colour 0. No room on the heap: error 203.
// Called by the scroll loop.
void RenderChunk(std::int16_t line, std::int16_t pos, gfx::ImageBlock*& image);

// Captures rows 0 to 31 of page 2 (the canvas, which still holds the chunk rendered
// last) into a 10244-byte block, leaving page 1 active; colour 0 without page 2.
void CaptureCanvas(gfx::ImageBlock* image);

}  // namespace intro
