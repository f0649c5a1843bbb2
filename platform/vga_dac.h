// The VGA DAC: 256 colour registers of 6-bit red, green and blue, written through
// the write index port 3C8h and the data port 3C9h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t kDacDataPort = 0x3C9;
inline constexpr std::uint16_t kDacPelMaskPort = 0x3C6;

using DacTable = std::array<std::uint8_t, 768>;

// The one conversion of a 6-bit DAC level to an 8-bit intensity: the bits are
// replicated, so 0 gives 0 and 63 gives 255, as DAC outputs span the full range.
constexpr std::uint8_t ExpandDacLevel(std::uint8_t level) {
  return static_cast<std::uint8_t>(((level & 0x3F) << 2) | ((level & 0x3F) >> 4));
}

// Port handlers, reached through the port bus. The DAC keeps the low 6 bits of
// each data write and moves to the next register after every third write.
void DacOut(std::uint16_t port, std::uint8_t value);
std::uint8_t DacIn(std::uint16_t port);
// A burst of data-port writes, as REP OUTSB to 3C9h makes them.
void DacOutData(const std::uint8_t* bytes, std::size_t count);

// The video BIOS's block load (INT 10h AX=1012h): count registers from first.
void DacSetBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* rgb);

// The registers as the hosts show them, and a number that changes whenever any
// register is written, so a host expands the palette only when it changed.
const DacTable& DacRegisters();
std::uint32_t DacGeneration();

// Power-on: all registers black, indices 0.
void ResetDac();

}  // namespace platform
