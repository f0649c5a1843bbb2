// The interrupt vector table, as the DOS get-vector and set-vector services reach
// it. Only vector 9, the keyboard's hardware interrupt, is ever changed.
#pragma once

#include <cstdint>

namespace platform {

using InterruptHandler = void (*)();

inline constexpr std::uint8_t kKeyboardVector = 9;

// DOS INT 21h AH=35h and AH=25h.
InterruptHandler GetInterruptVector(std::uint8_t vector);
void SetInterruptVector(std::uint8_t vector, InterruptHandler handler);

// The system's own keyboard handler, on vector 9 at power-on: it takes the byte
// off port 60h, acknowledges it and ends the interrupt; the BIOS key buffer that
// it fed on the PC has no reader here.
void BiosKeyboardInterrupt();

void ResetInterruptVectors();

}  // namespace platform
