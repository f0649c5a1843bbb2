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
  // Eight pixels a step, their indices read as one word and taken apart by shifts
  // (the frame's bytes in order, least significant first), each looked up and
  // stored: the same eight loads of the table and stores at every optimisation
  // level, where a loop over bytes ran half as fast at -O2 as at -O3.
  static_assert(kFrameWidth * kFrameHeight % 8 == 0);
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  for (int i = 0; i < kFrameWidth * kFrameHeight; i += 8) {
    std::uint64_t eight;
    __builtin_memcpy(&eight, frame + i, sizeof eight);
    rgba[i] = table[eight & 0xFF];
    rgba[i + 1] = table[(eight >> 8) & 0xFF];
    rgba[i + 2] = table[(eight >> 16) & 0xFF];
    rgba[i + 3] = table[(eight >> 24) & 0xFF];
    rgba[i + 4] = table[(eight >> 32) & 0xFF];
    rgba[i + 5] = table[(eight >> 40) & 0xFF];
    rgba[i + 6] = table[(eight >> 48) & 0xFF];
    rgba[i + 7] = table[eight >> 56];
  }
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
