#include "gfx/image_block.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/pages.h"

namespace gfx {
namespace {

// Initialised data, not zero-filled state: the window has held the whole page
// since the program started.
constexpr ClipRect kClipWindow{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// One row of at most a page's width, inline: 32-byte blocks of fixed size, which the
// compiler turns into a few vector moves, the last block laid over the end of the
// row so that no remainder is left; a shorter row as two fixed moves overlapping in
// the middle. Source and destination never overlap, so a byte copied twice gets
// the same value twice. Not a call of memcpy or memmove per row, whose start-up
// costs as much as the move of a row of a chunk, nor a memcpy whose length GCC can
// bound (here by 320): that becomes REP MOVSQ, which costs tens of cycles to start.
template <std::size_t kBytes>
inline void copy_fixed(const std::uint8_t* src, std::uint8_t* dst) {
  std::memcpy(dst, src, kBytes);
}

inline void copy_row(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
  constexpr std::size_t kBlock = 32;
  if (n >= kBlock) {
    const std::size_t last = n - kBlock;
    for (std::size_t k = 0; k < last; k += kBlock) copy_fixed<kBlock>(src + k, dst + k);
    copy_fixed<kBlock>(src + last, dst + last);
  } else if (n >= 16) {
    copy_fixed<16>(src, dst);
    copy_fixed<16>(src + n - 16, dst + n - 16);
  } else if (n >= 8) {
    copy_fixed<8>(src, dst);
    copy_fixed<8>(src + n - 8, dst + n - 8);
  } else if (n >= 4) {
    copy_fixed<4>(src, dst);
    copy_fixed<4>(src + n - 4, dst + n - 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) dst[k] = src[k];
  }
}

}  // namespace

const ClipRect& ClipWindow() { return kClipWindow; }

std::uint16_t ImageSize(std::uint16_t w, std::uint16_t h) {
  const auto pixels = static_cast<std::uint16_t>(std::uint32_t{w} * h);
  return static_cast<std::uint16_t>(pixels + 4u);
}

std::uint16_t PixelOffset(std::int16_t x, std::int16_t y) {
  const int column = std::clamp<int>(x, 0, kScreenWidth - 1);
  const int row = std::clamp<int>(y, 0, kScreenHeight - 1);
  return static_cast<std::uint16_t>(RowOffset()[row] + column);
}

void PutImageAt(std::uint16_t offset, const ImageBlock* image) {
  std::uint8_t* page = ActivePage();
  if (page == nullptr || image == nullptr || image->height == 0) return;
  // The 4-byte moves drop a remainder of 1 to 3 pixels, and the source steps past
  // the moved bytes only.
  const std::uint32_t row_bytes = image->width / 4u * 4u;
  const std::uint32_t end = offset + (image->height - 1u) * kScreenWidth + row_bytes;
  if (end > static_cast<std::uint32_t>(kPageBytes)) return;
  std::uint8_t* dst = page + offset;
  const std::uint8_t* src = image->pixels();
  for (std::uint16_t row = 0; row < image->height; ++row) {
    copy_row(src, row_bytes, dst);
    src += row_bytes;
    dst += kScreenWidth;
  }
}

void GetImage(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, ImageBlock* image) {
  const std::uint8_t* page = ActivePage();
  if (page == nullptr || image == nullptr) return;
  if (x1 < 0 || x1 > x2 || x2 >= kScreenWidth || y1 < 0 || y1 > y2 || y2 >= kScreenHeight) return;
  const auto w = static_cast<std::uint16_t>(x2 - x1 + 1);
  const auto h = static_cast<std::uint16_t>(y2 - y1 + 1);
  image->width = w;
  image->height = h;
  const std::uint8_t* src = page + y1 * kScreenWidth + x1;
  std::uint8_t* dst = image->pixels();
  for (std::uint16_t row = 0; row < h; ++row) {
    copy_row(src, w, dst);
    dst += w;
    src += kScreenWidth;
  }
}

void PutImage(std::int16_t x, std::int16_t y, const ImageBlock* image, bool centre) {
  std::uint8_t* page = ActivePage();
  if (page == nullptr || image == nullptr || image->width == 0 || image->height == 0) return;
  const std::int32_t w = image->width;
  const std::int32_t h = image->height;
  // 32-bit throughout, the centring included, so that neither a corner far off the
  // page nor a wide block wraps around into the window.
  std::int32_t left = x;
  std::int32_t top = y;
  if (centre) {
    left -= w / 2;
    top -= h / 2;
  }
  const ClipRect& clip = ClipWindow();
  if (left > clip.MaxX || top > clip.MaxY || left + w - 1 < clip.MinX || top + h - 1 < clip.MinY) return;

  const std::int32_t skip_columns = left < clip.MinX ? clip.MinX - left : 0;
  const std::int32_t skip_rows = top < clip.MinY ? clip.MinY - top : 0;
  const std::int32_t first_column = left + skip_columns;
  const std::int32_t first_row = top + skip_rows;
  const std::int32_t last_column = std::min<std::int32_t>(left + w - 1, clip.MaxX);
  const std::int32_t last_row = std::min<std::int32_t>(top + h - 1, clip.MaxY);
  const auto drawn_width = static_cast<std::size_t>(last_column - first_column + 1);

  std::uint8_t* dst = page + RowOffset()[first_row] + first_column;
  const std::uint8_t* src = image->pixels() + static_cast<std::size_t>(skip_rows) * static_cast<std::size_t>(w) +
                            static_cast<std::size_t>(skip_columns);
  for (std::int32_t row = first_row; row <= last_row; ++row) {
    copy_row(src, drawn_width, dst);
    dst += kScreenWidth;
    src += w;
  }
}

}  // namespace gfx
