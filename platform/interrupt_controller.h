// The interrupt controller, as far as the keyboard needs it: IRQ 1 stays in
// service from its delivery until the handler writes an end of interrupt to 20h,
// and no further keyboard interrupt is delivered meanwhile.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kPicCommandPort = 0x20;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;

void PicOut(std::uint16_t port, std::uint8_t value);
std::uint8_t PicIn(std::uint16_t port);

// IRQ 1 raised (by the keyboard controller's delivery) and not yet ended.
bool KeyboardIrqInService();
void RaiseKeyboardIrq();

void ResetPic();

}  // namespace platform
