// The I/O port bus: IN and OUT of one byte, routed to the emulated devices, so the
// program talks to the hardware as directly as it did on the PC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Ports in use: 20h interrupt controller; 60h, 61h, 64h keyboard controller;
// 3C6h to 3C9h VGA DAC. Other ports read FFh and ignore writes, like an empty bus.
std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);

// REP OUTSB: count bytes written one after another to the same port, with the
// same effect as count calls of Out.
void OutString(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);

}  // namespace platform
