#include "platform/vga_dac.h"

#include <algorithm>

namespace platform {
namespace {

struct Dac {
  DacTable registers{};
  std::uint8_t write_index = 0;
  std::uint8_t read_index = 0;
  std::uint8_t write_component = 0;  // 0 red, 1 green, 2 blue
  std::uint8_t read_component = 0;
  std::uint8_t pel_mask = 0xFF;
  std::uint32_t generation = 0;
};
Dac dac;

}  // namespace

// 3C8h: write index; selecting a register restarts at its red component.
// 3C7h: read index. 3C9h: data, red, green, blue, then the next register.
// 3C6h: pixel mask, kept for readers; the frame is shown unmasked as the intro
// never changes it from FFh.
void DacOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      dac.write_index = value;
      dac.write_component = 0;
      break;
    case kDacReadIndexPort:
      dac.read_index = value;
      dac.read_component = 0;
      break;
    case kDacDataPort: {
      std::uint8_t& reg = dac.registers[dac.write_index * 3u + dac.write_component];
      const std::uint8_t level = value & 0x3F;
      if (reg != level) {
        reg = level;
        ++dac.generation;
      }
      if (++dac.write_component == 3) {
        dac.write_component = 0;
        ++dac.write_index;
      }
      break;
    }
    case kDacPelMaskPort:
      dac.pel_mask = value;
      break;
    default:
      break;
  }
}

std::uint8_t DacIn(std::uint16_t port) {
  switch (port) {
    case kDacDataPort: {
      const std::uint8_t level = dac.registers[dac.read_index * 3u + dac.read_component];
      if (++dac.read_component == 3) {
        dac.read_component = 0;
        ++dac.read_index;
      }
      return level;
    }
    case kDacWriteIndexPort: return dac.write_index;
    case kDacPelMaskPort: return dac.pel_mask;
    default: return 0xFF;
  }
}

void DacOutData(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  // While the burst starts on a red component, whole registers go in one pass up
  // to where the 8-bit index wraps round to register 0. The palette load of every
  // frame comes through here, so the levels go 16 at a time as vectors of the
  // compiler's own (masked, compared and stored as three vector operations), and
  // what differs is gathered lane by lane and looked at once at the end. Written as
  // a loop over bytes instead, the result hung on the optimiser: at -O3 GCC unrolled
  // it into byte operations, and the frame took more than twice as long as at -O2.
  if (dac.write_component == 0) {
    using Levels = std::uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t kBlockBytes = sizeof(Levels);
    Levels differs{};
    std::uint8_t tail_differs = 0;
    while (count - i >= 3) {
      const std::size_t registers = std::min<std::size_t>((count - i) / 3, 256u - dac.write_index);
      std::uint8_t* reg = &dac.registers[dac.write_index * 3u];
      const std::uint8_t* in = bytes + i;
      const std::size_t n = registers * 3;
      std::size_t k = 0;
      for (; k + kBlockBytes <= n; k += kBlockBytes) {
        Levels levels;
        Levels held;
        __builtin_memcpy(&levels, in + k, kBlockBytes);
        __builtin_memcpy(&held, reg + k, kBlockBytes);
        levels &= 0x3F;
        differs |= held ^ levels;
        __builtin_memcpy(reg + k, &levels, kBlockBytes);
      }
      for (; k < n; ++k) {
        const std::uint8_t level = in[k] & 0x3F;
        tail_differs |= static_cast<std::uint8_t>(reg[k] ^ level);
        reg[k] = level;
      }
      dac.write_index = static_cast<std::uint8_t>(dac.write_index + registers);
      i += n;
    }
    std::uint64_t lanes[2];
    __builtin_memcpy(lanes, &differs, sizeof lanes);
    if ((lanes[0] | lanes[1] | tail_differs) != 0) ++dac.generation;
  }
  for (; i < count; ++i) DacOut(kDacDataPort, bytes[i]);
}

void DacSetBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* rgb) {
  for (std::uint16_t i = 0; i < count && first + i < 256; ++i) {
    for (int c = 0; c < 3; ++c) dac.registers[(first + i) * 3u + c] = rgb[i * 3u + c] & 0x3F;
  }
  ++dac.generation;
}

const DacTable& DacRegisters() { return dac.registers; }
std::uint32_t DacGeneration() { return dac.generation; }

void ResetDac() {
  const std::uint32_t generation = dac.generation + 1;
  dac = Dac{};
  dac.generation = generation;
}

}  // namespace platform
