/*
 * Builds the whole file in memory: a 128-byte header, the rows packed as runs, then a marker and
 * 768 palette bytes. Each row is packed on its own, so no run crosses into the next.
 */
#include "tools/pcx_writer.h"

#include <stdexcept>

namespace assets {
namespace {

constexpr int kHeaderBytes = 128;
constexpr int kMaxRun = 63;
constexpr std::uint8_t kRunFlag = 0xC0;
constexpr std::uint8_t kPaletteMarker = 12;

void put_word(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> EncodePcx(const IndexedImage& image, const Palette& palette) {
  if (image.width <= 0 || image.height <= 0 || image.width % 2 != 0 || image.width > 0xFFFF ||
      image.height > 0xFFFF)
    throw std::invalid_argument("PCX picture size not encodable");

  std::vector<std::uint8_t> out(kHeaderBytes, 0);
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version with a 256-colour palette
  out[2] = 1;   // run-length encoded
  out[3] = 8;   // bits per pixel
  put_word(out, 4, 0);
  put_word(out, 6, 0);
  // The window's corners are inclusive, so a width of 320 is stored as 319.
  put_word(out, 8, image.width - 1);
  put_word(out, 10, image.height - 1);
  put_word(out, 12, 320);
  put_word(out, 14, 200);
  out[65] = 1;  // planes
  put_word(out, 66, image.width);
  put_word(out, 68, 1);  // colour palette

  for (int y = 0; y < image.height; ++y) {
    int x = 0;
    // A count byte has both top bits set and the length in the low six, hence the limit of 63: 100
    // equal pixels v become FF v E5 v, and a lone C5 becomes C1 C5.
    while (x < image.width) {
      const std::uint8_t v = image.At(x, y);
      int run = 1;
      while (x + run < image.width && run < kMaxRun && image.At(x + run, y) == v) ++run;
      // A lone byte goes out as it is unless its top bits would read as a count.
      if (run > 1 || (v & kRunFlag) == kRunFlag) out.push_back(static_cast<std::uint8_t>(kRunFlag | run));
      out.push_back(v);
      x += run;
    }
  }

  out.push_back(kPaletteMarker);
  for (const Rgb6& c : palette) {
    // Six-bit levels fill the top of the byte, so shifting right by two restores them exactly.
    out.push_back(static_cast<std::uint8_t>(c.r << 2));
    out.push_back(static_cast<std::uint8_t>(c.g << 2));
    out.push_back(static_cast<std::uint8_t>(c.b << 2));
  }
  return out;
}

}  // namespace assets
