#include "hosts/shared/frame_convert.h"

namespace hosts {

void ExpandDac(const platform::DacTable& dac, RgbaTable& table) {
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t r = platform::ExpandDacLevel(dac[i * 3]);
    const std::uint32_t g = platform::ExpandDacLevel(dac[i * 3 + 1]);
    const std::uint32_t b = platform::ExpandDacLevel(dac[i * 3 + 2]);
    table[i] = r | (g << 8) | (b << 16) | 0xFF000000u;
  }
}

void ConvertFrame(const std::uint8_t* frame, const RgbaTable& table, std::uint32_t* rgba) {
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) rgba[i] = table[frame[i]];
}

}  // namespace hosts
