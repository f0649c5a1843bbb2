/*
 * Turns the DAC's registers into an 8-bit palette and a packed 32-bit table, and maps frames
 * through that table. DacColours rebuilds both forms together, so they describe the same
 * registers.
 */
#include "hosts/shared/frame_convert.h"

namespace hosts {
namespace {

void pack_rgba(const Rgb8Palette& palette, RgbaTable& table) {
  for (int i = 0; i < 256; ++i) {
    table[i] = std::uint32_t{palette[i].red} | (std::uint32_t{palette[i].green} << 8) |
               (std::uint32_t{palette[i].blue} << 16) | 0xFF000000u;
  }
}

}  // namespace

void ExpandDac(const platform::DacTable& dac, Rgb8Palette& palette) {
  for (int i = 0; i < 256; ++i) {
    // The registers lie as red, green, blue triples: colour 2 takes entries 6, 7 and 8.
    palette[i] = {platform::ExpandDacLevel(dac[i * 3]), platform::ExpandDacLevel(dac[i * 3 + 1]),
                  platform::ExpandDacLevel(dac[i * 3 + 2])};
  }
}

void ExpandDac(const platform::DacTable& dac, RgbaTable& table) {
  Rgb8Palette palette;
  ExpandDac(dac, palette);
  pack_rgba(palette, table);
}

void ConvertFrame(const std::uint8_t* frame, const RgbaTable& table, std::uint32_t* rgba) {
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) rgba[i] = table[frame[i]];
}

bool DacColours::Refresh() {
  const std::uint32_t generation = platform::DacGeneration();
  // valid_ is tested as well because a generation of 0 on the first call would equal the initial
  // generation_.
  if (valid_ && generation == generation_) return false;
  ExpandDac(platform::DacRegisters(), palette_);
  pack_rgba(palette_, rgba_);
  generation_ = generation;
  valid_ = true;
  return true;
}

}  // namespace hosts
