// The image-list loader: a file of ImageBlock records, one after another with no
// header, read into one size-prefixed block per image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gfx/image_block.h"

namespace gfx {

// Reads the records of the named file in the current directory into blocks from
// AllocBlock, the n-th record's block into table[n - 1]. Called once at start-up
// with the font. The caller owns table, with capacity slots, and every block the
// load stores; the loader writes no other slot and never frees a block. For each
// stored block ImageLoadHook runs once, after its slot is set and before the block
// is filled.
//
// Result and ImageCount (the number of images stored):
//   -1, ImageCount unchanged: empty name, or the file cannot be opened.
//   0: every record read and the file ends behind the last one.
//   100: the file ends inside a record; a record cut in its pixels is stored and
//        counted, filled as far as the file went; one cut in its 4 header bytes
//        is neither allocated nor counted.
//   -1: a record that does not pass the memory test (its size above the heap's
//       total free memory, or AllocBlock giving no block), or too large for a
//       block (width x height above 65527, so ImageSize above 65531), or a record
//       beyond the table's capacity; the images before it are stored and counted,
//       its slot is untouched and nothing is allocated for it.
//   The error code of the close, when closing the file fails.
// The file is closed on every path that opened it. When no single free area is
// large enough although the total is, AllocBlock stops the program with 203.
std::int16_t LoadImageList(std::string_view name, ImageBlock** table, std::size_t capacity);

}  // namespace gfx
